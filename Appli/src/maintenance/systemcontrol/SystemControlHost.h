#pragma once
// What the system-control units ask of the rest of the maintenance automaton.
#include <cstdint>

class ISystemControlHost {
public:
    virtual ~ISystemControlHost() = default;
    // True when the served agent holds the function's first right; a refusal is traced with `what`.
    virtual bool Granted(int function, const char* what) = 0;
    // The equipment management menu of the classic screens.
    virtual void ShowManagementMenu() = 0;
    // Hands the screen event back to the automaton through the bridge, as the agent's answer.
    virtual void PostScreenEvent(std::int16_t code) = 0;
};
