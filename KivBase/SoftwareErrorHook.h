#pragma once
// Process-wide receiver of software errors that a component cannot recover
// from. The mode manager installs its handler; until then reports are dropped.
#include <functional>

#include "KivCore/ComponentIds.h"

using SoftwareErrorHandler = std::function<void(EComponentId component)>;

// Replaces the handler; an empty one drops later reports.
void SetSoftwareErrorHandler(SoftwareErrorHandler handler);
// Calls the handler on the caller's thread.
void SignalSoftwareError(EComponentId component);
