#pragma once
// The text each error kind of the central interface module carries in a GeneralException.
#include "MsgCom/equipmentinterface/equ_sps_skel.h"

const char* XarnErrorText(XARN::ErrorType type);
// A GeneralException of that kind with its text.
XARN::GeneralException XarnError(XARN::ErrorType type);
