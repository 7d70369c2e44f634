#pragma once
// One entry of a start level: which factory creates the component and how
// the mode manager starts and watches it. The instance is the mode manager's
// component list's (see KivBase/IComponentFactory.h).
#include <cstdint>
#include <string>
#include <utility>

class IComponent;

struct ComponentDescriptor {
    ComponentDescriptor() = default;
    ComponentDescriptor(std::string factoryKey, bool needsStart, bool watch)
        : key(std::move(factoryKey)), needsStartEvent(needsStart), watched(watch) {}

    std::string key;
    bool needsStartEvent = false;
    bool watched = false;
    bool toCreate = true;  // false: absent or no factory; skipped everywhere
    bool startedOk = false;
    IComponent* instance = nullptr;
    bool alive = false;
    bool startPending = false;
};
