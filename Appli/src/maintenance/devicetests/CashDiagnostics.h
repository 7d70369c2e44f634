#pragma once
// The cash devices' own diagnostics as the maintenance screens show them: the
// bank-note module's status text and its error texts, and the error codes the
// change module's command log gives next to a text.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cashdiagnostics {

// The 10-character status of the bank-note module: characters 2 and 3 (1-based)
// are its two-character error code, character 5 one hexadecimal digit.
struct BnaStatus {
    std::string text;  // 10 characters; blanks when none was read
    // The two code characters (blanks past the end of a short text).
    std::string Code() const;
    // The value of the hexadecimal digit; 0 when it is not one.
    int DigitValue() const;
};

// The code's error text from "..\Data\Parameters\BNAErrorList.ini" (the Chinese or the
// English section, "Unknown code" when the key is missing), in the narrow code page
// of that language (950 or 1252, "?" for what it lacks), after the code and ": ".
std::string BnaErrorLine(const std::string& code, bool chinese);

// For each search text in order, the error code of the first log line holding it: the
// text after the line's first "|" up to the next blank (at most 19 characters), its first
// character as written and the others in lower case; "N/A" when no line holds the text,
// or when nothing follows the "|". Nothing when the log cannot be opened.
std::optional<std::vector<std::string>> DriverLogCodes(const std::filesystem::path& log,
                                                       const std::vector<std::string>& searchTexts);

}  // namespace cashdiagnostics
