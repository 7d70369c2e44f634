#pragma once
// The part of the central proxy's location record that the parameters
// component fills; the central proxy keeps the rest.
#include <cstdint>

struct SLocationInfos {
    std::int32_t serviceProviderId = 0;
    std::int32_t flag = 0;
};
