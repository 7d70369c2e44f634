/*
 * Builds the two SAM commands for a token's MAC and recognises their answers. A command is a
 * five-byte header, bytes copied from the pages of the context's images and one closing byte. The
 * order and counts of the copied bytes are part of the command, so the appends must keep their
 * sequence.
 */
#include "TpDll/SamMac.h"

#include <initializer_list>

#include "TpDll/TpgContext.h"

namespace {

// Four MAC bytes plus the two status bytes.
constexpr std::uint16_t kMinimumMacAnswer = 6;

void Append(ApduBuffer& out, std::uint8_t byte) { out.Data[out.Length++] = byte; }

void AppendPage(ApduBuffer& out, const TpBlock& block, unsigned first, unsigned count) {
    for (unsigned i = first; i < first + count; ++i) Append(out, block[i]);
}

ApduBuffer Start(std::initializer_list<std::uint8_t> header) {
    ApduBuffer out{};
    for (std::uint8_t byte : header) Append(out, byte);
    return out;
}

}  // namespace

ApduBuffer BuildMacCheckCommand(const TpgContext& context) {
    ApduBuffer out = Start({0x01, 0x04, 0x02, 0x01, 0x11});
    AppendPage(out, context.ReadImage[0], 0, 3);
    AppendPage(out, context.ReadImage[1], 0, 4);
    AppendPage(out, context.ReadImage[3], 0, 4);
    AppendPage(out, context.ReadImage[4], 2, 2);
    AppendPage(out, context.ReadImage[9], 0, 4);
    Append(out, 0x00);
    return out;
}

// Data is 3 + 4 + 4 + 4 + 1 = 16 bytes after the 5 of the header, so it fills offsets 5 to 20, as
// kGetMacDataOffset and kGetMacDataSize state.
ApduBuffer BuildGetMacCommand(const TpgContext& context) {
    ApduBuffer out = Start({0x01, 0x04, 0x03, 0x02, 0x10});
    AppendPage(out, context.ReadImage[0], 0, 3);
    AppendPage(out, context.ReadImage[1], 0, 4);
    AppendPage(out, context.WriteImage[4], 0, 4);
    AppendPage(out, context.WriteImage[5], 0, 4);
    AppendPage(out, context.WriteImage[6], 0, 1);
    Append(out, 0x04);
    return out;
}

// The length test precedes the indexing, so length - 2 cannot fall below zero.
bool IsMacAnswer(const std::uint8_t* answer, std::uint16_t length) {
    return answer != nullptr && length >= kMinimumMacAnswer && answer[length - 2] == 0x90 && answer[length - 1] == 0x00;
}

bool IsCheckAnswer(const std::uint8_t* answer, std::uint16_t length) {
    return answer != nullptr && length >= 2 && answer[0] == 0x90 && answer[1] == 0x00;
}
