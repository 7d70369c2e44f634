#pragma once
// The fare formulas by family: FareFamilyFormulaTable holds, for families 300,
// 310 and 430, a function for each of the 21 slots (0 control, 15 list
// control, 16 sale; the others empty hooks); the record of family 255 ends it.
// The wrappers find a family's function for their slot and call it.
#include <cstdint>

inline constexpr unsigned kTpFormulaSlots = 21;
inline constexpr std::uint16_t kTpLastFamily = 255;

// A formula answers the formula result; an empty hook does nothing and answers 0.
using TpFamilyFormula = std::uint16_t (*)();

struct TpFamilyFormulas {
    std::uint16_t family;
    TpFamilyFormula slots[kTpFormulaSlots];
};

extern const TpFamilyFormulas FareFamilyFormulaTable[];

// The function of (family, slot); refusal 3 with abort when there is none.
TpFamilyFormula TP_GetFamilyFormula(std::uint16_t family, unsigned slot);

// Slot 0 of CurrentFamily: the formula result (1, refusal 3 recorded, without a family).
std::uint16_t TP_RunControlFormula(std::uint16_t product);
// Slots 15, 16 and the hooks 9, 14, 17 and 18 by fare product: 3 without a family, else 0.
std::uint16_t TP_RunListControl(std::uint16_t product);
std::uint16_t TP_RunSaleFormula(std::uint16_t product);
std::uint16_t TP_RunProductHook(unsigned slot, std::uint16_t product);
// The hooks 1, 3, 8, 10 to 13 on the current fare product: the formula result.
std::uint16_t TP_RunCurrentProductHook(unsigned slot);
// The callers of the hooks on the current fare product by ActionType: 0 resets
// the display, 2 runs slot 10, 3, 4, 5 and 21 slot 13, then the display lines are trimmed.
void TP_RunHookByActionType();
// Slot 8, and slot 1, when ActionType is 2 to 5.
void TP_RunSlot8ByActionType();
void TP_RunSlot1ByActionType();
// Slot 3, then the value that follows the sale parameters.
std::int32_t TP_RunSlot3WithValue();
