#pragma once
// The face values of the cash service's denominations, as the sale's
// records ask for them.
#include <cstdint>

class IMoneyFacialValues {
public:
    static constexpr std::uint32_t kCoins = 1;
    static constexpr std::uint32_t kBanknotes = 2;
    virtual ~IMoneyFacialValues() = default;
    // 0 with the value of denomination `index` (0 to 15) of `kind`.
    [[nodiscard]] virtual int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) = 0;
};
