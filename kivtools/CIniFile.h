#pragma once
// Typed access to the keys of one settings file: "..\Data\Parameters\" + name
// + ".ini", or a named folder + name + ".ini". Nothing is cached: each call
// reads or writes the file. A missing file, section or key gives the default.
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CTrace;

class CIniFile {
public:
    static constexpr std::string_view kParametersFolder = "..\\Data\\Parameters\\";

    // Creates the parameters folder (and `folder` when given). An empty name
    // leaves the path empty: every read gives its default, every write fails.
    explicit CIniFile(std::string_view name, std::string_view folder = {});

    // The file's Windows path.
    const std::string& Path() const { return m_path; }

    bool GetIntKey(std::string_view section, std::string_view key, int& value, int defaultValue) const;
    // Read as an integer with default 1 or 0; true when not 0.
    bool GetBoolKey(std::string_view section, std::string_view key, bool& value, bool defaultValue) const;
    // The value (or the default) cut to capacity - 1 characters; true when it is not empty.
    bool GetKey(std::string_view section, std::string_view key, std::string& value, std::string_view defaultValue = {},
                std::size_t capacity = std::numeric_limits<std::size_t>::max()) const;
    // A block written by SetStructKey; true when it was read and holds exactly `size` bytes.
    bool GetStructKey(std::string_view section, std::string_view key, void* buffer, std::size_t size) const;
    // The whole section (a repeated key keeps its last value); true when the section has a line.
    bool GetSection(std::string_view section, std::map<std::string, std::string>& entries) const;
    // The section's pairs appended in file order; true when the section has a line.
    bool GetSectionEntries(std::string_view section, std::vector<std::pair<std::string, std::string>>& entries) const;

    bool SetKey(std::string_view section, std::string_view key, std::string_view value) const;
    bool SetIntKey(std::string_view section, std::string_view key, int value) const;
    bool SetBoolKey(std::string_view section, std::string_view key, bool value) const;
    bool SetStructKey(std::string_view section, std::string_view key, const void* buffer, std::size_t size) const;
    bool DeleteKey(std::string_view section, std::string_view key) const;

private:
    std::string m_path;
};

// Splits "A, B ,C" into trimmed items (blanks only; tabs stay). An empty text
// leaves `items` as it was; "A,,B" gives an empty middle item.
void SplitCommaList(std::string_view text, std::vector<std::string>& items);

// Traces "From .ini -> <key>=<value>" at INFO level, the echo of a setting read at start.
void TraceIniValue(CTrace& trace, std::string_view key, std::string_view value, const char* sourceFile, int line);
void TraceIniValue(CTrace& trace, std::string_view key, int value, const char* sourceFile, int line);
