#pragma once
// The receipt printer's test page as the agent's test menu prints it.
#include <cstdint>

#include "Services/receiptprinter/CReceiptLayouts.h"

class IReceiptPrinterTest {
public:
    virtual ~IReceiptPrinterTest() = default;
    // The configured entries of that layout; 0 when it exists.
    virtual int GetReceiptLayout(std::int32_t receipt, ReceiptLayout& layout) const = 0;
    // Prints the test page; 0 on success.
    virtual int PrintTestReceipt(ReceiptLayout& layout) = 0;
};
