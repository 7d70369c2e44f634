#pragma once
// The card field dictionary: the fare product, object list and block map in
// force, the entry of each field in the list and the entries' states, and the
// trace aids.
#include <cstdint>
#include <string>

inline constexpr std::uint8_t kTpNoEntry = 255;

// Unknown product (no index, index byte 255, above 511, or no option record):
// false and nothing changes.
bool TP_SelectFareProduct(std::uint16_t product);
void TP_SelectObjectList(std::uint16_t product);  // 15 bad card type, 134 no list
void TP_SelectBlockMap(std::uint16_t product);
void TP_SelectDefaultObjectList();
void TP_SelectDefaultBlockMap();
void TP_IndexObjectList();  // 1 without a list, 134 above 166 entries
void TP_ClearEntryOfField();
std::uint16_t TP_ResetEntryStates();
std::uint16_t TP_SetFieldDisplayed(std::uint8_t field);
std::uint16_t TP_ClearFieldDisplayed(std::uint8_t field);
void TP_MarkFieldModified(std::uint8_t field);
void TP_SetFieldModification(std::uint8_t field, std::int32_t kind);

// The logical block that holds `field` in the current object list; false when absent.
bool TP_FieldLogicalBlock(unsigned field, std::uint8_t& logicalBlock);
// The block a logical block is mapped to (its partner) in the current block map,
// or in the block map of (card type, version); itself when unmapped or without a map.
std::uint8_t TP_PhysicalBlock(std::uint8_t logicalBlock);
std::uint8_t TP_PhysicalBlockOf(std::int32_t cardType, unsigned version, std::uint8_t logicalBlock);

// The field name table (trace only): 167 records of 54 bytes.
#pragma pack(push, 1)
struct TpFieldName {
    std::int8_t Size;
    std::int8_t DuplicateSize;
    std::uint8_t Overlay;
    std::uint8_t Mark;
    char Name[50];
};
#pragma pack(pop)
static_assert(sizeof(TpFieldName) == 54);
const char* TP_FieldName(unsigned field);
void TP_BuildFieldNames();
const TpFieldName& TP_FieldNameRecord(unsigned field);
void TP_ClearFieldOverlayFlags();
void TP_ClearFieldMarks();
void TP_DumpFieldNameTable();
// The value of a slot in a print format, in a buffer shared by every call.
const char* TP_FormatFieldValue(unsigned format, const std::int32_t* value);
void TP_SetCurrencySuffix(const char* suffix);
// The dump line of one entry of the current object list (printed by TP_DumpObjectEntry).
std::string TP_ObjectEntryText(std::uint8_t entry);
void TP_DumpObjectEntry(std::uint8_t entry);
