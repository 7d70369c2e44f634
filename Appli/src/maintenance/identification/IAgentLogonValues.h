#pragma once
// What the agent's log-on asks of the application: the identification's
// settings and the degraded profile.
#include <cstdint>

class IAgentLogonValues {
public:
    virtual ~IAgentLogonValues() = default;
    virtual int GetSpsLogonFailedValue() const = 0;
    virtual int GetPinEntryRetries() const = 0;
    virtual std::int32_t GetPinEntryTimeout() const = 0;
    virtual int GetDegradedIdentificationRetries() const = 0;
    virtual int GetDegradedIdentificationTimeout() const = 0;
    // 2 the agent's profile is loaded, 3 refused.
    virtual int PrepareAgentIdentificationDEG(int agentId, int agentType, int agentTypeCode,
                                              int passwordCheckValue) = 0;
};
