#pragma once
// The coin-dump report (code 61): the coins of the hoppers and recyclers
// before the dump, dumped and left, and what the coin box now holds.
#include <array>
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct DumpMoreValues {
    std::int32_t recycler = 0;
    std::int32_t dumpListValue = 0;
    std::int32_t counterIndex = 0;  // 700 plus the recycler
    // The coins before the dump (positions 1 to 4 printed).
    std::array<std::int32_t, 8> dumpList{};
    // The dump report's coin list, eight 32-bit counts (positions 0 to 3 printed).
    std::array<std::uint8_t, 32> report{};
};

class CDumpMoreStatus : public CReceiptActionBase {
public:
    explicit CDumpMoreStatus(const DumpMoreValues& values);
    const DumpMoreValues& Values() const { return m_values; }

protected:
    void GenerateLines() override;

private:
    DumpMoreValues m_values;
};
