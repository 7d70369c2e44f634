#pragma once
// The token-dump section (code 55): tokens dumped from one or both hoppers
// of the token dispenser, from the initial quantities to what is left.
#include <array>
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct TokenDumpValues {
    std::int32_t actionReference = 0;
    std::int32_t dumpingHopper = 0;
    std::int32_t hopperNumber = 0;
    std::array<std::int32_t, 2> requested{};
    std::array<std::int32_t, 2> dumped{};
};

class CTokenDumpAction : public CReceiptActionBase {
public:
    explicit CTokenDumpAction(const TokenDumpValues& values);
    const TokenDumpValues& Values() const { return m_values; }

protected:
    void GenerateLines() override;

private:
    TokenDumpValues m_values;
};
