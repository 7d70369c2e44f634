/*
 * Turns one settings entry into an audit-register rule: the key supplies the register number, the
 * value is split at commas and its fields are converted by position. The helpers have no failure
 * result, so a short key and a value with fewer than four fields are the only refusals; other odd
 * input ends as a default or 0.
 */
#include "Data/AuditRegisterRuleParser.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/Utf16.h"

namespace {

constexpr std::size_t kMaxFieldLength = 254;
constexpr std::size_t kMinFields = 4;

// Strips the space character only, so a tab stays in the field.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> SplitRule(std::string_view value) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(',', start);
        const auto field =
            Trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        fields.emplace_back(field.substr(0, kMaxFieldLength));
        // The last field is stored before the loop ends: an empty value gives one empty field, and
        // "a,b," gives three.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::int32_t RuleInteger(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    std::int64_t number = 0;
    // One above the largest positive value, so that -2147483648 can still be reached. Capping at
    // each digit keeps the 64-bit product from overflowing, however long the number is.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        number = std::min(number * 10 + (text[pos] - '0'), kLimit);
    }
    if (negative) number = -number;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(number, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

ERuleParse ParseAuditRegisterRule(std::string_view key, std::string_view value, SAuditRegisterRule& rule) {
    rule = SAuditRegisterRule{};
    if (key.size() < 4) return ERuleParse::KeyTooShort;
    // The digits start at index 2: "AR12" gives 12, while "AR1" was already refused as too short.
    rule.registerNumber = RuleInteger(key.substr(2));

    const std::vector<std::string> fields = SplitRule(value);
    if (fields.size() < kMinFields) return ERuleParse::Incomplete;

    const std::int32_t group = RuleInteger(fields[0]);
    // Groups 1 to 6 are stored as 0 to 5; another number leaves the default.
    if (group >= 1 && group <= 6) rule.group = group - 1;
    rule.count = !fields[1].empty() && (fields[1][0] == 'c' || fields[1][0] == 'C');
    const std::u16string description = platform::ToUtf16(fields[2]);
    std::copy_n(description.begin(), std::min(description.size(), SAuditRegisterRule::kDescriptionLength),
                rule.description.begin());
    rule.attribute = RuleInteger(fields[3]);
    // A reason without a value at the end is skipped; a repeated reason keeps its last value.
    for (std::size_t i = kMinFields; i + 1 < fields.size(); i += 2) {
        rule.resetValues[RuleInteger(fields[i])] = RuleInteger(fields[i + 1]);
    }
    return ERuleParse::Ok;
}
