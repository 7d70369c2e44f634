/*
 * Converts tag content between field order and reader layout with one index table, used forwards
 * in one direction and backwards in the other. Both functions trace the field-order side.
 */
#include "rororoduz/src/tagcontrol/TagDataLayout.h"

#include "platform/Format.h"
#include "rororoduz/src/CDebugTracelog.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned first, so that a value of 0x80 or more is not shifted
    // into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void TraceFields(CDebugTracelog* trace, const char* title, const std::uint8_t* fields, int line) {
    if (!trace) return;
    trace->Write(platform::Format("%s - stTagDataULMO:\n\rHopperId: %ld\n\rDeviceID: %02X %02X %02X\n\rTime: "
                                  "%ud\n\rAmount:%ud ",
                                  title, static_cast<std::int32_t>(Le32(fields)), fields[4], fields[5], fields[6],
                                  Le32(fields + 8), Le32(fields + 12)),
                 __FILE__, line);
}

// Layout byte i comes from field byte kFromField[i] (-1: not written).
constexpr int kFromField[kTagContentSize] = {0, 1, 2, 3, 11, 6, 5, 4, 15, 8, 9, 10, -1, 12, 13, 14};

}  // namespace

// Source and destination must be separate buffers, since bytes are moved one by one: field byte 11
// goes to layout byte 4.
void SwapTagDataULMOtoIO8(const std::uint8_t* source, std::uint8_t* destination, CDebugTracelog* trace) {
    TraceFields(trace, "SwapTagDataULMOtoIO8", source, __LINE__);
    for (int i = 0; i < kTagContentSize; ++i)
        if (kFromField[i] >= 0) destination[i] = source[kFromField[i]];
}

void SwapTagDataIO8toULMO(const std::uint8_t* source, std::uint8_t* destination, CDebugTracelog* trace) {
    for (int i = 0; i < kTagContentSize; ++i)
        if (kFromField[i] >= 0) destination[kFromField[i]] = source[i];
    // Traced after the loop, because the fields are complete only then.
    TraceFields(trace, "SwapTagDataIO8toULMO", destination, __LINE__);
}
