#pragma once
// The bill dispenser driver's box and download events.
#include <cstdint>

enum EBNDispenserEvent : std::uint32_t {
    E_BND_EVENT_INSERTION_HOPPER0 = 0,
    E_BND_EVENT_INSERTION_HOPPER1 = 1,
    E_BND_EVENT_EXTRACTION_HOPPER0 = 2,
    E_BND_EVENT_EXTRACTION_HOPPER1 = 3,
    E_BND_EVENT_INSERTION_TRASHBOX = 4,
    E_BND_EVENT_EXTRACTION_TRASHBOX = 5,
    E_BND_EVENT_FIRMWARE_DOWNLAOD = 6,
};

class IBNDispenserResp {
public:
    // Called on the driver's reader thread (box events) or download thread (progress);
    // the handler may read the driver but sends it no command.
    virtual void OnBNDispenserResp(EBNDispenserEvent event) = 0;

protected:
    ~IBNDispenserResp() = default;
};
