#pragma once
// The handler table scheme of every automaton: handlers indexed by state,
// source component (34) and event type (9), one entry per state. A handler
// or entry that returns 77 has set the next state, whose entry then runs.
// Every look-up is bounds-checked: a state, source or type out of range is an
// empty cell, a next state out of range has no entry.
#include <array>
#include <cstdint>
#include <memory>

#include "Appli/src/automaton/ISubAutomaton.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"

class IAutomatonTrace;

// What differs between the members of the family: their tag and trace lines.
struct AutomatonDispatchStyle {
    enum class EmptyCell {
        NotUnderstood,       // level 3 "event not understood" (the application)
        FailedButServitude,  // level 1 "FAILED to process", servitude events dropped silently
        FailedUntagged,      // level 1 "FAILED to process" without the tag, every source
    };
    const char* tag;  // null: no start line and no "No handler" line
    EmptyCell emptyCell;
    bool namedState;  // the "FAILED" line prints the state's name beside its number
};

inline constexpr AutomatonDispatchStyle kApplicationDispatch{nullptr, AutomatonDispatchStyle::EmptyCell::NotUnderstood,
                                                             false};
inline constexpr AutomatonDispatchStyle kSalesDispatch{"[ S A ]", AutomatonDispatchStyle::EmptyCell::FailedButServitude,
                                                       false};
inline constexpr AutomatonDispatchStyle kMaintenanceDispatch{"[ M A ]",
                                                             AutomatonDispatchStyle::EmptyCell::FailedUntagged, false};
inline constexpr AutomatonDispatchStyle kPaymentDispatch{"[ P M ]",
                                                         AutomatonDispatchStyle::EmptyCell::FailedButServitude, true};
inline constexpr AutomatonDispatchStyle kCashPaymentDispatch{
    "[ F P ]", AutomatonDispatchStyle::EmptyCell::FailedButServitude, true};
inline constexpr AutomatonDispatchStyle kAddValueCashPaymentDispatch{
    "[ A F P ]", AutomatonDispatchStyle::EmptyCell::FailedButServitude, true};
inline constexpr AutomatonDispatchStyle kSaleDispatch{"[SOTOM]", AutomatonDispatchStyle::EmptyCell::FailedButServitude,
                                                      true};

// The current and the next state of an automaton.
struct AutomatonStates {
    std::int32_t current = 0;
    std::int32_t next = 0;
};

// The name of a state for the trace; may be null.
using AutomatonStateNamer = const char* (*)(int state);

namespace automaton_trace {
void Start(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event);
void EmptyCell(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event,
               AutomatonStateNamer namer);
void NoEntry(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event);
}  // namespace automaton_trace

template <class Owner, int States>
class CAutomatonTable {
public:
    using Handler = int (Owner::*)(const CKIVEvent&);
    using Entry = int (Owner::*)();

    CAutomatonTable() : m_cells(std::make_unique<Cells>()) { Clear(); }

    void Clear() {
        for (auto& state : *m_cells)
            for (auto& source : state) source.fill(nullptr);
        m_entries.fill(nullptr);
    }
    // One handler for every event of a source, in every state.
    void SetSource(int source, Handler handler) {
        for (int state = 0; state < States; ++state)
            for (int type = 0; type < kEventTypeCount; ++type) Set(state, source, type, handler);
    }
    // One cell in every state.
    void SetAllStates(int source, int type, Handler handler) {
        for (int state = 0; state < States; ++state) Set(state, source, type, handler);
    }
    void Set(int state, int source, int type, Handler handler) {
        if (InRange(state, source, type)) (*m_cells)[state][source][type] = handler;
    }
    void SetEntry(int state, Entry entry) {
        if (state >= 0 && state < States) m_entries[state] = entry;
    }
    Handler Cell(int state, int source, int type) const {
        return InRange(state, source, type) ? (*m_cells)[state][source][type] : nullptr;
    }
    Entry GetEntry(int state) const { return (state >= 0 && state < States) ? m_entries[state] : nullptr; }

    // Runs the event's handler and the entries it leads to; the last result.
    int Dispatch(Owner& owner, const CKIVEvent& event, AutomatonStates& states, const AutomatonDispatchStyle& style,
                 IAutomatonTrace* trace, AutomatonStateNamer namer = nullptr) const {
        automaton_trace::Start(style, trace, states.current, event);
        const Handler handler = Cell(states.current, event.GetSource(), event.GetType());
        if (handler == nullptr) {
            automaton_trace::EmptyCell(style, trace, states.current, event, namer);
            return AUTOMATON_OK;
        }
        return RunEntries(owner, (owner.*handler)(event), states, style, trace, event);
    }

    // Runs the entries while the result asks for the next state.
    int RunEntries(Owner& owner, int result, AutomatonStates& states, const AutomatonDispatchStyle& style,
                   IAutomatonTrace* trace, const CKIVEvent& event) const {
        while (result == AUTOMATON_NEXT_STATE) {
            const Entry entry = GetEntry(states.next);
            if (entry == nullptr) {
                automaton_trace::NoEntry(style, trace, states.next, event);
                break;
            }
            result = (owner.*entry)();
        }
        return result;
    }

private:
    static bool InRange(int state, int source, int type) {
        return state >= 0 && state < States && source >= 0 && source < kComponentIdCount && type >= 0 &&
               type < kEventTypeCount;
    }
    using Cells = std::array<std::array<std::array<Handler, kEventTypeCount>, kComponentIdCount>, States>;
    std::unique_ptr<Cells> m_cells;
    std::array<Entry, States> m_entries{};
};
