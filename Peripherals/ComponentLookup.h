#pragma once
// How these components find another component by identifier. The mode manager
// installs its CMode::GetComponent here; until then every lookup gives null.
#include <cstdint>
#include <functional>

class IComponent;

using ComponentLookupFunction = std::function<IComponent*(std::uint16_t componentId)>;

// Replaces the lookup; an empty one makes every lookup give null.
void SetComponentLookup(ComponentLookupFunction lookup);
IComponent* LookupComponent(std::uint16_t componentId);
