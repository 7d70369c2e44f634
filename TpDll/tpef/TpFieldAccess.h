#pragma once
// A card field's 32-bit slot of the running context, read, and written with its modified mark.
#include <cstdint>

#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpval/TpCore.h"

inline std::uint32_t TP_Field(std::uint8_t f) { return static_cast<std::uint32_t>(TP_Context()->FieldValue[f]); }
inline void TP_SetField(std::uint8_t f, std::uint32_t value) {
    TP_Context()->FieldValue[f] = static_cast<std::int32_t>(value);
    TP_MarkFieldModified(f);
}
// A u16 of the current fare product's option record (0 without one).
inline std::uint16_t TP_OptionWord(unsigned offset) {
    const std::uint8_t* option = TP_WorkArea()->ProductOptionRecord;
    return option != nullptr ? static_cast<std::uint16_t>(option[offset] | (option[offset + 1] << 8)) : 0;
}
inline std::uint8_t TP_OptionByte(unsigned offset) {
    const std::uint8_t* option = TP_WorkArea()->ProductOptionRecord;
    return option != nullptr ? option[offset] : 0;
}
