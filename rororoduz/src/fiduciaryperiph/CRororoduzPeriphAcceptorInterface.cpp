// The acceptor entry points of a payment and of the queries and maintenance
// commands that reach the dispatch, and the small operations of the indicator
// and box-security parts. Each checks its precondition on the caller's thread,
// packs its arguments and passes its command code; the outcome comes as events.
#include <cstring>
#include <memory>
#include <string>

#include "platform/Format.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/include/ITagControl.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {}  // namespace

// Common route of the commands that have no precondition of their own: one log line, the dispatch,
// one log line, and the dispatch's code handed back unchanged. The end text is logged whatever
// that code is. The block is only borrowed: DenyPayment and Refund pass an array on their own
// stack, which is gone once they return.
std::uint32_t CRororoduzPeriph::PassAcceptorCommand(const char* name, std::uint32_t commandCode, const void* block,
                                                    const char* beginText, const char* endText) {
    Log(name, beginText, __FILE__, __LINE__);
    const std::uint32_t result = TreatExecuteCmd(commandCode, block, 0);
    Log(name, endText, __FILE__, __LINE__);
    return result;
}

// Turns a failed precondition into INTA_RESULT_PERIPHERAL_FAILURE without dispatching anything. A
// null refusal text gives the same code and no log line.
std::uint32_t CRororoduzPeriph::RefuseAcceptorCommand(const char* name, const char* refusal) {
    if (refusal) Log(name, refusal, __FILE__, __LINE__);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

std::uint32_t CRororoduzPeriph::AcceptExtraction() {
    return PassAcceptorCommand("AcceptExtraction", cash::CMD_ACCEPT_EXTRACTION, nullptr, "Start", "End");
}

// The refund state is reset before the command is dispatched, so a payment that starts at once
// cannot have its own refund figures wiped afterwards.
std::uint32_t CRororoduzPeriph::AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t mode) {
    constexpr const char* kName = "AcceptPayment";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The refund state of the previous payment, also when the command is then refused.
    // The last refund's success stays, as do its asked amount and the pieces of a prepare.
    m_Payment.Update([](Pay& p) {
        p.refundRemaining = 0;
        p.prepareRemaining = 0;
        p.refundResult.pieces.clear();
        // Cleared along with the pieces, so the amount and its breakdown agree on nothing
        // refunded.
        p.refundResult.refundedAmount = 0;
        p.refundListValid = false;
        p.notesPrepared = false;
        p.coinsPrepared = false;
        // RealModebanknoteRefund adds this amount to what it reports; a value left from the
        // previous payment would inflate the next refund by that much.
        p.notePreparedAmount = 0;
        p.coinPreparedAmount = 0;
        p.refundAttempts = 0;
        p.prepareSucceeded = false;
    });
    // The order of the words is the command's layout: amount, timeout in seconds, mode. Whatever
    // reads the block must use the same order.
    const std::uint32_t block[3] = {amount, timeoutSeconds, mode};
    const std::uint32_t result = TreatExecuteCmd(cash::CMD_ACCEPT_PAYMENT, block, 0);
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Takes the confirmation of a payment made by QR code. It does not go through TreatExecuteCmd:
// after the checks the amount is given directly to the QR code automaton, so the result says only
// that the confirmation was passed on.
std::uint32_t CRororoduzPeriph::QrCodePaymentDone(std::uint32_t amount) {
    constexpr const char* kName = "QrCodePaymentDone";
    Log(kName, "Begin", __FILE__, __LINE__);
    CRororoduzAutomaton* const payment = m_pRororoduzAutomaton.get();
    if (!m_pQRCODEAutomaton || !payment) {
        Log(kName, "ERROR - no QR code automaton", __FILE__, __LINE__);
        return INTA_RESULT_NOT_STARTED;
    }
    // Only a running QR-code payment takes a confirmation, and never one of nothing.
    if (!m_bQrCodeTransaction || payment->State() != CRororoduzAutomaton::RORORODUZ_AUTO_TRANSACTION_RUNNING) {
        Log(kName, "ERROR - no QR code payment running", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (amount == 0) {
        Log(kName, "ERROR - QR code payment of 0 refused", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    // A difference is logged but does not stop the confirmation: with 450 due and 500 confirmed,
    // 500 goes on to the automaton.
    if (const std::uint32_t due = payment->TransactionAmount(); amount != due) {
        Log(kName, platform::Format("Amount paid %u unlike the amount due %u: taken as paid", amount, due), __FILE__,
            __LINE__);
    }
    m_pQRCODEAutomaton->OnCoinInserted(amount);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::DenyExtraction() {
    return PassAcceptorCommand("DenyExtraction", cash::CMD_DENY_EXTRACTION, nullptr);
}

// The block has two words, without the mode word that AcceptPayment sends, and the refund state in
// m_Payment is not reset here.
std::uint32_t CRororoduzPeriph::DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    const std::uint32_t block[2] = {amount, timeoutSeconds};
    return PassAcceptorCommand("DenyPayment", cash::CMD_DENY_PAYMENT, block);
}

std::uint32_t CRororoduzPeriph::Encash() { return PassAcceptorCommand("Encash", cash::CMD_ENCASH, nullptr); }

std::uint32_t CRororoduzPeriph::PayBack() { return PassAcceptorCommand("PayBack", cash::CMD_PAYBACK, nullptr); }

std::uint32_t CRororoduzPeriph::Refund(std::uint32_t amount) {
    const std::uint32_t block[1] = {amount};
    return PassAcceptorCommand("Refund", cash::CMD_REFUND, block);
}

// A missing tag control and a disconnected one get the same refusal. The null test comes first
// because the second test calls through the pointer.
std::uint32_t CRororoduzPeriph::SuperviseHoppers(bool on) {
    constexpr const char* kName = "SuperviseHoppers";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (!m_pTagControl || m_pTagControl->IsDisconnected())
        return RefuseAcceptorCommand(kName, "ERROR - Hopper card is disconnected");
    // The block is a single byte, 1 for on and 0 for off, not a 32-bit word as in the payment
    // commands; reading four bytes from it would run past the variable.
    const std::uint8_t flag = on ? 1 : 0;
    const std::uint32_t result = TreatExecuteCmd(cash::CMD_SUPERVISE, &flag, 0);
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Refuses before the dispatch when the coin unit is not connected; that path returns without the
// "End" log line.
std::uint32_t CRororoduzPeriph::CountCoinDrums() {
    constexpr const char* kName = "CountCoinDrums";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (!m_pCoin->IsConnected()) return RefuseAcceptorCommand(kName, "Failure because disconnected");
    const std::uint32_t result = TreatExecuteCmd(cash::CMD_COUNT_COIN_DRUMS, nullptr, 0);
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::DrumsFilling() {
    constexpr const char* kName = "DrumsFilling";
    constexpr const char* kRefusal = "Command impossible in this state";
    Log(kName, "Begin", __FILE__, __LINE__);
    // Survives only in the branch without a coin automaton; the other branches overwrite it.
    std::uint32_t result = INTA_RESULT_NOT_STARTED;
    // Tested before the automaton, so a coin unit out of service gives a peripheral failure even
    // when there is no automaton.
    if (GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
        result = RefuseAcceptorCommand(kName, kRefusal);
    } else if (!m_pCHSAutomaton) {
        Log(kName, "ERROR - no coin automaton", __FILE__, __LINE__);
    } else if (m_pCHSAutomaton->IsRecyclerReplenishment()) {
        // A replenishment already running refuses a second start; StopDrumsFilling tests the same
        // flag the other way round.
        result = RefuseAcceptorCommand(kName, kRefusal);
    } else {
        result = TreatExecuteCmd(cash::CMD_DRUMS_FILLING, nullptr, 0);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Counterpart of DrumsFilling: the command passes only while a replenishment runs. The
// out-of-service alarm is not tested, so a filling can still be stopped after that alarm has come
// up.
std::uint32_t CRororoduzPeriph::StopDrumsFilling() {
    constexpr const char* kName = "StopDrumsFilling";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_NOT_STARTED;
    if (!m_pCHSAutomaton) {
        Log(kName, "ERROR - no coin automaton", __FILE__, __LINE__);
    } else if (!m_pCHSAutomaton->IsRecyclerReplenishment()) {
        result = RefuseAcceptorCommand(kName, "This function is not start so we cannot stop it");
    } else {
        result = TreatExecuteCmd(cash::CMD_STOP_DRUMS_FILLING, nullptr, 0);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// With the payment automaton idle the answer is given here, as events and without a command; in
// any other state the question goes through the dispatch with the value as its block.
std::uint32_t CRororoduzPeriph::GetPaymentMeans(std::uint32_t value) {
    constexpr const char* kName = "GetPaymentMeans";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_OK;
    if (!m_pRororoduzAutomaton) {
        Log(kName, "ERROR - no payment automaton", __FILE__, __LINE__);
        result = INTA_RESULT_NOT_STARTED;
    } else if (m_pRororoduzAutomaton->State() == CRororoduzAutomaton::RORORODUZ_AUTO_IDLE) {
        // The zero means go out before the completion event, so a receiver that takes the
        // completion as the end of the query already has its data.
        SendPaymentMeansAutoEvent(0, 0, 0);
        RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_GET_PAYMENT_MEANS, nullptr, 0);
    } else {
        result = TreatExecuteCmd(cash::CMD_GET_PAYMENT_MEANS, &value, 0);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Checks the module number, then whether commands are accepted at all, and only then allocates the
// block. It uses TreateAsycCmd, which is given the block itself and not a pointer to a local.
std::uint32_t CRororoduzPeriph::GetPeripheralModuleStatus(std::uint32_t module) {
    constexpr const char* kName = "GetPeripheralModuleStatus";
    Log(kName, "Begin", __FILE__, __LINE__);
    // Module 0 or 3, for instance, is refused as a peripheral failure even while no commands are
    // accepted.
    if (module != 1 && module != 2) return RefuseAcceptorCommand(kName, "ERROR type...");
    if (!AcceptsCommands()) return INTA_RESULT_NOT_STARTED;
    // The parameter ends with this call, so its four bytes are copied to the heap and ownership
    // moves with the command. After the move this method must not touch the block.
    auto block = std::make_unique<std::uint8_t[]>(sizeof module);
    std::memcpy(block.get(), &module, sizeof module);
    const std::uint32_t result = TreateAsycCmd(cash::CMD_GET_MODULE_STATUS, std::move(block));
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::Intake() {
    return PassAcceptorCommand("Intake", cash::CMD_INTAKE, nullptr, "In", "Out");
}

// Both signal operations ignore their arguments and report success, so a caller cannot tell from
// the result that no signal was given.
std::uint32_t CRororoduzPeriph::StartSoundSignal(std::int32_t, std::int32_t, std::int32_t) { return INTA_RESULT_OK; }
std::uint32_t CRororoduzPeriph::StopSignal(std::int32_t) { return INTA_RESULT_OK; }

// The state comes from the board's maintenance mode: one byte, 1 in maintenance and 0 otherwise,
// raised directly as an event without passing through the dispatch.
std::uint32_t CRororoduzPeriph::SendIntrusionState() {
    const std::uint8_t maintenance = m_pDioBoard->IsMaintenanceMode() ? 1 : 0;
    RaiseAutoEvent(cash::EVT_INTRUSION_STATE, cash::CMD_INTRUSION_STATE, &maintenance, 1);
    return INTA_RESULT_OK;
}

// Ignores the requested screen and reports success.
std::uint32_t CRororoduzPeriph::SwitchScreen(std::uint32_t) { return INTA_RESULT_OK; }
