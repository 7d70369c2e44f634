// The maintenance and test commands: the acceptors opened, closed and tested
// outside a payment, the coin drums counted and replenished, the hoppers
// supervised, the boxes' extraction allowed or forbidden, counters reset.
#include "platform/Format.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/include/ITagControl.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// The handler's completion: 1 on success, else 2.
std::int32_t Completion(std::uint32_t result) {
    return result == INTA_RESULT_OK ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED;
}

}  // namespace

// ---- Coin module and coin automaton ----

CHSCommandOutcome CRororoduzPeriph::SendCoinCommand(const std::function<CHSCommandOutcome(IESM2500&)>& send,
                                                    std::uint32_t answerType, CHSEvent& answer) {
    return m_pCoin->Command(send, answerType, answer);
}

// One command is sent to the coin automaton and its result event is awaited. Both failure paths
// raise EVT_COMPLETION_FAILED under the caller's command code; on success no completion is raised
// here, only OK is returned.
std::uint32_t CRororoduzPeriph::AskCoinAutomaton(const char* function, std::uint32_t command, platform::Event& result,
                                                 std::int32_t commandCode, const char* timeoutFunction,
                                                 const char* timeoutText, const char* endText) {
    Log(function, "Begin", __FILE__, __LINE__);
    // The event is reset before the command is sent. A signal left from an earlier command would
    // otherwise end the wait at once, and a reset after sending could erase a quick answer.
    result.Reset();
    if (!m_pCHSAutomaton || !m_pCHSAutomaton->SendCommand(command)) {
        Log(function, "ERROR - no coin automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, commandCode, nullptr, 0);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    platform::Event* const events[] = {&result};
    // The length of the wait comes from m_Timings.automatonAnswer; the time named in the caller's
    // log text has no effect on it.
    if (platform::WaitForMultiple(events, false, m_Timings.automatonAnswer).status != platform::WaitStatus::Signalled) {
        // No result will answer the host: the command failed.
        Log(timeoutFunction, timeoutText, __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, commandCode, nullptr, 0);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    Log(function, endText, __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::TreatCountCoinDrums() {
    // The recyclers' value is brought up to date before the count is requested.
    UpdateRecyclerValue();
    return AskCoinAutomaton("TreatCountCoinDrums", CCHSAutomaton::kCountDrums, m_hEventCoinDrumsCounted,
                            cash::CMD_COUNT_COIN_DRUMS, "_CountCoinDrums", "ERROR Timeout 60s", "End");
}

std::uint32_t CRororoduzPeriph::TreatDrumsFilling() {
    // The start is taken as done when the coin acceptor reports that it is open, not when the
    // drums are full.
    return AskCoinAutomaton("TreatDrumsFilling", CCHSAutomaton::kStartReplenishment, m_hEventCoinAcceptorOpened,
                            cash::CMD_DRUMS_FILLING, "TreatDrumsFilling", "ERROR TimeOut 60s", "Out");
}

std::uint32_t CRororoduzPeriph::TreatStopDrumsFilling() {
    // Stopping shares CMD_DRUMS_FILLING with starting, so a failed completion looks the same to
    // the host for both.
    return AskCoinAutomaton("TreatStopDrumsFilling", CCHSAutomaton::kStopReplenishment, m_hEventDrumsFillingStopped,
                            cash::CMD_DRUMS_FILLING, "TreatStopDrumsFilling", "ERROR TimeOut 60s", "Out");
}

// No completion event is raised here. TreatTestCoinAcceptor calls this method and reports the
// outcome under its own command code, so an event added here would give the host a second answer.
std::uint32_t CRororoduzPeriph::TreatReInitChs() {
    static constexpr const char* kName = "TreatReInitChs";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pCoin->HasDriver()) {
        CHSEvent answer;
        // Both conditions are needed: the command must succeed, and the answer received must be
        // the one for the initialisation.
        if (SendCoinCommand([](IESM2500& module) { return module.SendInit(1); }, CHS_EVENT_INIT, answer).IsOk() &&
            answer.type == CHS_EVENT_INIT) {
            result = INTA_RESULT_OK;
        }
        // The settings go out whatever the initialisation answered; they do not change the result.
        SendCoinModuleParameters(answer);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// The test consists of initialising the module again, which also sends its settings again. The
// acceptor is not opened by this method.
std::uint32_t CRororoduzPeriph::TreatTestCoinAcceptor() {
    static constexpr const char* kName = "TreatTestCoinAcceptor";
    Log(kName, "In", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pCoin->HasDriver()) {
        result = TreatReInitChs();
        if (result == INTA_RESULT_OK) RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_TEST_COIN, nullptr, 0);
    }
    // One failure event covers both a missing driver and a failed initialisation; the success
    // event was already raised above, so exactly one of the two goes out.
    if (result != INTA_RESULT_OK) RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_TEST_COIN, nullptr, 0);
    Log(kName, "Out", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::TreatOpenCoinAcceptor() {
    static constexpr const char* kName = "TreatOpenCoinAcceptor";
    Log(kName, "In", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pCoin->HasDriver()) {
        // The module counts this opening's coins from zero; they go to the host as
        // maintenance coins with their own running total.
        ResetCoinReportState();
        // Maintenance counting is switched on before the acceptor opens, so that even the first
        // coin is counted as a maintenance coin. If the opening fails it is switched off again, or
        // later coins would be treated as maintenance coins.
        m_pCoin->SetMaintenanceCount(true);
        if (RealModeCoinOpen(false)) {
            m_pCoin->SetAcceptorOpen(true);
            result = INTA_RESULT_OK;
        } else {
            m_pCoin->SetMaintenanceCount(false);
        }
    }
    // A single completion is raised at the end for every path, including a missing driver.
    RaiseReturnEvent(Completion(result), cash::CMD_OPEN_COIN_ACCEPTOR, nullptr, 0);
    Log(kName, "Out", __FILE__, __LINE__);
    return result;
}

// The coin entry and the acceptor are closed, then the payment is cancelled to give the coins
// back. Depending on the argument, the acceptor is opened again or left closed. Exactly one
// completion is raised for CMD_CLOSE_ESCROW.
std::uint32_t CRororoduzPeriph::TreatMaintenanceCloseEscrow(bool reopenAcceptor) {
    static constexpr const char* kName = "TreatMaintenanceCloseEscrow";
    Log(kName, "Begin", __FILE__, __LINE__);
    Log(kName, platform::Format("function called with: %d", reopenAcceptor ? 1 : 0), __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    CHSEvent answer;
    // The steps stop at the first failure: without a driver nothing is sent, and a refused closing
    // means no cancel. The result of closing the coin entry is ignored on purpose by the cast and
    // does not stop the sequence.
    const bool closed = [&] {
        if (!m_pCoin->HasDriver()) return false;
        (void)m_pDioBoard->CloseCoinEntry();
        // The acceptor closes before the cancel, so that no new coin comes in while the others are
        // given back.
        if (!SendCoinCommand([](IESM2500& module) { return module.SendCloseAccepter(); }, CHS_EVENT_CLOSE_ACCEPTER,
                             answer)
                 .IsOk()) {
            return false;
        }
        const bool cancelled =
            SendCoinCommand([](IESM2500& module) { return module.SendCancelPay(); }, CHS_EVENT_CANCEL_PAY, answer)
                .IsOk();
        if (cancelled) Log("In TreatMaintenanceCloseEscrow", "SendCancelPay", __FILE__, __LINE__);
        return cancelled;
    }();
    if (closed) {
        // The coins were given back: a later payment must not count them.
        if (m_pRororoduzAutomaton) m_pRororoduzAutomaton->ClearInsertedPieces();
        if (reopenAcceptor) {
            Log(kName, "bReopenEscrow", __FILE__, __LINE__);
            // If the opening fails, the result stays a failure and the host gets the failed
            // completion, although the coins were already given back and the inserted pieces
            // cleared.
            if (RealModeCoinOpen(false)) {
                Log(kName, "RealModeCoinOpen", __FILE__, __LINE__);
                result = INTA_RESULT_OK;
                RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_CLOSE_ESCROW, nullptr, 0);
            } else {
                Log(kName, "!RealModeCoinOpen", __FILE__, __LINE__);
            }
        } else {
            // Closed above: no further command.
            Log(kName, "RealModeCoinClose", __FILE__, __LINE__);
            result = INTA_RESULT_OK;
            RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_CLOSE_ESCROW, nullptr, 0);
            // The flag is cleared only when the acceptor is to stay closed; the branch that opens
            // it again leaves the flag as it was.
            m_bAcceptorsOpen = false;
        }
    }
    // This handles each failure in one place: no driver, a refused close or cancel, and a failed
    // reopening.
    if (result != INTA_RESULT_OK) {
        Log(kName, "Error", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_CLOSE_ESCROW, nullptr, 0);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// ---- Banknote recycler ----

std::uint32_t CRororoduzPeriph::TreatTestBanknote() {
    static constexpr const char* kName = "TreatTestBanknote";
    Log(kName, "In", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    // Without a recycler the opening is not tried, and the common failure event below answers the
    // host.
    if (m_pNotes->HasRecycler()) {
        if (RealModebanknoteOpen(false)) {
            // The test passes when the acceptor opens, and it is left open. The flag records that,
            // and TreatMaintenanceCloseAcceptor clears it once the closing succeeds.
            m_bAcceptorsOpen = true;
            result = INTA_RESULT_OK;
            Log(kName, "ERROR_SUCCESS", __FILE__, __LINE__);
            RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_TEST_BNA, nullptr, 0);
        } else {
            Log(kName, "Error", __FILE__, __LINE__);
        }
    }
    if (result != INTA_RESULT_OK) {
        Log("TreatTestBanknote -  l_Result == ERROR_FAILURE", "Error", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_TEST_BNA, nullptr, 0);
    }
    Log(kName, "Out", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::TreatMaintenanceCloseAcceptor() {
    static constexpr const char* kName = "TreatMaintenanceCloseAcceptor";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    // The order matters: the notes are returned only after the cancel has succeeded, and a missing
    // recycler stops both. If any step fails, the light, the open flag and the inserted pieces all
    // stay as they were.
    if (m_pNotes->HasRecycler() && m_pNotes->BNA_Cancel() && m_pNotes->BNA_Return()) {
        m_pDioBoard->SetBanknoteLight(false);
        Log("In TreatMaintenanceCloseAcceptor", "SendCancelPay", __FILE__, __LINE__);
        m_bAcceptorsOpen = false;
        Log(kName, "RealModebanknoteClose", __FILE__, __LINE__);
        result = INTA_RESULT_OK;
        RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_CLOSE_ACCEPTOR, nullptr, 0);
        // The notes were given back: a later payment must not count them.
        if (m_pRororoduzAutomaton) m_pRororoduzAutomaton->ClearInsertedPieces();
    } else {
        Log(kName, "Error", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_CLOSE_ACCEPTOR, nullptr, 0);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// The handler has two outcomes to report. With the argument set, the result depends on the
// acceptor opening again; without it, no device is called and the command succeeds.
std::uint32_t CRororoduzPeriph::TreatMoneyatOutlet(bool reopenAcceptor) {
    static constexpr const char* kName = "TreatMoneyatOutlet";
    Log(kName, "In", __FILE__, __LINE__);
    Log(kName, platform::Format("function called with: %d", reopenAcceptor ? 1 : 0), __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (reopenAcceptor) {
        Log(kName, "bReopenAcceptor", __FILE__, __LINE__);
        if (RealModebanknoteOpen(false)) {
            // The flag is set only after a successful opening, so a failed one leaves the last
            // known state in place.
            m_bAcceptorsOpen = true;
            Log(kName, "RealModebanknoteOpen", __FILE__, __LINE__);
            result = INTA_RESULT_OK;
        } else {
            Log(kName, "!RealModebanknoteClose", __FILE__, __LINE__);
        }
    } else {
        // The notes were taken; the acceptor stays as it is.
        Log(kName, "RealModebanknoteClose", __FILE__, __LINE__);
        result = INTA_RESULT_OK;
    }
    if (result != INTA_RESULT_OK) Log(kName, "Error", __FILE__, __LINE__);
    // Both branches share this completion, and Completion turns the result into the matching event
    // code.
    RaiseReturnEvent(Completion(result), cash::CMD_MONEY_AT_OUTLET, nullptr, 0);
    Log(kName, "Out", __FILE__, __LINE__);
    return result;
}

// ---- Boxes, hoppers, counters and queries ----

std::uint32_t CRororoduzPeriph::SetExtraction(const char* function, bool accept) {
    Log(function, "Begin", __FILE__, __LINE__);
    // The token hoppers are never opened to an agent this way.
    CHopperBase* const boxes[] = {
        m_Settings.bnaAvailable ? m_Boxes.BankNotes() : nullptr,
        m_Boxes.Till(),
        m_Boxes.Hopper(0),
        m_Boxes.Hopper(1),
        m_Boxes.Vault(0),
        m_Boxes.Vault(1),
        m_Boxes.BNDispenser(0),
        m_Boxes.BNDispenser(1),
        m_Boxes.BillTrash(),
    };
    std::uint32_t result = INTA_RESULT_OK;
    // Boxes that are absent are skipped, as is the banknote box when the settings say it is not
    // available. With no box present at all the result stays OK. Both extraction commands use this
    // list, so a box added to it is both opened and locked again.
    for (CHopperBase* box : boxes) {
        if (box) result = accept ? box->AcceptExtraction() : box->DenyExtraction();
    }
    Log(function, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::TreatAcceptExtraction() { return SetExtraction("TreatAcceptExtraction", true); }

std::uint32_t CRororoduzPeriph::TreatDenyExtraction() { return SetExtraction("TreatDenyExtraction", false); }

std::uint32_t CRororoduzPeriph::TreatSuperviseHoppers(bool on) {
    static constexpr const char* kName = "TreatSuperviseHoppers";
    Log(kName, "In", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_OK;
    // The control answers 0 for failure, so its return value must not be passed on as an INTA
    // result. A missing control fails in the same way.
    if (!m_pTagControl || m_pTagControl->SetSuperviseHoppers(on ? 1 : 0) == 0) {
        Log(kName, "ERROR set supervise hopper", __FILE__, __LINE__);
        result = INTA_RESULT_PERIPHERAL_FAILURE;
    }
    RaiseReturnEvent(Completion(result), cash::CMD_SUPERVISE, nullptr, 0);
    Log(kName, "Out", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::TreatResetMaintenanceCounters(const std::string& counterName) {
    static constexpr const char* kName = "TreatResetMaintenanceCounters";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The host answers for a name it does not know; the command is done either way.
    (void)ResetCounter(counterName);
    // The completion is raised whether or not the counter was reset, so it tells the host that the
    // command was handled, not that the name existed.
    RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_RESET_MAINTENANCE_COUNTERS, nullptr, 0);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// The only completion raised here is the failed one, for a missing payment automaton. When the
// request is passed on, the host's answer comes later through the automaton's events.
std::uint32_t CRororoduzPeriph::TreatGetPaymentMeans(std::uint32_t value) {
    static constexpr const char* kName = "TreatGetPaymentMeans";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The payment automaton's answer raises the payment means events.
    if (!m_pRororoduzAutomaton) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_GET_PAYMENT_MEANS, nullptr, 0);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    // The OK returned after this call means that the request was handed over, not that the payment
    // means are already known.
    m_pRororoduzAutomaton->SendGetPaymentMeans(value);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// The payment automaton hears of the request, but no device automaton answers it:
// the host is told at once that no status came, with an empty text.
std::uint32_t CRororoduzPeriph::TreatGetPeripheralModuleStatus(std::uint32_t module) {
    static constexpr const char* kName = "TreatGetPeripheralModuleStatus";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The payment automaton is optional here: without it the request is not passed on, but the
    // module status event is still raised and the result is still OK.
    if (m_pRororoduzAutomaton) m_pRororoduzAutomaton->SendStatus(module);
    RaiseModuleStatus(module, false);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}
