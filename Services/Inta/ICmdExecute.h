#pragma once
// First part of every peripheral: start and stop with the host's event sinks.
// ICmdPeripheral adds its own operations after these, in this part's table.
#include <cstdint>

class IAutoEvent;
class IReturnEvent;

class ICmdExecute {
public:
    virtual ~ICmdExecute() = default;
    // Keeps the two sinks and starts the peripheral; 0 when started.
    virtual std::uint32_t Start(IReturnEvent* returnSink, IAutoEvent* autoSink) = 0;
    virtual std::uint32_t Stop() = 0;
};
