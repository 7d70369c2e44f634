#pragma once
// The coin-dump section (code 61): what a recycler of the coin module moved
// into the box. Its lines come with the receipt layouts of the coin dumps;
// until then it carries its values only.
#include <array>
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct DumpMoreValues {
    std::int32_t recycler = 0;
    std::int32_t dumpListValue = 0;
    std::int32_t counterIndex = 0;  // 700 plus the recycler
    std::array<std::int32_t, 8> dumpList{};
    std::array<std::uint8_t, 32> report{};
};

class CDumpMoreStatus : public CReceiptActionBase {
public:
    explicit CDumpMoreStatus(const DumpMoreValues& values);
    const DumpMoreValues& Values() const { return m_values; }

protected:
    void GenerateLines() override {}

private:
    DumpMoreValues m_values;
};
