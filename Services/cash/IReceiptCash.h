#pragma once
// The face values the sale's records and the maintenance receipts ask of the
// cash-handling service.
#include <cstdint>

class IReceiptCash {
public:
    static constexpr std::uint32_t kCoin = 1;
    static constexpr std::uint32_t kBill = 2;
    virtual ~IReceiptCash() = default;
    // 0 with the face value in tenths of denomination `index` (0 to 15) of `kind`.
    [[nodiscard]] virtual int GetReceiptFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) = 0;
};
