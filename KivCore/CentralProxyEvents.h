#pragma once
// The central proxy's event codes under the name the mode manager uses.
#include "KivCore/CentralEvents.h"

using ECentralEventType = ECentralEvtUserType;
