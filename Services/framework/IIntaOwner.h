#pragma once
// What the host objects call on the service that owns them: the INTA
// operations the driver library reaches through them, the service's trace,
// and the trace of a call that came after the stop.
#include <cstdint>
#include <string>

#include "Services/framework/IServiceAlarms.h"

class CTrace;

class IIntaOwner : public IServiceAlarms {
public:
    // Texts are the package, the component and the key (alarm, counter or variable name; for events
    // the peripheral's name inside the library). `data` is valid only during the call.
    virtual int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                                std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                std::uint32_t eventType, const void* data, std::uint32_t dataLength) = 0;
    virtual int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                                  std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                  std::uint32_t eventType, const void* data, std::uint32_t dataLength) = 0;
    virtual int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) = 0;
    virtual int IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) = 0;
    virtual int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) = 0;
    virtual int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    const std::string& value) = 0;
    virtual int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t value) = 0;
    // Outputs are never null.
    virtual int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                    std::string* value) = 0;
    virtual int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                                std::int32_t* value) = 0;
    // The service's trace; null when it has none.
    virtual CTrace* GetTrace() const = 0;
    // Trace of a host-object call that came after the stop.
    virtual void TraceDroppedCall(const char* what) = 0;
};
