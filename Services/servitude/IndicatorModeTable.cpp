/*
 * Turns a settings section into lists of numbers keyed by operating mode and looks them up. Load
 * parses each key as a mode and hands its value to ParseList; what does not parse is traced and
 * skipped, so one bad entry does not spoil the rest. The table has no lock of its own: callers
 * must serialise Load, Clear and Find, and keep a list found only as long as they hold that lock.
 */
#include "Services/servitude/IndicatorModeTable.h"

#include <charconv>
#include <string>
#include <utility>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A whole decimal number with an optional sign.
bool ParseDecimal(std::string_view text, std::int32_t& value) {
    text = Trim(text);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: the error covers overflow and text without digits, the end position
    // rejects trailing characters such as in "12x".
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// An item that is skipped takes no position, so the ones after it move up: "5,x,7;9," gives 5 and
// 7, with 7 at position 1. An empty item is skipped the same way.
IndicatorModeList IndicatorModeTable::ParseList(std::string_view text, CTrace& trace) {
    IndicatorModeList numbers;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ',' && c != ';') continue;
        const std::string_view item = text.substr(start, i - start);
        start = i + 1;
        std::int32_t value = 0;
        if (!ParseDecimal(item, value)) {
            trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                        "GetIndicatoModeParameters() - not a number, skipped : '%s'", std::string(item));
        } else if (numbers.size() < kPositions) {
            numbers.push_back(value);
        }
        if (c == ';') break;
    }
    return numbers;
}

bool IndicatorModeTable::Load(const CIniFile& settings, CTrace& trace) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (!settings.GetSectionEntries(kSection, entries)) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                    "GetIndicatoModeParameters() - the section was not found : %s", std::string(kSection));
        return false;
    }
    for (const auto& [key, value] : entries) {
        std::int32_t mode = 0;
        if (!ParseDecimal(key, mode)) {
            trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                        "GetIndicatoModeParameters() - mode is not a number, skipped : '%s'", key);
            continue;
        }
        // Keys are compared as numbers, so "1" and "+1" are the same mode and the later entry
        // wins.
        m_lists[mode] = ParseList(value, trace);
    }
    return true;
}

const IndicatorModeList* IndicatorModeTable::Find(int mode) const {
    const auto found = m_lists.find(mode);
    return found == m_lists.end() ? nullptr : &found->second;
}
