/*
 * Answers coin module commands from events the test has scripted by type. The Send methods go
 * through one helper, which records the call, picks the answer, stores it for GetCHSEventAnswer
 * and returns it as an outcome. The coin output, machine info, version and machine state are set
 * by the test alone and do not follow from commands. One mutex guards the events and these values.
 */
#include "sim/cashdevices/CFakeESM2500.h"

#include <cstring>

void CFakeESM2500::SetAnswer(const CHSEvent& answer) {
    std::lock_guard lock(m_mutex);
    // The event's own type is the key, so a second answer of the same type replaces the first, and
    // it serves every later command of that type until then.
    m_scripted[answer.type] = answer;
}

void CFakeESM2500::SetDisconnected(bool disconnected) {
    std::lock_guard lock(m_mutex);
    m_bDisconnected = disconnected;
}

void CFakeESM2500::SetMachineOk(bool ok) {
    std::lock_guard lock(m_mutex);
    m_bMachineOk = ok;
}

void CFakeESM2500::SetCoinOutputInfo(const CHSCoinOutputInfo& info) {
    std::lock_guard lock(m_mutex);
    m_coinOutput = info;
}

void CFakeESM2500::SetMachineInfo(std::uint32_t info) {
    std::lock_guard lock(m_mutex);
    m_machineInfo = info;
}

void CFakeESM2500::SetVersionNumber(const std::uint8_t (&version)[4]) {
    std::lock_guard lock(m_mutex);
    std::memcpy(m_version, version, sizeof m_version);
}

void CFakeESM2500::RaiseResponse(const CHSEvent& event) {
    // The receiver gets the address of the caller's event, which need only live for this call. The
    // stored answers do not change.
    if (m_pResp) m_pResp->OnCHSResponse(&event);
}

CHSCommandOutcome CFakeESM2500::Send(const char* operation, const std::string& arguments, std::uint32_t type) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bDisconnected) {
            // The call is still recorded, but its scripted result is ignored and the last stored
            // answer of this type remains.
            m_script.Call(operation, arguments);
            return {EDriverStatus::Disconnected, std::nullopt};
        }
    }
    // The mutex is free here, so a hook can block, or set the answer to this very command with
    // SetAnswer.
    const bool answered = m_script.Call(operation, arguments);
    std::lock_guard lock(m_mutex);
    CHSEvent answer;
    answer.type = type;
    if (answered) {
        const auto it = m_scripted.find(type);
        if (it != m_scripted.end()) {
            answer = it->second;
        } else {
            // With nothing scripted for the type, an answered command reports success and leaves
            // the other fields at their defaults.
            answer.result = E_RESULT_SUCCESS;
        }
    }
    // Stored even when the command is not answered: the earlier answer then gives way to an event
    // that carries only its type, while the caller gets TimedOut.
    m_answers[type] = answer;
    if (!answered) return {EDriverStatus::TimedOut, std::nullopt};
    return CHSCommandOutcome::Of(answer);
}

bool CFakeESM2500::Start(std::int32_t port, std::uint32_t baudRate) {
    const bool opened = m_script.Call("Start", FakeArgs(port, baudRate));
    // A successful start ends a disconnection set before it; a failed one leaves the state alone.
    if (opened) SetDisconnected(false);
    return opened;
}

CHSCommandOutcome CFakeESM2500::SendInit(std::int32_t mode) { return Send("SendInit", FakeArgs(mode), CHS_EVENT_INIT); }
CHSCommandOutcome CFakeESM2500::SendStatus() { return Send("SendStatus", {}, CHS_EVENT_STUTAS); }

CHSCommandOutcome CFakeESM2500::SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                                     std::uint8_t oneDollarRefundLimit,
                                                     std::uint8_t fiftyCentRefundLimit, std::uint8_t fullCollection) {
    return Send("SendParameterSetting",
                FakeArgs(oneDollarLimit, fiftyCentLimit, oneDollarRefundLimit, fiftyCentRefundLimit, fullCollection),
                CHS_EVENT_SET_PARAMETER);
}

CHSCommandOutcome CFakeESM2500::SendHopperSetting(CHSHopperSetting setting) {
    const auto* w = setting.words;
    CHSCommandOutcome outcome =
        Send("SendHopperSetting", FakeArgs(w[0], w[1], w[2], w[3], w[4], w[5]), CHS_EVENT_HOPPER_SETTING);
    // Send has released the mutex by now; it is not recursive, so it could not be held across that
    // call.
    std::lock_guard lock(m_mutex);
    // Counts are filled in only when the test scripted no answer of its own, since a scripted one
    // must come back unchanged.
    if (outcome.answer && m_scripted.count(CHS_EVENT_HOPPER_SETTING) == 0) {
        // The module takes the counts it is given.
        for (int i = 0; i < 4; ++i) {
            // Both copies are changed so that the returned outcome and a later GetCHSEventAnswer
            // agree. Words 10, 20, 30, 40 become the counts of hoppers 0 to 3; the last two words
            // are only recorded.
            m_answers[CHS_EVENT_HOPPER_SETTING].hopper[i].coinCount = w[i];
            outcome.answer->hopper[i].coinCount = w[i];
        }
    }
    return outcome;
}

CHSCommandOutcome CFakeESM2500::SendGetVersionNumber() {
    return Send("SendGetVersionNumber", {}, CHS_EVENT_GET_VERSION_NUMBER);
}
CHSCommandOutcome CFakeESM2500::SendGetHopperID(std::uint16_t hopper) {
    return Send("SendGetHopperID", FakeArgs(hopper), E_GET_HOPPER_ID);
}
CHSCommandOutcome CFakeESM2500::SendOpenAccepter() { return Send("SendOpenAccepter", {}, CHS_EVENT_OPEN_ACCEPTER); }
CHSCommandOutcome CFakeESM2500::SendCloseAccepter() { return Send("SendCloseAccepter", {}, CHS_EVENT_CLOSE_ACCEPTER); }
CHSCommandOutcome CFakeESM2500::SendTransactionControl(std::uint8_t flag) {
    return Send("SendTransactionControl", FakeArgs(flag), CHS_EVENT_TRANSACTION_CONTROL);
}
CHSCommandOutcome CFakeESM2500::SendEncashToCoinbox() {
    return Send("SendEncashToCoinbox", {}, CHS_EVENT_ENCASH_TO_COINBOX);
}
CHSCommandOutcome CFakeESM2500::SendCancelPay() { return Send("SendCancelPay", {}, CHS_EVENT_CANCEL_PAY); }
CHSCommandOutcome CFakeESM2500::SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) {
    return Send("SendPrepareRefund", FakeArgs(firstTypeCount, secondTypeCount), CHS_EVENT_PREPARE_REFUND);
}
CHSCommandOutcome CFakeESM2500::SendReleaseRefund() { return Send("SendReleaseRefund", {}, CHS_EVENT_RELEASE_REFUND); }
CHSCommandOutcome CFakeESM2500::SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                               std::uint16_t count3) {
    return Send("SendCollection", FakeArgs(count0, count1, count2, count3), CHS_EVENT_COLLECTION);
}

void CFakeESM2500::GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) {
    std::lock_guard lock(m_mutex);
    const auto it = m_answers.find(type);
    // When no answer of this type is stored, the output keeps what the caller had in it, so it
    // should be initialised before the call.
    if (it != m_answers.end() && out) *out = it->second;
}

void CFakeESM2500::GetCoinOutputInfo(CHSCoinOutputInfo* out) {
    std::lock_guard lock(m_mutex);
    if (out) *out = m_coinOutput;
}

void CFakeESM2500::GetMachineInfo(std::uint32_t* out) {
    std::lock_guard lock(m_mutex);
    if (out) *out = m_machineInfo;
}

// Gives the member array itself, four bytes long and not a copy, so a pointer kept by the caller
// shows later changes by SetVersionNumber.
const std::uint8_t* CFakeESM2500::GetVersionNumber() { return m_version; }

bool CFakeESM2500::IsMachineOk() {
    std::lock_guard lock(m_mutex);
    return m_bMachineOk;
}

bool CFakeESM2500::IsDisconnected() {
    std::lock_guard lock(m_mutex);
    return m_bDisconnected;
}
