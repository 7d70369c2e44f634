/*
 * Turns two settings sections into receipt layouts and hands out copies of them. Load first reads
 * the items with their print settings, then the receipts with up to three group numbers each, and
 * copies the matching items into each group. The new map is built aside and swapped in under the
 * lock, which CopyLayout also takes, so a reader gets either the old layouts or the new ones. The
 * number scanner underneath leaves a target unchanged when it finds no number, and Load relies on
 * that for its defaults.
 */
#include "Services/receiptprinter/CReceiptLayouts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace receiptconfig {

namespace {

// The cast is needed because isspace is undefined for negative values, which a plain char above
// 127 may have.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One "%d" (or "%<width>d") at `pos`; false when no digit was read.
bool ScanOne(std::string_view text, std::size_t& pos, std::size_t width, std::int32_t& value) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    // The width counts from after the blanks and includes a sign: with width 3, "  12345" yields
    // 123 and "-123" yields -12.
    const std::size_t limit = width ? std::min(text.size(), pos + width) : text.size();
    bool negative = false;
    std::size_t at = pos;
    if (at < limit && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    const std::size_t digits = at;
    long long number = 0;
    for (; at < limit && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // Stops adding digits once the number exceeds the 32-bit range, so the long long cannot
        // overflow, yet still steps over the remaining digits. "99999999999" stays at 9999999999
        // and is then clamped to 2147483647.
        if (number <= std::numeric_limits<std::int32_t>::max()) number = number * 10 + (text[at] - '0');
    }
    // A sign without digits fails too; value is left untouched.
    if (at == digits) return false;
    if (negative) number = -number;
    number = std::clamp<long long>(number, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
    value = static_cast<std::int32_t>(number);
    pos = at;
    return true;
}

}  // namespace

// Stops at the first place that does not fit and returns how many numbers were stored. "1, 2, x"
// with count 4 returns 2 and leaves the last two values alone; "1 ,2" returns 1, since the comma
// must follow the number directly.
int ScanNumbers(std::string_view text, std::int32_t* values, int count, std::size_t firstWidth) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // ", " of the format: the comma itself, then any blanks.
            if (pos >= text.size() || text[pos] != ',') return i;
            ++pos;
        }
        if (!ScanOne(text, pos, i == 0 ? firstWidth : 0, values[i])) return i;
    }
    return count;
}

}  // namespace receiptconfig

namespace {

// The items numbered group×100 to group×100 + 98 (group×100 + 99 belongs to no group).
ReceiptGroup GroupItems(const ReceiptGroup& items, std::int32_t group) {
    // Calculated in 64 bits because the product may not fit in 32: group 30000000 gives
    // 3000000000, beyond any identifier, so the group comes back empty. Group 3 covers the items
    // 300 to 398.
    const long long first = static_cast<long long>(group) * 100;
    ReceiptGroup copy;
    if (first > std::numeric_limits<std::int32_t>::max()) return copy;
    const long long lowest = std::numeric_limits<std::int32_t>::min();
    for (auto it = items.lower_bound(static_cast<std::int32_t>(std::max(first, lowest)));
         it != items.end() && it->first <= first + 98; ++it)
        copy.emplace(it->first, it->second);
    return copy;
}

}  // namespace

// A missing section does not stop the work: the other one is still read, and the stored layouts
// are replaced even when 5 is returned.
int CReceiptLayouts::Load(const CIniFile& settings, CTrace& trace, std::string_view componentName) {
    int result = 0;
    std::map<std::pair<std::int32_t, std::int32_t>, ReceiptGroup> layouts;

    ReceiptGroup items;
    std::map<std::string, std::string> entries;
    if (!settings.GetSection(kComponentSection, entries)) {
        trace.Error(
            std::string(componentName) + "CReceiptPrinter::SetReceiptConfig : Configuration of component not found ", 0,
            __FILE__, __LINE__);
        result = 5;
    } else {
        // The identifier and the numbers carry over to an entry that lacks them.
        std::int32_t identifier = 0;
        std::int32_t numbers[4] = {0, 0, 0, 0};
        for (const auto& [key, value] : entries) {
            receiptconfig::ScanNumbers(key, &identifier, 1, 3);
            receiptconfig::ScanNumbers(value, numbers, 4);
            // Only the first three characters of a key count, so keys that begin alike share one
            // item and the last in key order wins.
            ReceiptItemConfig& item = items[identifier];
            item.SetText({});
            item.SetTextKind(numbers[0]);
            item.SetAlignment(numbers[1]);
            item.SetLineAdvance(numbers[2]);
            item.SetValueFormat(numbers[3]);
        }
    }

    // Emptied so that no component entry can be taken for a receipt.
    entries.clear();
    if (!settings.GetSection(kTypeSection, entries)) {
        trace.Error(
            std::string(componentName) + "CReceiptPrinter::SetReceiptConfig : Configuration of receipt type not found ",
            0, __FILE__, __LINE__);
        result = 5;
    } else {
        std::int32_t receipt = 0;
        constexpr std::string_view kPrefix = "Receipt";
        for (const auto& [key, value] : entries) {
            // "Receipt12" selects receipt 12; a key without the prefix or a number stays with the
            // previous receipt, or 0 at the start.
            if (std::string_view(key).substr(0, kPrefix.size()) == kPrefix)
                receiptconfig::ScanNumbers(std::string_view(key).substr(kPrefix.size()), &receipt, 1);
            // Group numbers absent from the value stay -1. They are stored under that number, but
            // CopyLayout asks only for 0 to 9 and so does not pass them on.
            std::int32_t groups[3] = {-1, -1, -1};
            receiptconfig::ScanNumbers(value, groups, 3);
            for (const std::int32_t group : groups) {
                // A group without items is stored as well, so CopyLayout counts it as found.
                layouts[{receipt, group}] = GroupItems(items, group);
            }
        }
    }

    // Taken only for the exchange, so readers are not held up while the settings are parsed.
    std::lock_guard guard(m_lock);
    m_layouts = std::move(layouts);
    return result;
}

int CReceiptLayouts::CopyLayout(std::int32_t receipt, ReceiptLayout& layout) const {
    std::lock_guard guard(m_lock);
    bool copied = false;
    for (std::int32_t group = kFirstGroup; group <= kLastGroup; ++group) {
        const auto found = m_layouts.find({receipt, group});
        // A group the receipt lacks leaves the caller's entry of that number in place, so pass an
        // empty layout to get this receipt's groups alone.
        if (found == m_layouts.end()) continue;
        layout[group] = found->second;
        copied = true;
    }
    return copied ? 0 : 5;
}
