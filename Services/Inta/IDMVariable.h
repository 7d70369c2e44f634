#pragma once
// The host's variable and counter tool. The key is the variable or counter
// name; the host keeps them in its maintenance counters. Null outputs are
// never written.
#include <cstdint>
#include <string>
#include <vector>

// A change of one variable by a delta.
struct VariableDelta {
    std::string key;
    std::int32_t delta = 0;
};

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
    // Last slot, so the slots before it keep their places.
    // Adds each delta to its variable (32-bit wrap) and saves them in one
    // write, so that all are changed or none; an unknown key is left out.
    virtual std::uint32_t AddVariables(const std::string& package, const std::string& component,
                                       const std::vector<VariableDelta>& deltas) = 0;

protected:
    // No destructor slot: the host objects are never deleted through the interface.
    ~IDMVariable() = default;
};
