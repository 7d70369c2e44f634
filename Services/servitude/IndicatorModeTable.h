#pragma once
// The servitude's indicator lists by operating mode, from the settings section
// "param kiv mode": each key a mode number, each value numbers followed by ","
// or ";" (a ";" ends the list, digits after the last separator are dropped).
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class CIniFile;
class CTrace;

using IndicatorModeList = std::vector<std::int32_t>;

class IndicatorModeTable {
public:
    // Positions 0 to 16 have a meaning; later numbers are not kept.
    static constexpr std::size_t kPositions = 17;
    static constexpr std::string_view kSection = "param kiv mode";

    // The numbers of one value; a number that is not decimal is skipped with a trace.
    static IndicatorModeList ParseList(std::string_view text, CTrace& trace);

    // Rereads the section: the list of every mode found replaces the old one,
    // modes no longer in the file keep theirs. False when the section is missing.
    bool Load(const CIniFile& settings, CTrace& trace);

    // Null when the mode has no list.
    const IndicatorModeList* Find(int mode) const;
    void Clear() { m_lists.clear(); }

private:
    std::map<int, IndicatorModeList> m_lists;
};
