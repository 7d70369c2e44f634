#pragma once
// Where the box-history receipt takes a box's history from (the maintenance bridge).
#include <cstdint>
#include <vector>

class IBoxHistorySource {
public:
    virtual ~IBoxHistorySource() = default;
    // Fills `block` with the history of `box`.
    virtual void GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) = 0;
};
