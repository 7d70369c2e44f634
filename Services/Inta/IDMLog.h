#pragma once
// The host's log tool: one line in the owning service's trace, at its most
// detailed level. Calls are serialised by the host.
#include <cstdint>
#include <string>

class IDMLog {
public:
    // `key` is as a rule the driver function's name; `line` and `value` may be null.
    virtual std::uint32_t Log(const std::string& package, const std::string& component, const std::string& key,
                              const std::string& text, const std::string& sourceFile, const std::int32_t* line,
                              const std::int32_t* value) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDMLog() = default;
};
