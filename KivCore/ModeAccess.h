#pragma once
// The process-wide link to the mode manager, installed by the mode manager
// once it exists; until then the steps that need it are skipped.
#include <type_traits>

#include "KivCore/ComponentIds.h"
#include "KivCore/IComponent.h"
#include "KivCore/IModeAccess.h"

// Null clears the link. The object must outlive every use.
void SetModeAccess(IModeAccess* access);
IModeAccess* GetModeAccess();

// The component registered under `id`, seen through the interface it offers;
// null while no mode manager is linked, when no such component exists, or when
// it does not offer that interface. Components name only each other's
// interfaces, so a test can put a fake behind any id.
template <class Interface>
Interface* FindComponent(EComponentId id) {
    static_assert(std::is_abstract_v<Interface>, "components reach each other through interfaces");
    IModeAccess* const mode = GetModeAccess();
    return mode ? dynamic_cast<Interface*>(mode->GetComponent(id)) : nullptr;
}
