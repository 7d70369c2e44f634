#pragma once
// The answers of the cash service about one box: the box information of the
// log component's tags and the content of a vault.
#include <cstddef>
#include <cstdint>

#include "Data/ILogCashService.h"

static_assert(offsetof(RororoduzBoxInformation, amount) == 84);

struct RororoduzVaultContent {
    std::int32_t boxId = 0;
    std::int32_t coinType = 0;
    std::int32_t unitValue = 0;
    std::int32_t coinCount = 0;
    std::int32_t amount = 0;
};
static_assert(sizeof(RororoduzVaultContent) == 20);
