/*
 * Builds a maintenance grid record item by item and reads single words or texts back from one. The
 * Add methods take their item from Next, which gives null once the record is full, so an addition
 * that does not fit is dropped silently.
 */
#include "Appli/src/maintenance/MaintenanceGrid.h"

#include <cstring>

MaintenanceGrid::MaintenanceGrid(std::int32_t kind, std::int32_t command)
    : m_record(std::make_unique<MMIMaintGridMsg>()) {
    m_record->command = command;
    m_record->field4 = kind;
}

// Ask for a whole row before adding its first item: with 998 of 1000 items used, 2 more fit and 3
// do not.
bool MaintenanceGrid::Fits(std::size_t items) const { return Count() + items <= MMIMaintGridMsg::kItems; }

MMIGridItem* MaintenanceGrid::Next(std::int32_t type) {
    if (!Fits(1)) return nullptr;
    MMIGridItem& item = m_record->items[Count()];
    // The Add methods write only part of an item, so it must not keep earlier contents.
    item = MMIGridItem{};
    item.type = type;
    ++m_record->itemCount;
    return &item;
}

void MaintenanceGrid::PutWord(MMIGridItem& item, int word, std::int32_t value) {
    // Words 0 and 1 are the type and field4, so the value starts at word 2: word 3 lands at byte
    // 4.
    std::memcpy(item.value.data() + 4 * (word - 2), &value, sizeof value);
}

void MaintenanceGrid::AddNumber(std::int32_t value) {
    if (MMIGridItem* item = Next(kNumber)) PutWord(*item, 2, value);
}

void MaintenanceGrid::AddText(std::string_view text) {
    MMIGridItem* item = Next(kText);
    if (item == nullptr) return;
    // The loop below tests the first byte left out. With 24 bytes ending in a two-byte character,
    // byte 23 is a continuation byte, so the cut moves back from 23 to 22 and drops that character
    // whole.
    std::size_t length = std::min(text.size(), kTextChars);
    // Never inside a character of several bytes.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) --length;
    text = text.substr(0, length);
    std::memcpy(item->value.data(), text.data(), text.size());
}

void MaintenanceGrid::AddDate(std::int32_t seconds) {
    MMIGridItem* item = Next(kDate);
    if (item == nullptr) return;
    PutWord(*item, 3, seconds);
    PutWord(*item, 7, 2);
}

void MaintenanceGrid::AddIcon(std::int32_t set, std::int32_t index) {
    MMIGridItem* item = Next(kIcon);
    if (item == nullptr) return;
    PutWord(*item, 2, 1);
    PutWord(*item, 3, set);
    PutWord(*item, 4, index);
}

std::int32_t GridWord(const MMIMaintGridMsg& grid, std::size_t index, int word) {
    const MMIGridItem& item = grid.items.at(index);
    if (word == 0) return item.type;
    if (word == 1) return item.field4;
    std::int32_t value = 0;
    std::memcpy(&value, item.value.data() + 4 * (word - 2), sizeof value);
    return value;
}

std::string_view GridText(const MMIMaintGridMsg& grid, std::size_t index) {
    const MMIGridItem& item = grid.items.at(index);
    const char* text = reinterpret_cast<const char*>(item.value.data());
    // The view points into the grid and must not outlive it.
    return std::string_view(text, strnlen(text, item.value.size()));
}
