#include "TpDll/tpef/TpDictionary.h"

#include <cstring>

#include "TpDll/tpval/TpCore.h"

// The layouts come with the built-in tables; until then no object list is current.
void TP_SelectDefaultObjectList() {
    if (MediaWorkArea* area = TP_WorkArea()) area->ObjectList = nullptr;
}

void TP_SelectDefaultBlockMap() {}

void TP_ResetEntryStates() {
    if (MediaWorkArea* area = TP_WorkArea()) std::memset(area->EntryState, 0, sizeof area->EntryState);
}

void TP_ClearEntryOfField() {
    if (MediaWorkArea* area = TP_WorkArea()) std::memset(area->EntryOfField, 0xFF, sizeof area->EntryOfField);
}

void TP_IndexObjectList() {}

bool TP_FieldLogicalBlock(unsigned, std::uint8_t&) { return false; }

std::uint8_t TP_PhysicalBlock(std::uint8_t logicalBlock) { return logicalBlock; }
