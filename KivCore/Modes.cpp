/*
 * Names each EMode by index, so the entries must keep the enum's order.
 */
#include "KivCore/Modes.h"

const char16_t* const ModeNameTable[kModeCount] = {
    u"INIT", u"IN_SERVICE", u"OUT_OF_SERVICE", u"OUT_OF_ORDER", u"OUT_OF_ORDER_FORCED", u"SHUTDOWN", u"SHUTDOWN_FORCED",
};
