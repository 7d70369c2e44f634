#pragma once
// What the item-delivery automaton asks of the cash peripheral: coins paid
// from the hopper board, and the board's link state.
#include <cstdint>
#include <map>

class IHopperDeliveryOperations {
public:
    virtual bool IsHopperBoardConnected() = 0;
    virtual bool DistribItemsFromFidHoppers(const std::uint32_t (&counts)[2], std::uint32_t* amount,
                                            std::map<std::uint32_t, std::uint32_t>* pieces) = 0;

protected:
    ~IHopperDeliveryOperations() = default;
};
