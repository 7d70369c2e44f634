/*
 * Records each dispenser command in the script and leaves a result record for GetCommandResult to
 * read afterwards. Two records are kept: the one the test scripted, and the current one, which
 * commands overwrite from it. The mutex covers both, along with the denominations and the last
 * cassettes, and is not held while the script runs.
 */
#include "sim/cashdevices/CFakeBNA_F56.h"

#include <cstring>

void CFakeBNA_F56::SetCommandResult(const F56CommandResult& result) {
    std::lock_guard lock(m_mutex);
    m_scripted = result;
}

void CFakeBNA_F56::SetCassetteDenominations(int cassette, const std::uint8_t (&codes)[4]) {
    if (cassette < 0 || cassette > 1) return;
    std::lock_guard lock(m_mutex);
    std::memcpy(m_denominations[cassette], codes, sizeof codes);
}

void CFakeBNA_F56::RaiseEvent(EBNDispenserEvent event) {
    // Runs on the calling thread and without the mutex, so the receiver can read this fake's state
    // from inside the callback.
    if (m_pResp) m_pResp->OnBNDispenserResp(event);
}

bool CFakeBNA_F56::Command(const char* operation, const std::string& arguments, std::uint32_t kind) {
    // Comes before the lock so that a hook may call SetCommandResult; the new record then already
    // serves this command.
    const bool answered = m_script.Call(operation, arguments);
    std::lock_guard lock(m_mutex);
    m_result = F56CommandResult{};
    if (answered) {
        m_result = m_scripted;
    } else {
        m_result.errorCode = F56_ERROR_NO_ANSWER;
    }
    // Set after the copy, so the command's own kind replaces the one in the scripted record, and
    // an unanswered command has its kind too.
    m_result.kind = kind;
    return answered;
}

bool CFakeBNA_F56::Start(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0Present,
                         std::uint8_t cassette1Present, std::uint8_t trashBoxPresent) {
    const bool opened =
        m_script.Call("Start", FakeArgs(port, baudRate, cassette0Present, cassette1Present, trashBoxPresent));
    // A real dispenser's start ends with a status exchange: its reply is the record.
    if (opened) {
        std::lock_guard lock(m_mutex);
        m_result = m_scripted;
    }
    return opened;
}

bool CFakeBNA_F56::SendInitWithCassettes(const CassetteInitRecord* cassettes) {
    // With null the command is still sent, and LastCassettes keeps the earlier record.
    if (cassettes) {
        std::lock_guard lock(m_mutex);
        m_lastCassettes = *cassettes;
    }
    return Command("SendInitWithCassettes", {}, 1);
}

bool CFakeBNA_F56::SendBillCount(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                                 int pickRetry2) {
    return Command("SendBillCount", FakeArgs(count1, count2, dispenseRetry1, dispenseRetry2, pickRetry1, pickRetry2),
                   2);
}

bool CFakeBNA_F56::SendEjectBack() {
    m_ejectBackFailed = 0;
    const bool answered = Command("SendEjectBack", {}, 5);
    // The flag lasts until the next SendEjectBack or SetReady; other commands do not clear it.
    if (!answered) m_ejectBackFailed = 1;
    return answered;
}

void CFakeBNA_F56::Reinitialize() {
    // Leaves three recorded calls in this order. The results are ignored, and the record that
    // remains is that of SendInit, with kind 1.
    m_script.Call("Reinitialize");
    SendBillCount(0, 0, 0, 0, 0, 0);
    SendInit();
}

void CFakeBNA_F56::GetCommandResult(F56CommandResult* out) {
    std::lock_guard lock(m_mutex);
    if (out) *out = m_result;
}

void CFakeBNA_F56::GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                                            std::uint8_t* d) {
    std::lock_guard lock(m_mutex);
    const bool known = cassette == 0 || cassette == 1;
    std::uint8_t* outs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        // An unknown cassette gives zeros instead of leaving the outputs untouched; a null output
        // is skipped.
        if (outs[i]) *outs[i] = known ? m_denominations[cassette][i] : 0;
    }
}

bool CFakeBNA_F56::StartFirmwareDownload(const std::uint8_t* request) {
    // The request is recorded as text, so it must end with a zero byte.
    return m_script.Call("StartFirmwareDownload", request ? reinterpret_cast<const char*>(request) : "");
}

std::string CFakeBNA_F56::GetVersion() {
    std::lock_guard lock(m_mutex);
    return std::to_string(m_result.versionMajor) + "." + std::to_string(m_result.versionMinor);
}

CassetteInitRecord CFakeBNA_F56::LastCassettes() const {
    std::lock_guard lock(m_mutex);
    return m_lastCassettes;
}
