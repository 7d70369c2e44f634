#pragma once
// A service whose variables of one move are saved in one write.
#include <string>
#include <vector>

#include "Services/Inta/IDMVariable.h"

class IIntaVariableGroup {
public:
    // The deltas applied and saved together; an unknown key is left out.
    virtual int IntaAddVariables(const std::string& package, const std::string& component,
                                 const std::vector<VariableDelta>& deltas) = 0;

protected:
    ~IIntaVariableGroup() = default;
};
