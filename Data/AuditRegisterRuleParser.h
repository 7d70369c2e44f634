#pragma once
// Reading the audit-register rules of the settings: "AR<number>" keys whose
// values are "group, c|s, description, attribute[, reason, value]...".
#include <string>
#include <string_view>
#include <vector>

#include "Data/SAuditRegisterRule.h"

enum class ERuleParse { Ok, KeyTooShort, Incomplete };

// Splits at every "," and trims spaces at both ends; each field is cut to 254 characters.
std::vector<std::string> SplitRule(std::string_view value);

// A signed decimal number read from the start of the text; 0 without leading
// digits, clamped to 32 bits.
std::int32_t RuleInteger(std::string_view text);

// Fills `rule` (starting from a default rule) from one settings entry.
ERuleParse ParseAuditRegisterRule(std::string_view key, std::string_view value, SAuditRegisterRule& rule);
