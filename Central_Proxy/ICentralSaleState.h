#pragma once
// What the central proxy asks of the application (APPLICATION_COMP) before it
// hands on a telecommand that must not interrupt a sale.
#include <cstdint>

class ICentralSaleState {
public:
    virtual ~ICentralSaleState() = default;
    virtual bool IsSaleInProgress() = 0;
    // How long a held telecommand waits before the sale is asked about again.
    virtual std::uint32_t GetHeldEventDelay() { return 1000; }
};
