#pragma once
// The token-insertion section (code 41): a token container put into a hopper
// of the token dispenser, the quantity introduced and the tokens now in both
// containers.
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct TokenInsertValues {
    std::int32_t actionReference = 0;
    std::int32_t hopperNumber = 0;  // 1 or 2
    std::int32_t containerId = 0;
    std::int32_t dispenserCounter = 0;
    std::int32_t quantity = 0;
    std::int32_t hopperCounter = 0;  // counter 140 or 141
};

class CTokenInsertAction : public CReceiptActionBase {
public:
    explicit CTokenInsertAction(const TokenInsertValues& values);
    const TokenInsertValues& Values() const { return m_values; }

protected:
    void GenerateLines() override;

private:
    TokenInsertValues m_values;
};
