/*
 * Computes XOR sums over fixed byte ranges of six blocks, driven by one table that both directions
 * share. Checking sums the read image and compares with the field values, so the checksum fields
 * must have been decoded first. Computing sums the write image and encodes the result into it, so
 * it has to come after the block's other fields are encoded.
 */
#include "TpDll/tpef/TpChecksums.h"

#include <cstdio>

#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kChecksumError = 121;
constexpr unsigned kErrorInObjectList = 134;

struct SystemBlock {
    std::uint8_t block;
    bool wide;  // 16-bit XOR, else LRC
    std::uint8_t first;
    std::uint8_t count;
    std::uint8_t field;
};
// Each row gives block, width, first byte, byte count and checksum field. Block 1 is thus summed
// over bytes 2 to 15 as seven 16-bit words and checked against field 8.
constexpr SystemBlock kBlocks[] = {{0, false, 0, 4, 2},   {1, true, 2, 14, 8},   {2, true, 2, 14, 17},
                                   {4, false, 0, 15, 33}, {5, false, 0, 15, 43}, {6, false, 0, 15, 51}};

std::uint16_t Sum(const SystemBlock& b, const TpBlock& image) {
    return b.wide ? TP_Checksum16(image + b.first, b.count) : TP_Lrc(image + b.first, b.count);
}

}  // namespace

std::uint8_t TP_Lrc(const std::uint8_t* bytes, std::uint8_t count) {
    std::uint8_t sum = 0;
    for (unsigned i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

// Words are read low byte first: 01 02 03 04 gives 0x0201 ^ 0x0403 = 0x0602. An odd last byte is
// left out, and fewer than two bytes give 0.
std::uint16_t TP_Checksum16(const std::uint8_t* bytes, std::uint8_t count) {
    std::uint16_t sum = 0;
    for (unsigned i = 0; i + 1 < count; i += 2) sum ^= static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    return sum;
}

std::uint8_t TP_VerifySystemBlockChecksums() {
    TpgContext& context = *TP_Context();
    bool damaged = false;
    for (const SystemBlock& b : kBlocks) {
        const std::uint16_t sum = Sum(b, context.ReadImage[b.block]);
        // The mask drops any bits of the 32-bit field value above the checksum's own width.
        const auto stored = static_cast<std::uint32_t>(context.FieldValue[b.field]) & (b.wide ? 0xFFFFu : 0xFFu);
        if (sum == stored) continue;
        damaged = true;
        std::printf(b.wide ? "\n## !!!! Checksum ERROR in bloc %d  Checksum16:%04X !!!! "
                           : "\n## !!!! Checksum ERROR in bloc %d  Checksum:%04X !!!! ",
                    b.block, sum);
    }
    // Flushed before the refusal, which does not return, so that the printed errors are not left
    // in the buffer.
    std::fflush(stdout);
    if (damaged) TP_Refuse(kChecksumError, kTpAbort);
    std::printf("\n## ** NO Checksum errors in system blocks ");
    std::fflush(stdout);
    return 1;
}

void TP_ComputeSystemBlockChecksums() {
    TpgContext& context = *TP_Context();
    for (const SystemBlock& b : kBlocks) {
        // Only blocks with write order 1 are handled; the others keep their image unchanged.
        if (context.BlockStates[b.block].WriteOrder != 1) continue;
        const std::uint8_t entry = TP_WorkArea()->EntryOfField[b.field];
        // A layout without the block's checksum field cannot write the block soundly.
        if (entry == kTpNoEntry) TP_Refuse(kErrorInObjectList, kTpAbort);
        // Any change to the summed bytes of the write image after this point would make the
        // encoded checksum stale.
        const std::uint16_t sum = Sum(b, context.WriteImage[b.block]);
        TP_EncodeFieldAt(b.block, entry, sum);
        std::printf(b.wide ? "\n## LRC ibloc:%d  CheckSum16:%04X  iOL:%d" : "\n## LRC ibloc:%d  CheckSum:%04X  iOL:%d",
                    b.block, sum, entry);
    }
    std::fflush(stdout);
}
