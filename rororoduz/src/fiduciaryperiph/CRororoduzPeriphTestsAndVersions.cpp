// Initialisation of the devices, the coin module's single-function tests and
// the version queries.
#include <cstring>

#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr std::size_t kVersionText = 256;
constexpr const char* kTagControllerVersion = "1.0.1";

}  // namespace

std::uint32_t CRororoduzPeriph::TreatTagController_GetVersion() {
    static constexpr const char* kName = "TreatTagController_GetVersion";
    Log(kName, "Begin", __FILE__, __LINE__);
    char text[kVersionText] = {};
    std::memcpy(text, kTagControllerVersion, std::strlen(kTagControllerVersion));
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, 1341, text, sizeof text);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}
