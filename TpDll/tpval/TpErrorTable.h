#pragma once
// The refusal table: texts and flags of each refusal code, rebuilt by every
// initialisation.
#include <cstdint>

#pragma pack(push, 1)
struct TpErrorEntry {
    char DisplayText[17];
    char ErrorText[33];
    char16_t PassengerText[19];
    std::uint8_t RecordOnCard;
    std::uint8_t Display;
    std::uint8_t Third;
    std::uint8_t Fifth;
    std::uint8_t Sixth;
    std::uint8_t NotSet;
    std::uint8_t Fourth;
};
#pragma pack(pop)
static_assert(sizeof(TpErrorEntry) == 95);

inline constexpr unsigned kTpErrorTableSize = 256;

void TP_BuildErrorTable();
// One row; a text longer than its field (32, 18, 16 characters) leaves it empty.
void TP_SetErrorEntry(unsigned code, const char* errorText, const char16_t* passengerText, const char* displayText,
                      std::uint8_t recordOnCard, std::uint8_t display, std::uint8_t third, std::uint8_t fourth,
                      std::uint8_t fifth, std::uint8_t sixth);
const TpErrorEntry& TP_ErrorTable(unsigned code);
// The signal outputs of a displayed refusal.
void TP_SignalRefusal();
