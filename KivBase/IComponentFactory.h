#pragma once
// Creates the component of one kind for a component identifier.
#include <cstdint>

class IComponent;

class IComponentFactory {
public:
    // The new or shared component, or null when this factory makes nothing
    // for the identifier (an EComponentId passed as 32 bits).
    virtual IComponent* Create(std::int32_t componentId) = 0;
    virtual ~IComponentFactory() = default;
};
