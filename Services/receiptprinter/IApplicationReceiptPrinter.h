#pragma once
// What the application component asks of the receipt printer service.
#include <cstdint>

class IApplicationReceiptPrinter {
public:
    virtual ~IApplicationReceiptPrinter() = default;
    // 1 the first receipt language, 2 the second, any other value the first.
    virtual void SetReceiptLanguage(std::int32_t language) = 0;
};
