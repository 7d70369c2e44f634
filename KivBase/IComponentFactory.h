#pragma once
// Creates the component of one kind for a component identifier.
//
// Ownership: the mode manager owns every component a factory creates. It
// keeps them, in their order of creation, for the whole run; at the end the
// levels are stopped, every component is unsubscribed, and the components are
// destroyed in the reverse order of their creation. A factory keeps nothing
// it creates. A shared component, a process-wide single instance (the
// dispatcher, the security agent), is handed out as SharedComponent: the
// mode manager uses it like the others but never destroys it.
#include <cstdint>
#include <memory>
#include <utility>

#include "KivCore/IComponent.h"

// Shuts an owned component down and deletes it; leaves a shared one alone.
struct ComponentDeleter {
    bool owned = true;
    void operator()(IComponent* component) const {
        if (!owned) return;
        component->Shutdown();
        delete component;
    }
};
using ComponentPtr = std::unique_ptr<IComponent, ComponentDeleter>;

template <class T>
ComponentPtr OwnedComponent(std::unique_ptr<T> component) {
    return ComponentPtr(component.release(), ComponentDeleter{true});
}
inline ComponentPtr SharedComponent(IComponent& component) { return ComponentPtr(&component, ComponentDeleter{false}); }

// A component held by its own type outside a mode manager (tests, tools), shut down before it is
// deleted as the owner does it.
template <class T>
using OwnedPtr = std::unique_ptr<T, ComponentDeleter>;
template <class T, class... Args>
OwnedPtr<T> MakeOwned(Args&&... args) {
    return OwnedPtr<T>(new T(std::forward<Args>(args)...));
}

class IComponentFactory {
public:
    // The new or shared component, or null when this factory makes nothing
    // for the identifier (an EComponentId passed as 32 bits).
    virtual ComponentPtr Create(std::int32_t componentId) = 0;
    virtual ~IComponentFactory() = default;
};
