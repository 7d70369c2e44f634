#pragma once
// What the user-interface bridge asks of the application and of the version manager.
#include <cstdint>

class IApplicationInfo {
public:
    virtual ~IApplicationInfo() = default;
    // The machine's device number.
    virtual int GetDeviceId() = 0;
    // The logged-on agent's id (the first field of the agent profile); 0 when none.
    virtual std::int32_t GetAgentId() { return 0; }
};

class IFareParamInfo {
public:
    virtual ~IFareParamInfo() = default;
    // The fare-parameter information of the parameters component (16 bits), 0
    // without it; always true.
    virtual bool GetFareParamInfo(int& number) = 0;
};
