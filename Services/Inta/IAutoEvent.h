#pragma once
// Sink of a peripheral's unsolicited events, handed to ICmdExecute::Start.
// Called on the driver library's own threads. The three texts are copies;
// `data` is valid only during the call.
#include <cstdint>
#include <string>

class IAutoEvent {
public:
    // package, component and key (the peripheral's name inside the library);
    // the XFS command code, a reserved value (0), the raising peripheral's
    // ECmdType, the event type, the data block. The host answers 0.
    virtual std::uint32_t OnAutoEvent(std::string package, std::string component, std::string key,
                                      std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                                      std::uint32_t eventType, const void* data, std::uint32_t dataLength) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IAutoEvent() = default;
};
