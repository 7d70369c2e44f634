// The reader's MAC commands (channel 5 of SmartIso) and the routines built on them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "Services/cscreader/CCSCReader.h"
#include "Services/Inta/ReaderCodes.h"

namespace {

// Each command is laid out as class, instruction, two parameters and a length byte, then the data
// that the length counts.
constexpr std::uint8_t kMacClass = 0x94;
constexpr std::uint8_t kMacStart = 0xA2;
constexpr std::uint8_t kMacContinue = 0xA4;
constexpr std::uint8_t kMacResult = 0xA6;
constexpr std::uint8_t kMacVerify = 0xA8;
constexpr std::uint8_t kLoadKey = 0xD0;
constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kKeySize = 6;

// 12 hex digits as the 6 bytes of a key; false for anything else.
bool ParseKey(const std::string& text, std::vector<std::uint8_t>& key) {
    // A text of the wrong length leaves `key` alone; a bad digit found later leaves it partly
    // filled, so use it only after true.
    if (text.size() != 2 * kKeySize) return false;
    key.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        // strtoul alone would accept a blank or a sign, as in " 5" or "+5", so the first character
        // must be a hex digit itself. The end check refuses a bad second one, as in "5G", and also
        // "0x".
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || *end != '\0') return false;
        key.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

}  // namespace

// Sends one command and is true only when the exchange succeeded and the answer ends in the status
// word 90 00. The status word stays in `answer`, so callers must allow for two bytes after the
// data.
bool CCSCReader::SendMacCommand(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& answer) {
    answer.assign(kMacAnswerCapacity, 0);
    // Goes in as the room in the buffer and comes back as the number of bytes received.
    std::uint16_t length = kMacAnswerCapacity;
    int result = 0;
    {
        // Held for the exchange alone; the tracing runs after it is released.
        std::lock_guard lock(m_commandLock);
        result = SmartIso(PRW_CHANNEL_READER_MAC, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                          answer.data());
    }
    // Only the header: the data may be key or MAC input.
    std::string sent = "Buffer sent";
    for (std::size_t i = 0; i < kHeaderSize && i < command.size(); ++i) sent += platform::Format("%x ", command[i]);
    GetTrace()->Debug(sent, result, __FILE__, __LINE__);
    // On this path `answer` still has its full capacity and holds no usable length.
    if (result != kDone) return false;
    answer.resize(length);
    // The length test comes first, because an answer under two bytes would put the index before
    // the buffer. Four result bytes and the status word make a length of 6, checked at indexes 4
    // and 5.
    return length >= 2 && answer[length - 2] == 0x90 && answer[length - 1] == 0x00;
}

bool CCSCReader::CmdReaderMacStepStart(std::uint8_t p1, std::uint8_t p2, std::uint8_t length,
                                       const std::uint8_t (&block)[8], const std::uint8_t* data) {
    // The length byte counts the block as well as the data, so 8 data bytes give 16. `length` may
    // be at most 247, or the sum no longer fits the byte.
    std::vector<std::uint8_t> command{kMacClass, kMacStart, p1, p2, static_cast<std::uint8_t>(length + 8)};
    command.insert(command.end(), block, block + 8);
    if (data) command.insert(command.end(), data, data + length);
    std::vector<std::uint8_t> answer;
    // A length without data would announce bytes that are not there, so nothing is sent and the
    // step fails.
    const bool ok = data || length == 0 ? SendMacCommand(command, answer) : false;
    GetTrace()->Debug("In CmdReaderMacStepStart - end function", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

bool CCSCReader::CmdReaderMacStepContinue(std::uint8_t p1, std::uint8_t p2, std::uint8_t length,
                                          const std::uint8_t* data) {
    std::vector<std::uint8_t> command{kMacClass, kMacContinue, p1, p2, length};
    if (data) command.insert(command.end(), data, data + length);
    std::vector<std::uint8_t> answer;
    const bool ok = data || length == 0 ? SendMacCommand(command, answer) : false;
    GetTrace()->Debug("In CmdReaderMacStepContinue - end function", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

bool CCSCReader::CmdReaderMacStepResult(std::uint8_t p1, std::uint8_t (&result)[4]) {
    const std::vector<std::uint8_t> command{kMacClass, kMacResult, p1, 0x00, 0x04};
    std::vector<std::uint8_t> answer;
    bool ok = SendMacCommand(command, answer);
    // The four result bytes before the status word.
    if (ok && answer.size() < 4 + 2) ok = false;
    // `result` is written on success only; a failed step leaves the caller's bytes as they were.
    if (ok) std::copy_n(answer.begin(), 4, result);
    GetTrace()->Debug("In CmdReaderMacStepResult - end function", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

// Sends the four MAC bytes and reports the status word. False does not tell a refusal by the
// reader from a failed exchange.
bool CCSCReader::CmdReaderMacStepVerify(std::uint8_t p1, std::uint8_t, std::uint8_t p2, const std::uint8_t (&mac)[4]) {
    std::vector<std::uint8_t> command{kMacClass, kMacVerify, p1, p2, 0x04};
    command.insert(command.end(), mac, mac + 4);
    std::vector<std::uint8_t> answer;
    const bool ok = SendMacCommand(command, answer);
    GetTrace()->Debug("In CmdReaderMacStepVerify - end function", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

bool CCSCReader::MacstepStart(std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> block,
                              std::span<const std::uint8_t> data) {
    bool ok = false;
    // 247 data bytes are the limit, since the 8 block bytes share the one length byte.
    if (block.size() == 8 && data.size() <= 255 - 8) {
        std::uint8_t fixed[8];
        std::copy_n(block.begin(), 8, fixed);
        // An empty span may give a null pointer; its length is then 0, which CmdReaderMacStepStart
        // accepts.
        ok = CmdReaderMacStepStart(p1, p2, static_cast<std::uint8_t>(data.size()), fixed, data.data());
    }
    GetTrace()->Debug("End MacstepStart", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

bool CCSCReader::MacstepContinue(std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> data) {
    const bool ok =
        data.size() <= 255 && CmdReaderMacStepContinue(p1, p2, static_cast<std::uint8_t>(data.size()), data.data());
    GetTrace()->Debug("End MacstepContinue", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

bool CCSCReader::MacstepResult(std::uint8_t p1, std::vector<std::uint8_t>& result) {
    std::uint8_t bytes[4] = {};
    const bool ok = CmdReaderMacStepResult(p1, bytes);
    // The caller's vector is replaced only on success.
    if (ok) result.assign(bytes, bytes + 4);
    GetTrace()->Debug("End MacstepResult", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

// Runs start, continue and result in that order and stops at the first step that fails, leaving
// `mac` untouched. The start step carries eight zero bytes followed by the block, and the continue
// step carries the same block again.
bool CCSCReader::ComputeBlockMac(const std::uint8_t (&block)[8], std::uint8_t (&mac)[4]) {
    static constexpr std::uint8_t kZeros[8] = {};
    return CmdReaderMacStepStart(0, 6, 8, kZeros, block) && CmdReaderMacStepContinue(0, 6, 8, block) &&
           CmdReaderMacStepResult(0, mac);
}

bool CCSCReader::ComputeValueMac(const std::uint8_t (&value)[4], std::uint8_t (&mac)[4]) {
    // The four value bytes are filled up with zeros to a full block: 01 02 03 04 becomes 01 02 03
    // 04 00 00 00 00.
    std::uint8_t block[8] = {};
    std::copy_n(value, 4, block);
    return ComputeBlockMac(block, mac);
}

// Lays out 16 bytes: the first value's MAC at 0 to 3, the second's at 4 to 7, zeros at 8 to 14 and
// a check byte at 15. `record` is not touched unless both MACs were computed.
bool CCSCReader::BuildMacRecord(const std::uint8_t (&first)[4], const std::uint8_t (&second)[4],
                                std::uint8_t (&record)[16]) {
    std::uint8_t firstMac[4] = {};
    std::uint8_t secondMac[4] = {};
    if (!ComputeValueMac(first, firstMac) || !ComputeValueMac(second, secondMac)) return false;
    std::fill(std::begin(record), std::end(record), 0);
    std::copy_n(firstMac, 4, record);
    std::copy_n(secondMac, 4, record + 4);
    // Needs the zero fill above, as byte 15 collects the XOR of the other fifteen. MACs 01 02 03
    // 04 and 05 00 00 00 give 01.
    for (int i = 0; i < 15; ++i) record[15] ^= record[i];
    return true;
}

int CCSCReader::LoadReaderKeys() {
    std::vector<std::uint8_t> keys[2];
    // Both keys are parsed before the first is sent, so a bad second key never leaves the reader
    // with only one of them replaced.
    if (!ParseKey(m_macKeys[0], keys[0]) || !ParseKey(m_macKeys[1], keys[1])) {
        GetTrace()->Error("LoadReaderKeys - reader keys missing from the settings, nothing sent", kDriverFailed,
                          __FILE__, __LINE__);
        return kDriverFailed;
    }
    for (const auto& key : keys) {
        // Sized once: g++ 12 reads an insert into a five-byte vector as an out-of-bounds copy.
        const std::uint8_t header[] = {kMacClass, kLoadKey, 0x80, 0x01, 0x06};
        // Five header bytes and six key bytes make 11; the header's last byte, 0x06, must agree
        // with the key size.
        std::vector<std::uint8_t> command(sizeof header + key.size());
        std::copy(std::begin(header), std::end(header), command.begin());
        std::copy(key.begin(), key.end(), command.begin() + sizeof header);
        std::vector<std::uint8_t> answer;
        SendMacCommand(command, answer);  // the answers are not looked at
    }
    // Tells that both keys were handed over, not that the reader accepted them.
    return kDone;
}
