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

// A handler's answer where the state gives the automaton a result of its own (a refusal, a device's
// error code) when it stays.
struct [[nodiscard]] ScreenAnswer {
    MaintenanceStep step;
    int result = 0;
};

// A handler takes the parsed screen event, or the bridge's event with it where it reads more of the event;
// it returns its step, or its answer.
template <class Unit>
struct ScreenRoute {
    using Handler = MaintenanceStep (Unit::*)(const MMIScreenEvent& screen);
    using EventHandler = MaintenanceStep (Unit::*)(const CKIVEvent& event, const MMIScreenEvent& screen);
    using AnswerHandler = ScreenAnswer (Unit::*)(const MMIScreenEvent& screen);
    using EventAnswerHandler = ScreenAnswer (Unit::*)(const CKIVEvent& event, const MMIScreenEvent& screen);

    constexpr ScreenRoute(EMaintenanceState routed, Handler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onScreen(handler), input(read) {}
    constexpr ScreenRoute(EMaintenanceState routed, EventHandler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onEvent(handler), input(read) {}
    constexpr ScreenRoute(EMaintenanceState routed, AnswerHandler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onAnswer(handler), input(read) {}
    constexpr ScreenRoute(EMaintenanceState routed, EventAnswerHandler handler, ScreenInput read = ScreenInput::kParsed)
        : state(routed), onEventAnswer(handler), input(read) {}

    EMaintenanceState state;
    Handler onScreen = nullptr;
    EventHandler onEvent = nullptr;
    AnswerHandler onAnswer = nullptr;
    EventAnswerHandler onEventAnswer = nullptr;
    ScreenInput input;
};
