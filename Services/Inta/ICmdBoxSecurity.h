#pragma once
// Doors and intrusion of the cash boxes (ECMDTYPE_BOXSECURITY), after the
// indicator operations of its base.
#include <cstdint>

#include "Services/Inta/ICmdIndicator.h"

class ICmdBoxSecurity : public ICmdIndicator {
public:
    // 1001 and 1002 for door 0; INTA_RESULT_INSTANCE_EXISTS for another door.
    virtual std::uint32_t AcceptOpenning(std::uint32_t door) = 0;
    virtual std::uint32_t DenyOpenning(std::uint32_t door) = 0;
    // 1003, then event 1805 with the 100-byte doors status.
    virtual std::uint32_t GetDoorsStatus() = 0;
    // The doors' maintenance mode; 1004.
    virtual std::uint32_t SetMaintenanceMode(bool on) = 0;
    // Event 1806 with one byte, the maintenance mode.
    virtual std::uint32_t SendIntrusionState() = 0;
    virtual std::uint32_t SwitchScreen(std::uint32_t value) = 0;
    virtual std::uint32_t StartCountIntrusion() { return 0; }
};
