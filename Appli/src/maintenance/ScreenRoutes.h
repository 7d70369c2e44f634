#pragma once
// A unit's screen routes: which of its handlers answers the screen events of
// which state. The unit lists them as data; the automaton registers the list.
#include <span>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/MaintenanceStep.h"

// What the handler is handed: the parsed event, or, on a key, the newer screen's keyed text in `typed`.
enum class ScreenInput { kParsed, kKeyedText };

template <class Unit>
struct ScreenRoute {
    EMaintenanceState state;
    MaintenanceStep (Unit::*handler)(const MMIScreenEvent& screen);
    ScreenInput input = ScreenInput::kParsed;
};
