// The acceptor's maintenance and test entry points: each hands its command to
// the dispatch and answers with the dispatch's result; the box identifier
// queries; the operations accepted without being carried out.
#include <string>

#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/hopperbase/CHopperBase.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Which driver a command needs before it is passed on.
enum class Needs { Nothing, CoinModule, Recycler };

// The begin and end texts of an entry point's trace.
struct Traces {
    const char* begin;
    const char* end;
};
constexpr Traces kBeginEnd{"Begin", "End"};
constexpr Traces kInOut{"IN", "OUT"};

// Common path of the entry points below. The result starts as a failure and is replaced only if
// the needed driver is present, so without it nothing is dispatched and no completion is raised
// here: the caller learns of it from the return value alone. Both trace texts are written either
// way.
std::uint32_t PassCommand(CRororoduzPeriph& periph, const char* name, Traces traces, Needs needs,
                          std::uint32_t commandCode, const void* parameters = nullptr) {
    periph.Log(name, traces.begin, __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    // The short-circuit order asks for a driver only when the command needs that one.
    const bool present = needs == Needs::Nothing || (needs == Needs::CoinModule && periph.CoinModuleDriver()) ||
                         (needs == Needs::Recycler && periph.RecyclerDriver());
    if (present) result = periph.TreatExecuteCmd(commandCode, parameters, 0);
    periph.Log(name, traces.end, __FILE__, __LINE__);
    return result;
}

}  // namespace

// ---- On the caller's thread through the dispatch ----

std::uint32_t CRororoduzPeriph::DIO_GetVersion() {
    // The return value is only the dispatch's result. The version text travels in the completion
    // that TreatDIO_GetVersion raises for the same command code.
    return PassCommand(*this, "DIO_GetVersion", kBeginEnd, Needs::Nothing, cash::CMD_DIO_VERSION);
}

std::uint32_t CRororoduzPeriph::TagController_GetVersion() {
    return PassCommand(*this, "TagController_GetVersion", kBeginEnd, Needs::Nothing, cash::CMD_TAG_CONTROLLER_VERSION);
}

// No driver is demanded here because TreatInitialization checks the recycler, the dispenser and
// the coin module one by one and skips those that are absent.
std::uint32_t CRororoduzPeriph::Initialization() {
    return PassCommand(*this, "Initialization", kBeginEnd, Needs::Nothing, cash::CMD_INITIALIZATION);
}

std::uint32_t CRororoduzPeriph::ResetMaintenanceCounters(std::string counterName) {
    static constexpr const char* kName = "ResetMaintenanceCounters";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    // An empty name is refused before the dispatch. The pointer refers to the by-value parameter,
    // so it is valid only until this function returns.
    if (!counterName.empty()) result = TreatExecuteCmd(cash::CMD_RESET_MAINTENANCE_COUNTERS, counterName.c_str(), 0);
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// ---- Queued for the main thread ----

std::uint32_t CRororoduzPeriph::TestCoinAcceptor() {
    return PassCommand(*this, "TestCoinAcceptor", kInOut, Needs::CoinModule, cash::CMD_TEST_COIN);
}

std::uint32_t CRororoduzPeriph::OpenCoinAcceptor() {
    return PassCommand(*this, "OpenCoinAcceptor", kInOut, Needs::CoinModule, cash::CMD_OPEN_COIN_ACCEPTOR);
}

std::uint32_t CRororoduzPeriph::TestBNAcceptor() {
    return PassCommand(*this, "TestBNAcceptor", kInOut, Needs::Recycler, cash::CMD_TEST_BNA);
}

// The last coin insertion is cleared before the command is passed, so it is gone even when the
// dispatch answers failure.
std::uint32_t CRororoduzPeriph::MaintenanceCloseEscrow(bool reopenAcceptor) {
    m_Payment.Update([](Pay& p) { p.lastCoinInsertInfo = {}; });
    // The option travels as one byte, 1 or 0, passed by address. That byte lives in this frame, so
    // the address must not be used after the return.
    const std::uint8_t flag = reopenAcceptor ? 1 : 0;
    return PassCommand(*this, "MaintenanceCloseEscrow", kBeginEnd, Needs::Nothing, cash::CMD_CLOSE_ESCROW, &flag);
}

std::uint32_t CRororoduzPeriph::MaintenanceCloseAcceptor() {
    return PassCommand(*this, "MaintenanceCloseAcceptor", kBeginEnd, Needs::Nothing, cash::CMD_CLOSE_ACCEPTOR);
}

// Passes its option in the same one-byte form as MaintenanceCloseEscrow, but leaves the payment
// data untouched.
std::uint32_t CRororoduzPeriph::MoneyatOutlet(bool reopenAcceptor) {
    const std::uint8_t flag = reopenAcceptor ? 1 : 0;
    return PassCommand(*this, "MoneyatOutlet", kBeginEnd, Needs::Nothing, cash::CMD_MONEY_AT_OUTLET, &flag);
}

// The test's own outcome comes in the completion for this command code, raised by
// TestSingleFuncReInit through RunSingleFuncTest.
std::uint32_t CRororoduzPeriph::SingleFuncReInit() {
    return PassCommand(*this, "SingleFuncReInit", kInOut, Needs::CoinModule, cash::CMD_SINGLEFUNC_REINIT);
}

std::uint32_t CRororoduzPeriph::SingleFuncCloseEscrow() {
    return PassCommand(*this, "SingleFuncCloseEscrow", kInOut, Needs::CoinModule, cash::CMD_SINGLEFUNC_CLOSE_ESCROW);
}

std::uint32_t CRororoduzPeriph::SingleFuncPayBack() {
    return PassCommand(*this, "SingleFuncPayBack", kInOut, Needs::CoinModule, cash::CMD_SINGLEFUNC_PAY_BACK);
}

// The argument is not used and no parameters are passed. The amount found is reported by
// TreatSingleFuncEnCash in its completion.
std::uint32_t CRororoduzPeriph::SingleFuncEnCash(std::uint32_t) {
    return PassCommand(*this, "SingleFuncEnCash", kInOut, Needs::CoinModule, cash::CMD_SINGLEFUNC_EN_CASH);
}

std::uint32_t CRororoduzPeriph::SingleFuncGetVersionNumber() {
    return PassCommand(*this, "SingleFuncGetVersionNumber", kInOut, Needs::CoinModule,
                       cash::CMD_SINGLEFUNC_GET_VERSION);
}

// No driver is required: TreatGetVersionAll leaves out each device that is absent.
std::uint32_t CRororoduzPeriph::SendGetVersionAll() {
    return PassCommand(*this, "SendGetVersionAll", kInOut, Needs::Nothing, cash::CMD_GET_VERSION_ALL);
}

// ---- Box identifiers, asked on the caller's thread ----

std::uint32_t CRororoduzPeriph::GetRororoduzHopperIDs(std::uint32_t (*ids)[10]) {
    if (!ids) return INTA_RESULT_PERIPHERAL_FAILURE;
    // Slot and index stay the same while the queried position is translated, so the caller's array
    // is ordered by hopper index and not by tag position.
    for (std::int32_t index = 0; index < 10; ++index) {
        (*ids)[index] = static_cast<std::uint32_t>(GetInsertedHopperID(CHopperBase::HopperIdToTagIndex(index), true));
    }
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) {
    if (!id) return INTA_RESULT_PERIPHERAL_FAILURE;
    // The range is checked before the cast to signed. An index of 12 therefore asks for position 0
    // and the call still answers INTA_RESULT_OK; a negative number converted by the caller is a
    // large unsigned value and ends up there too.
    const std::int32_t position = index > 9 ? 0 : CHopperBase::HopperIdToTagIndex(static_cast<std::int32_t>(index));
    *id = static_cast<std::uint32_t>(GetInsertedHopperID(position, true));
    return INTA_RESULT_OK;
}

// ---- Accepted, not carried out ----

void CRororoduzPeriph::AcceptorAutoTest(std::uint32_t) { Log("AutoTest", "Not Treat yet...", __FILE__, __LINE__); }
