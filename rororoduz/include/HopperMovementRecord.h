#pragma once
// The record a cash box builds when it is taken out or put back, sent as the
// data of automatic events 2001 and 2002; the host reads the same layout.
#include "Services/Inta/CashPayloads.h"

using HopperMovementRecord = cash::RororoduzBoxReport;
