/*
 * Decodes a reply of the dispenser into plain fields and interprets its register bytes.
 * DecodeF56Reply reads fixed offsets through a Reader, which answers 0 for what lies beyond the
 * data, so short replies need no separate path. DecodeCassetteRegister and F56ErrorClass then work
 * on single registers taken from such a reply. Nothing is stored between calls.
 */
#include "rororoduz/src/bna_f56/F56Reply.h"

#include "rororoduz/src/bna_f56/F56Frame.h"

namespace {

bool Bit(std::uint8_t byte, int bit) { return ((byte >> bit) & 1) != 0; }

// Keeps a view, not a copy, so the data must outlive it. A value is read whole or not at all: when
// just the first byte of a pair or word is there, the result is 0 and not half a number.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
    std::uint8_t At(std::size_t offset) const { return offset < m_data.size() ? m_data[offset] : 0; }
    bool Has(std::size_t offset, std::size_t count) const { return offset + count <= m_data.size(); }
    std::uint16_t Pair(std::size_t offset) const {
        if (!Has(offset, 2)) return 0;
        return static_cast<std::uint16_t>(ParityPairValue(&m_data[offset]));
    }
    // High byte first: 12 34 in the data gives 0x1234.
    std::uint16_t Word(std::size_t offset) const {
        return Has(offset, 2) ? static_cast<std::uint16_t>((At(offset) << 8) | At(offset + 1)) : 0;
    }
    std::uint32_t Long(std::size_t offset) const {
        if (!Has(offset, 4)) return 0;
        return (std::uint32_t{At(offset)} << 24) | (std::uint32_t{At(offset + 1)} << 16) |
               (std::uint32_t{At(offset + 2)} << 8) | At(offset + 3);
    }

private:
    std::span<const std::uint8_t> m_data;
};

}  // namespace

F56CassetteStatus DecodeCassetteRegister(std::uint8_t reg) {
    F56CassetteStatus status;
    // The bit is inverted: 0x08 means present with denominationA set, 0x10 means not present.
    status.present = Bit(reg, 4) ? 0 : 1;
    status.bit7 = Bit(reg, 7);
    status.denominationA = Bit(reg, 3);
    status.denominationB = Bit(reg, 2);
    status.denominationC = Bit(reg, 1);
    status.denominationD = Bit(reg, 0);
    return status;
}

// The first match wins, so the order of the tests is part of the result. 02 00 03 gives class 1,
// 02 00 02 class 2 and 02 00 01 class 3; 04 01 03 gives 6, but 04 01 83 gives 4 because the high
// bits are tested earlier. A register of zeros gives 9.
std::uint32_t F56ErrorClass(const std::array<std::uint8_t, 3>& e) {
    const bool e2Pair = Bit(e[2], 1) && Bit(e[2], 0);
    const bool e2Single = Bit(e[2], 1) && !Bit(e[2], 0);
    const bool e2High = Bit(e[2], 7) || Bit(e[2], 6) || Bit(e[2], 4);
    if (Bit(e[0], 1) && e2Pair) return 1;
    if (Bit(e[0], 1) && e2Single) return 2;
    if (Bit(e[0], 1)) return 3;
    if (e2Pair && e2High) return 4;
    if (e2Single && e2High) return 5;
    if (Bit(e[0], 2) && Bit(e[1], 0) && e2Pair) return 6;
    if (Bit(e[0], 2) && Bit(e[1], 0) && e2Single) return 7;
    if (Bit(e[0], 0)) return 8;
    return 9;
}

F56Reply DecodeF56Reply(std::span<const std::uint8_t> data) {
    const Reader r(data);
    F56Reply reply;
    reply.positive = r.Has(0, 1) && r.At(0) == 0xE0;
    reply.command = r.At(1);
    reply.errorCodeHigh = r.At(3);
    reply.errorCodeLow = r.At(4);
    reply.versionMajor = r.At(7);
    reply.versionMinor = r.At(8);
    for (std::size_t i = 0; i < 3; ++i) reply.errorRegister[i] = r.At(9 + i);
    for (std::size_t i = 0; i < 6; ++i) reply.sensorRegister[i] = r.At(12 + i);
    reply.cassetteRegister = {r.At(18), r.At(19)};
    reply.mediaInPool = Bit(r.At(13), 7) || Bit(r.At(13), 6);
    // Clear means present, so a reply too short for byte 14 also gives true; hasSensors tells the
    // two cases apart. The cassette registers need hasCassetteRegisters for the same reason, since
    // a missing one reads as 0 and would decode as present.
    reply.trashBoxPresent = !Bit(r.At(14), 5);
    reply.hasSensors = r.Has(13, 2);
    reply.hasCassetteRegisters = r.Has(18, 2);
    for (std::size_t i = 0; i < 4; ++i) {
        reply.dispensed[i] = r.Pair(39 + 2 * i);
        reply.rejected[i] = r.Pair(47 + 2 * i);
    }
    for (std::size_t c = 0; c < 4; ++c) {
        // Each record has 4 + 14 * 2 = 32 bytes. The third cassette, c = 2, starts at 144 and has
        // its words at 148 to 175.
        const std::size_t base = 80 + 32 * c;
        reply.cassetteData[c].value = r.Long(base);
        for (std::size_t w = 0; w < 14; ++w) reply.cassetteData[c].words[w] = r.Word(base + 4 + 2 * w);
    }
    return reply;
}
