#pragma once
// Sink of a peripheral's command completions, handed to ICmdExecute::Start.
// Same arguments as IAutoEvent::OnAutoEvent; the event type is 1 for success.
#include <cstdint>
#include <string>

class IReturnEvent {
public:
    virtual std::uint32_t OnReturnEvent(std::string package, std::string component, std::string key,
                                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IReturnEvent() = default;
};
