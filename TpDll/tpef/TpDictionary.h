#pragma once
// The card field dictionary: the current object list and block map and the
// entry states of their fields.
void TP_SelectDefaultObjectList();
void TP_SelectDefaultBlockMap();
void TP_ResetEntryStates();
void TP_ClearEntryOfField();
void TP_IndexObjectList();

#include <cstdint>
// The logical block that holds `field` in the current layout; false when the
// layout has no such field.
bool TP_FieldLogicalBlock(unsigned field, std::uint8_t& logicalBlock);
// The physical block of a logical block in the current block map.
std::uint8_t TP_PhysicalBlock(std::uint8_t logicalBlock);
