#pragma once
// The queries of the ticket-processing component that the user-interface
// bridge and the application ask from their own threads.
#include <cstdint>
#include <list>
#include <string>

// One special ticket of the fare tables, its two names as UTF-8 text.
struct SSpecialTicketName {
    std::uint16_t group = 0;
    std::uint16_t code = 0;
    std::uint16_t price = 0;
    std::string firstName;
    std::string secondName;
};

class ITicketFares {
public:
    virtual ~ITicketFares() = default;
    // The fare of `fareProduct` from this machine's station to `destination`;
    // 0 without a loaded library, 255 where the fare tables hold none.
    virtual std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) = 0;
    // The saleable token fares and the special tickets of the loaded fare
    // tables; the lists are left untouched while none are loaded.
    virtual void GetSaleableTokens(std::list<std::int32_t>& tokens) = 0;
    virtual void GetSpecialTicketList(std::list<SSpecialTicketName>& tickets) = 0;
};
