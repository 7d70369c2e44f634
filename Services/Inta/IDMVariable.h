#pragma once
// The host's variable and counter tool. The key is the variable or counter
// name; the host keeps them in its maintenance counters. Null outputs are
// never written.
#include <cstdint>
#include <string>

class IDMVariable {
public:
    virtual std::uint32_t GetVariableText(const std::string& package, const std::string& component,
                                          const std::string& key, std::string* value) = 0;
    virtual std::uint32_t GetVariable(const std::string& package, const std::string& component, const std::string& key,
                                      std::int32_t* value) = 0;
    // Not offered by the host: INTA_RESULT_NOT_IMPLEMENTED.
    virtual std::uint32_t GetVariableBool(const std::string& package, const std::string& component,
                                          const std::string& key, bool* value) = 0;
    virtual std::uint32_t SetVariableText(const std::string& package, const std::string& component,
                                          const std::string& key, const std::string& value) = 0;
    virtual std::uint32_t SetVariable(const std::string& package, const std::string& component, const std::string& key,
                                      std::int32_t value) = 0;
    // Not offered by the host: INTA_RESULT_NOT_IMPLEMENTED.
    virtual std::uint32_t SetVariableBool(const std::string& package, const std::string& component,
                                          const std::string& key, bool value) = 0;
    virtual std::uint32_t IncCounter(const std::string& package, const std::string& component,
                                     const std::string& key) = 0;
    virtual std::uint32_t DecCounter(const std::string& package, const std::string& component,
                                     const std::string& key) = 0;
    virtual std::uint32_t ResetCounter(const std::string& package, const std::string& component,
                                       const std::string& key) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDMVariable() = default;
};
