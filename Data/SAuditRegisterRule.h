#pragma once
// One audit register's rule from the settings: group, counting or summing,
// description, attribute and the value to reset it to per reset reason.
#include <array>
#include <cstdint>
#include <map>

struct SAuditRegisterRule {
    static constexpr int kDefaultGroup = 2;
    static constexpr std::size_t kDescriptionLength = 128;

    std::int32_t registerNumber = 0;
    std::int32_t group = kDefaultGroup;  // 0 to 5
    std::int32_t attribute = 0;
    bool count = false;  // true: every booking adds 1
    std::array<char16_t, kDescriptionLength + 1> description{};
    std::map<std::int32_t, std::int32_t> resetValues;  // reason -> value
};

// A maintenance counter mirrored into an audit register.
struct AuditRegisterLink {
    int maintenanceCounter;
    int auditRegister;
};
