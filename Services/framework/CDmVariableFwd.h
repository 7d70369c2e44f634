/*
 * Adapter without variables of its own: its only member is the link, which decides anew for each
 * call whether it reaches the service.
 */
#pragma once
// The variable and counter tool of a driver library: calls go to the owning
// service's INTA operations and the library gets 0; the boolean variables
// are not offered.
#include "Services/Inta/IDMVariable.h"

class CIntaOwnerLink;

class CDmVariableFwd final : public IDMVariable {
public:
    explicit CDmVariableFwd(CIntaOwnerLink& owner) : m_owner(owner) {}

    // The text is input as well as output: the service sees what *value held. Null is accepted.
    std::uint32_t GetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                  std::string* value) override;
    // *value becomes 0 if the service does not set it, and stays untouched when the call is
    // dropped.
    std::uint32_t GetVariable(const std::string& package, const std::string& component, const std::string& key,
                              std::int32_t* value) override;
    // Leaves *value unchanged.
    std::uint32_t GetVariableBool(const std::string& package, const std::string& component, const std::string& key,
                                  bool* value) override;
    std::uint32_t SetVariableText(const std::string& package, const std::string& component, const std::string& key,
                                  const std::string& value) override;
    std::uint32_t SetVariable(const std::string& package, const std::string& component, const std::string& key,
                              std::int32_t value) override;
    std::uint32_t SetVariableBool(const std::string& package, const std::string& component, const std::string& key,
                                  bool value) override;
    std::uint32_t IncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t DecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    std::uint32_t ResetCounter(const std::string& package, const std::string& component,
                               const std::string& key) override;
    // Uses the service's group operation if it has one; otherwise reads and writes one variable
    // after the other, in list order.
    std::uint32_t AddVariables(const std::string& package, const std::string& component,
                               const std::vector<VariableDelta>& deltas) override;

private:
    // `what` names the operation if the link drops the call; `value` only goes into the trace.
    std::uint32_t NotImplemented(const char* what, const std::string& package, const std::string& component,
                                 const std::string& key, int value);

    // Not owned. CIntaTools declares the link before its tools, so it is built first and destroyed
    // last.
    CIntaOwnerLink& m_owner;
};
