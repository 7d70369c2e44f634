#pragma once
// The system-control screens of the newer menus as the maintenance automaton
// reaches them: the first initialisation's menu and value screens, and the
// refund and payment mode settings.
#include <cstdint>
#include <vector>

class IAgentSystemScreens {
public:
    virtual ~IAgentSystemScreens() = default;
    // The menu's positions, in order; the menu map holds their functions.
    virtual int DisplayFirstInit(const std::vector<std::int32_t>& positions) = 0;
    // The current value and the keyed one (-1: none keyed yet).
    virtual int DisplayFirstInitLogicalId(std::int32_t current, std::int32_t keyed) = 0;
    virtual int DisplayFirstInitDeviceId(std::int32_t current, std::int32_t keyed) = 0;
    virtual int DisplayFirstInitUdpPort(std::int32_t current, std::int32_t keyed) = 0;
    // Refund mode 1 to 4, payment mode 1 to 3.
    virtual int DisplayRefundModeSetting(int mode) = 0;
    virtual int DisplayPaymentModeSetting(int mode) = 0;
};
