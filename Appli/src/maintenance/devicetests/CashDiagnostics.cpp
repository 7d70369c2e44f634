/*
 * Reads what the cash devices say about themselves and turns it into short texts. A status text is
 * decoded by fixed character positions, an error code is looked up in an ini file and converted to
 * the screen's code page, and a driver log is scanned once per search text. Nothing is kept
 * between calls.
 */
#include "Appli/src/maintenance/devicetests/CashDiagnostics.h"

#include <cctype>
#include <fstream>

#include "kivtools/CIniFile.h"
#include "platform/CodePage.h"

namespace cashdiagnostics {

namespace {
constexpr std::size_t kErrorTextCapacity = 261;
constexpr std::size_t kCodeCapacity = 19;
constexpr unsigned kChineseCodePage = 950;
constexpr unsigned kWesternCodePage = 1252;
const std::string kNotAvailable = "N/A";

// The code of a line that holds the search text; empty when the line gives none.
std::string CodeOfLine(const std::string& line) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) return {};
    const std::size_t begin = bar + 1;
    std::size_t end = line.find(' ', begin);
    if (end == std::string::npos) end = line.size();
    // The file is read in binary, so a carriage return can remain at the end; "x|ABC1" plus that
    // return gives "Abc1". A blank right after the bar gives an empty code.
    std::string code = line.substr(begin, std::min(end - begin, kCodeCapacity));
    while (!code.empty() && (code.back() == '\r' || code.back() == '\n')) code.pop_back();
    for (std::size_t i = 1; i < code.size(); ++i)
        code[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    return code;
}
}  // namespace

std::string BnaStatus::Code() const {
    std::string code(2, ' ');
    for (std::size_t i = 0; i < 2; ++i)
        if (i + 1 < text.size() && text[i + 1] != '\0') code[i] = text[i + 1];
    return code;
}

int BnaStatus::DigitValue() const {
    if (text.size() < 5) return 0;
    const char digit = text[4];
    if (!std::isxdigit(static_cast<unsigned char>(digit))) return 0;
    // '7' gives 7 and 'b' or 'B' gives 11; the check above keeps stoi from throwing.
    return std::stoi(std::string(1, digit), nullptr, 16);
}

std::string BnaErrorLine(const std::string& code, bool chinese) {
    std::string text;
    (void)CIniFile("BNAErrorList")
        .GetKey(chinese ? "BNA_ERROR_MSG_CHINESE" : "BNA_ERROR_MSG_ENGLISH", code, text, "Unknown code",
                kErrorTextCapacity);
    return code + ": " + platform::Utf8ToCodePage(chinese ? kChineseCodePage : kWesternCodePage, text);
}

std::optional<std::vector<std::string>> DriverLogCodes(const std::filesystem::path& log,
                                                       const std::vector<std::string>& searchTexts) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(log, error)) return std::nullopt;
    std::ifstream in(log, std::ios::in | std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::vector<std::string> codes;
    for (const std::string& search : searchTexts) {
        // The previous search may have reached the end of the file, and a stream in that failed
        // state would refuse to seek.
        in.clear();
        in.seekg(0);
        codes.push_back(kNotAvailable);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(search) == std::string::npos) continue;
            const std::string code = CodeOfLine(line);
            if (!code.empty()) codes.back() = code;
            // The first matching line decides, even without a code: later matches are not tried
            // and "N/A" stays.
            break;
        }
    }
    return codes;
}

}  // namespace cashdiagnostics
