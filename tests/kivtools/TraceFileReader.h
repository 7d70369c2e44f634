#pragma once
// Reads trace files back for the tests: UTF-16LE with a byte-order mark.
#include "platform/Utf16.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tracetest {

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text after the byte-order mark, as UTF-8; empty when the file has no BOM.
inline std::string ReadTraceText(const std::filesystem::path& file) {
    const std::string bytes = ReadBytes(file);
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return {};
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return platform::ToUtf8(wide);
}

// The complete lines after the header (which ends with its second rule of '='), without their "\n".
inline std::vector<std::string> TraceLines(const std::string& text) {
    const std::string rule = std::string(86, '=') + "\n";
    std::size_t pos = text.find(rule);
    if (pos != std::string::npos) pos = text.find(rule, pos + rule.size());
    std::vector<std::string> lines;
    if (pos == std::string::npos) return lines;
    pos += rule.size();
    for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

}  // namespace tracetest
