/*
 * Builds the byte frames that read and write token pages, strips the status bytes from the answer,
 * and passes a frame through the tool. Both frames open with the same three bytes, followed by a
 * command byte, a count byte and the page data. The encoders and the decoder report bad input by
 * returning false, so a frame may be sent only after true.
 */
#include "TpDll/ApduCodec.h"

#include <cstring>
#include <string>

#include "TpDll/ITpTool.h"
#include "TpDll/TpToolTrace.h"

namespace {
constexpr std::uint8_t kHeader[] = {0x90, 0x02, 0x01};
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kWrite = 0x03;
}  // namespace

bool ApduCodec::EncodeReadCommand(const PageList& pages, ApduBuffer& out) const {
    std::memset(&out, 0, sizeof out);
    if (pages.Count > kPageListCapacity) return false;
    std::memcpy(out.Data, kHeader, sizeof kHeader);
    out.Data[3] = kRead;
    // Pages 0, 4, 8 and 12 give a count of 4 and a frame of 9 bytes.
    out.Data[4] = static_cast<std::uint8_t>(pages.Count);
    for (unsigned i = 0; i < pages.Count; ++i) out.Data[5 + i] = static_cast<std::uint8_t>(pages.Pages[i] & 0xFF);
    out.Length = static_cast<std::uint16_t>(pages.Count + 5);
    return true;
}

bool ApduCodec::EncodeWriteCommand(const PageList& pages, const std::uint8_t (*data)[kPageBytes],
                                   ApduBuffer& out) const {
    // Checked before the buffer is cleared, so a refused write leaves `out` as it was, unlike a
    // refused read.
    if (data == nullptr || pages.Count == 0 || pages.Count > kPageListCapacity) return false;
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.Data, kHeader, sizeof kHeader);
    out.Data[3] = kWrite;
    // Counts bytes, not pages: one page number and four data bytes each, so 14 pages give 70 and a
    // frame of 75 bytes.
    out.Data[4] = static_cast<std::uint8_t>(5 * pages.Count);
    unsigned at = 5;
    for (unsigned i = 0; i < pages.Count; ++i) {
        out.Data[at++] = static_cast<std::uint8_t>(pages.Pages[i] & 0xFF);
        std::memcpy(out.Data + at, data[i], kPageBytes);
        at += kPageBytes;
    }
    out.Length = static_cast<std::uint16_t>(at);
    return true;
}

bool ApduCodec::DecodeResponse(std::uint16_t length, const std::uint8_t* answer, ApduBuffer& out) const {
    if (answer == nullptr || length <= 2 || length >= 255) return false;
    out.Length = static_cast<std::uint16_t>(length - 2);
    std::memcpy(out.Data, answer, out.Length);
    return true;
}

bool ExchangeApdu(ITpTool* tool, const ApduBuffer& command, ApduAnswer& answer, const char* failureText) {
    answer = ApduAnswer{};
    // Goes in as the room offered and is read back as the size of the answer, hence the second
    // check against the capacity.
    answer.Length = kApduAnswerCapacity;
    if (tool != nullptr && tool->SmartIso(command.Length, command.Data, &answer.Length, answer.Data) &&
        answer.Length <= kApduAnswerCapacity) {
        return true;
    }
    answer.Length = 0;
    TpTrace(tool, 1, std::string(failureText) + TpHexBytes(command.Data, command.Length), 0, __FILE__, __LINE__);
    return false;
}
