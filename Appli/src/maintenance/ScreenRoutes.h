#pragma once
// A unit's screen routes: which of its handlers answers the screen events of
// which state. The unit lists them as data; the automaton registers the list.
#include <span>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/MaintenanceStep.h"

class CKIVEvent;

// What the handler is handed: the parsed event, or, on a key, the newer screen's keyed text in `typed`.
enum class ScreenInput { kParsed, kKeyedText };

// A handler takes the parsed screen event, or the bridge's event with it where it reads more of the event.
template <class Unit>
struct ScreenRoute {
    using Handler = MaintenanceStep (Unit::*)(const MMIScreenEvent& screen);
    using EventHandler = MaintenanceStep (Unit::*)(const CKIVEvent& event, const MMIScreenEvent& screen);

    constexpr ScreenRoute(EMaintenanceState routed, Handler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onScreen(handler), input(read) {}
    constexpr ScreenRoute(EMaintenanceState routed, EventHandler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onEvent(handler), input(read) {}

    EMaintenanceState state;
    Handler onScreen = nullptr;
    EventHandler onEvent = nullptr;
    ScreenInput input;
};
