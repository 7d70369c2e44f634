#pragma once
// The fare query of the ticket-processing component, as the user-interface
// bridge and the application ask it from their own threads.
#include <cstdint>

class ITicketFares {
public:
    virtual ~ITicketFares() = default;
    // The fare of `fareProduct` from this machine's station to `destination`;
    // 0 without a loaded library, 255 where the fare tables hold none.
    virtual std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) = 0;
};
