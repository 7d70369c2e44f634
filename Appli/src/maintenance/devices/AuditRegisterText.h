#pragma once
// How the agent's screens write an audit register's value: amounts in tenths
// with their one decimal (the sign kept once, -5 as "-0.5"), the others whole.
#include <cstdint>
#include <string>

// The display ids (register attributes) whose values are amounts in tenths.
bool IsTenths(std::int32_t displayId);
std::string TenthsText(std::int64_t amount);
// The value as the register's display id wants it.
std::string AuditRegisterText(std::int32_t displayId, std::int64_t value);
