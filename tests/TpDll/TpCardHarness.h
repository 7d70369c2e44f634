#pragma once
// Plays the automaton's part for a contactless card (type 1): executes the block
// reads and the planned writes (plain, increment, decrement, copy) of the context
// against a 64 x 16-byte card image, and can tear the card after its n-th block write.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "TpDll/TpgContext.h"

namespace tptest {

class CardHarness {
public:
    using Image = std::array<std::array<std::uint8_t, kTpBlockBytes>, kTpImageBlocks>;

    // The card from hex text, 32 digits a block; blanks and line breaks are ignored, missing blocks are zero.
    explicit CardHarness(const std::string& hex) {
        for (auto& block : card_) block.fill(0);
        unsigned nibble = 0;
        for (char c : hex) {
            const int v = Digit(c);
            if (v < 0 || nibble / 2 >= kTpImageBlocks * kTpBlockBytes) continue;
            std::uint8_t& byte = card_[nibble / 32][(nibble / 2) % kTpBlockBytes];
            byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
            ++nibble;
        }
    }

    const Image& Card() const { return card_; }
    Image& Card() { return card_; }
    // The next `ExecuteWrites` stops after this many block writes (-1: never).
    void TearAfter(int writes) { tearAfter_ = writes; }
    void FailRead(int block) { failedRead_ = block; }
    // Writes to this block answer success and change nothing (-1: none).
    void IgnoreWrites(int block) { ignoredWrite_ = block; }

    // Every requested block read; returns the number read.
    unsigned ExecuteReads(TpgContext& ctx) const {
        unsigned reads = 0;
        for (unsigned b = 0; b < kTpImageBlocks; ++b) {
            BlockState& state = ctx.BlockStates[b];
            if (state.ReadRequest != 1) continue;
            state.ReadRequest = 0;
            state.ReadStatus = static_cast<int>(b) == failedRead_ ? 2 : 1;
            if (state.ReadStatus == 1) std::memcpy(ctx.ReadImage[b], card_[b].data(), kTpBlockBytes);
            ++reads;
        }
        return reads;
    }

    // The planned writes, pass 1 to 4; false when the card was torn away before they all ran.
    bool ExecuteWrites(TpgContext& ctx) {
        int done = 0;
        for (int pass = 1; pass <= 4; ++pass) {
            for (unsigned b = 0; b < kTpImageBlocks; ++b) {
                BlockState& state = ctx.BlockStates[b];
                if (state.WriteOrder != pass) continue;
                if (tearAfter_ >= 0 && done == tearAfter_) return false;
                if (static_cast<int>(b) != ignoredWrite_) Write(ctx, b);
                state.WriteOrder = 0;
                ++done;
            }
        }
        return true;
    }

    static std::uint32_t Value(const std::array<std::uint8_t, kTpBlockBytes>& block) {
        return static_cast<std::uint32_t>(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24);
    }

private:
    static int Digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A value block keeps its value three times (plain, inverted, plain) and its address byte twice.
    static void SetValue(std::array<std::uint8_t, kTpBlockBytes>& block, std::uint32_t value) {
        for (unsigned i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
            block[i] = byte;
            block[4 + i] = static_cast<std::uint8_t>(~byte);
            block[8 + i] = byte;
        }
    }

    void Write(TpgContext& ctx, unsigned b) {
        const BlockState& state = ctx.BlockStates[b];
        const std::uint8_t* slot = ctx.WriteImage[b];
        const std::uint32_t operand =
            static_cast<std::uint32_t>(slot[0] | slot[1] << 8 | slot[2] << 16 | slot[3] << 24);
        switch (state.WriteKind) {
            case 1:
                SetValue(card_[b], Value(card_[b]) + operand);
                break;
            case 2:
                SetValue(card_[b], Value(card_[b]) - operand);
                break;
            case 3:
                card_[b] = card_[state.CopySource % kTpImageBlocks];
                break;
            default:
                std::memcpy(card_[b].data(), slot, kTpBlockBytes);
                break;
        }
    }

    Image card_{};
    int tearAfter_ = -1;
    int failedRead_ = -1;
    int ignoredWrite_ = -1;
};

}  // namespace tptest
