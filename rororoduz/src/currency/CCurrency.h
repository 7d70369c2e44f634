#pragma once
// The money the machine knows, read from the host configuration at start:
// note values, coin values and coin weights by type index 0 to 15 (0 = type
// not configured), and the bounds of the change it may give.
#include <cstdint>
#include <string>
#include <vector>

class IDMConfig;
class IDMLog;

class CCurrency {
public:
    static constexpr int kTypeCount = 16;

    // Each list holds exactly kTypeCount entries afterwards, whatever was found.
    // 0, or 0x80002001 when a required key is missing or the refund minimum is
    // neither a coin nor a note value; every key is read in any case.
    std::uint32_t LoadConfig(IDMConfig* config, IDMLog* log, bool trace, std::string packageName,
                             std::string componentName);

    bool IsKnownValue(std::int32_t value) const;
    bool FindValue(std::int32_t value, bool searchCoins, bool searchNotes) const;
    // Position of the first note of that value, or -1.
    std::int32_t IndexOfBill(std::int32_t value) const;

    std::vector<std::int32_t> m_Bills;
    std::vector<std::int32_t> m_Coins;
    std::vector<std::int32_t> m_Weights;
    std::int32_t m_nCoinsExp = 2;
    std::int32_t m_nRefundMin = 0;
    std::int32_t m_nRefundMax = 0;
};
