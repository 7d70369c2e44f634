#pragma once
// A transaction log file read by its layout, not by the program's coding: a 16-byte header of four
// big-endian words (the last counts the records), then the records, each a run of 4-byte big-endian
// words: data type (1), record number, date, the four equipment bytes, the station byte, the
// transaction type, then the body's fields in order, one word each. The file ends with a word of 0
// and its 16-byte signature.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The fields of a token record (transaction type 20) that a sale fills.
struct TokenRecord {
    std::uint32_t serialHigh = 0, serialLow = 0, product = 0, finalPrice = 0, totalPrice = 0, paid = 0, change = 0,
                  station = 0, issued = 0;
};

namespace transactionfile {
constexpr std::size_t kFirst = 4;  // the first record's word, after the header
constexpr std::size_t kHead = 9;   // data type to transaction type

// Word `index` of the file.
inline std::optional<std::uint32_t> Word(const std::string& file, std::size_t index) {
    const std::size_t at = index * 4;
    if (at + 4 > file.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(file[at + i]);
    return value;
}
}  // namespace transactionfile

// The file's first record when it is a token record.
inline std::optional<TokenRecord> FirstTokenRecord(const std::string& file) {
    using namespace transactionfile;
    const auto word = [&](std::size_t index) { return Word(file, index); };
    constexpr std::size_t kTokenFields = 20;
    if (word(3).value_or(0) == 0 || word(kFirst) != 1u || word(kFirst + kHead - 1) != 20u ||
        !word(kFirst + kHead + kTokenFields - 1))
        return std::nullopt;
    const auto field = [&](std::size_t n) { return *word(kFirst + kHead + n); };
    return TokenRecord{field(0), field(1), field(5), field(10), field(11), field(12), field(14), field(16), field(19)};
}

// The 497 bytes of the file's first record when it is an add-value report of `type` (40 or 42):
// its body, one byte a word.
inline std::optional<std::vector<std::uint8_t>> FirstAddValueRecord(const std::string& file, std::uint32_t type) {
    using namespace transactionfile;
    constexpr std::size_t kReportBytes = 497;
    if (Word(file, 3).value_or(0) == 0 || Word(file, kFirst) != 1u || Word(file, kFirst + kHead - 1) != type)
        return std::nullopt;
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < kReportBytes; ++i) {
        const std::optional<std::uint32_t> byte = Word(file, kFirst + kHead + i);
        if (!byte || *byte > 0xFF) return std::nullopt;
        body.push_back(static_cast<std::uint8_t>(*byte));
    }
    return body;
}

}  // namespace testsupport
