#pragma once
// A receipt printed from one of the configured layouts, its items filled by the caller.
#include <cstdint>

#include "Services/receiptprinter/CReceiptLayouts.h"

class IReceiptLayoutPrinter {
public:
    virtual ~IReceiptLayoutPrinter() = default;
    // The configured entries of that layout; 0 when it exists.
    virtual int GetReceiptLayout(std::int32_t receipt, ReceiptLayout& layout) const = 0;
    // Prints the receipt; 0 on success.
    virtual int PrintReceipt(ReceiptLayout& layout) = 0;
};
