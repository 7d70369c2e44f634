#pragma once
// The token-extraction section (code 42): a token container taken out of a
// hopper of the token dispenser, with what it still holds and what was dumped.
#include <cstdint>

#include "Services/maintenancereceipt/CReceiptActionBase.h"

struct TokenExtractValues {
    std::int32_t transactionNumber = 0;
    std::int32_t containerNumber = 0;  // 1 or 2
    std::int32_t containerId = 0;
    std::int32_t remaining = 0;
    std::int32_t dumped = 0;
};

class CTokenExtractAction : public CReceiptActionBase {
public:
    explicit CTokenExtractAction(const TokenExtractValues& values);
    const TokenExtractValues& Extraction() const { return m_values; }

protected:
    void GenerateLines() override;

private:
    TokenExtractValues m_values;
};
