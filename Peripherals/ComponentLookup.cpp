/*
 * Keeps one process-wide lookup function behind a mutex, so that installing and querying it can
 * happen on different threads.
 */
#include "Peripherals/ComponentLookup.h"

#include <mutex>

namespace {

std::mutex& LookupMutex() {
    static std::mutex mutex;
    return mutex;
}

ComponentLookupFunction& Lookup() {
    static ComponentLookupFunction lookup;
    return lookup;
}

}  // namespace

void SetComponentLookup(ComponentLookupFunction lookup) {
    std::lock_guard guard(LookupMutex());
    Lookup() = std::move(lookup);
}

IComponent* LookupComponent(std::uint16_t componentId) {
    // The copy is called after the mutex is released, so a lookup may itself call these functions
    // without deadlock.
    ComponentLookupFunction lookup;
    {
        std::lock_guard guard(LookupMutex());
        lookup = Lookup();
    }
    return lookup ? lookup(componentId) : nullptr;
}
