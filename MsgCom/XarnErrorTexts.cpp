/*
 * Gives each XARN error kind a fixed text and wraps the two in a GeneralException, which the check
 * on central changes also uses for its refusal.
 */
#include "MsgCom/XarnErrorTexts.h"

#include <iterator>
#include <string>

#include "kivtools/CTrace.h"
#include "MsgCom/IEquipmentProxy_v2.h"

namespace {

// Indexed by the numeric value of XARN::ErrorType, so the order must follow that enum. The
// assertion below notices a changed count, but not two entries that have traded places.
constexpr const char* kTexts[] = {
    "Request can not be achieved because the object is busy",
    "Security Error : Invalid Certificate",
    "Security Error : Invalid Challenge",
    "Security Error : Invalid Challenge Response",
    "Unknown equipment machine id",
    "Unknown module type",
    "Unknown key type",
    "Invalid Key data",
    "Unable to apply key data",
    "Unknown requested interface",
    "Operation invalid while authentication not achieved",
    "Unknwon tag name",
    "Unsupported any type",
    "Invalid station parameters",
    "Invalid station parameter value",
    "Invalid event handler",
    "Request can not be achieved due to internal error",
};
static_assert(std::size(kTexts) == XARN::ERR__INTERNAL_ERROR + 1);

}  // namespace

const char* XarnErrorText(XARN::ErrorType type) {
    // A negative value would turn very large as size_t, so the single upper bound covers both
    // ends; anything outside gets the internal-error text.
    const auto index = static_cast<std::size_t>(type);
    return index < std::size(kTexts) ? kTexts[index] : kTexts[XARN::ERR__INTERNAL_ERROR];
}

XARN::GeneralException XarnError(XARN::ErrorType type) { return XARN::GeneralException(type, XarnErrorText(type)); }

void RequireCentralChangeAllowed(IEquipmentProxy_v2& proxy, CTrace& trace, const char* operation) {
    if (proxy.IsCentralChangeAllowed()) return;
    // Traced before the throw because the exception carries just the general text, not the name of
    // the operation.
    trace.Error(std::string(operation) + " refused: the central system is not authenticated", 0, __FILE__, __LINE__);
    throw XarnError(XARN::ERR__NOT_AUTHENTICATED);
}
