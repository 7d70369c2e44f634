#pragma once
// The text each error kind of the central interface module carries in a GeneralException.
#include "MsgCom/equipmentinterface/equ_sps_skel.h"

const char* XarnErrorText(XARN::ErrorType type);
// A GeneralException of that kind with its text.
XARN::GeneralException XarnError(XARN::ErrorType type);

class CTrace;
class IEquipmentProxy_v2;
// Raises ERR__NOT_AUTHENTICATED, traced, while the component allows no central change.
void RequireCentralChangeAllowed(IEquipmentProxy_v2& proxy, CTrace& trace, const char* operation);
