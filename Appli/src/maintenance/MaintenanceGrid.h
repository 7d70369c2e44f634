#pragma once
// A maintenance grid being filled: numbers, texts, dates and icons, at most
// the record's 1000 items; a row that does not fit whole is left out.
#include <cstdint>
#include <memory>
#include <string_view>

#include "mmi/MMIRecords.h"

class MaintenanceGrid {
public:
    static constexpr std::int32_t kCommand = 191;
    static constexpr std::size_t kTextChars = 23;
    enum ItemType : std::int32_t { kNumber = 1, kIcon = 3, kDate = 7, kText = 9 };

    explicit MaintenanceGrid(std::int32_t kind, std::int32_t command = kCommand);

    // True when `items` more items fit.
    [[nodiscard]] bool Fits(std::size_t items) const;
    void AddNumber(std::int32_t value);
    // Cut to 23 bytes, at a character boundary.
    void AddText(std::string_view text);
    void AddDate(std::int32_t seconds);
    void AddIcon(std::int32_t set, std::int32_t index);

    std::size_t Count() const { return static_cast<std::size_t>(m_record->itemCount); }
    const MMIMaintGridMsg& Record() const { return *m_record; }

private:
    MMIGridItem* Next(std::int32_t type);
    void PutWord(MMIGridItem& item, int word, std::int32_t value);

    std::unique_ptr<MMIMaintGridMsg> m_record;
};

// The grid's item `index` word `word` (0 to 7).
std::int32_t GridWord(const MMIMaintGridMsg& grid, std::size_t index, int word);
// The text of a text item.
std::string_view GridText(const MMIMaintGridMsg& grid, std::size_t index);
