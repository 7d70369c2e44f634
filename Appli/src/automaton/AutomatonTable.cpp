/*
 * Writes the trace lines for the handler table's dispatch: an event's start, an event that finds
 * no handler, and a next state without an entry. The dispatch style picks wording and level, and a
 * null trace silences all three. Nothing here changes an automaton's state.
 */
#include "Appli/src/automaton/AutomatonTable.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CTrace.h"

namespace automaton_trace {

namespace {
// A null name leaves out the second bracket, an empty one keeps it: state 3 gives State[3] or
// State[3][].
std::string Fields(const char* prefix, int state, const char* name, const CKIVEvent& event) {
    const std::string stateField =
        name ? AutomatonText("State[%d][%s]", state, name) : AutomatonText("State[%d]", state);
    return AutomatonText("%s%s eSrc[%d] eUserType[%d] eStatus[%d] eType[%d]", prefix, stateField.c_str(),
                         static_cast<int>(event.GetSource()), static_cast<int>(event.GetUserType()),
                         static_cast<int>(event.GetStatus()), static_cast<int>(event.GetType()));
}
}  // namespace

void Start(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event) {
    if (trace == nullptr || style.tag == nullptr) return;
    trace->Line(CTrace::kDebug,
                Fields(AutomatonText("ForwardEvent - %s - START - ", style.tag).c_str(), state, nullptr, event));
}

void EmptyCell(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event,
               AutomatonStateNamer namer) {
    if (trace == nullptr) return;
    using Kind = AutomatonDispatchStyle::EmptyCell;
    switch (style.emptyCell) {
        case Kind::NotUnderstood:
            trace->Line(CTrace::kInfo,
                        AutomatonText("In ProcessEvent(), event not understood (state='%d', srcId='%d', evtType='%d')",
                                      state, static_cast<int>(event.GetSource()), static_cast<int>(event.GetType())));
            return;
        case Kind::FailedButServitude:
            // Servitude events without a handler are dropped silently; other sources go on to the
            // tagged line below, so a style of this kind needs a tag.
            if (event.GetSource() == SERVITUDE_COMP) return;
            break;
        case Kind::FailedUntagged:
            trace->Line(CTrace::kError, Fields("ForwardEvent - FAILED to process - ", state, nullptr, event));
            return;
    }
    const char* name = nullptr;
    if (style.namedState) {
        name = namer ? namer(state) : nullptr;
        // A missing name becomes empty text, which keeps the brackets in the line for styles that
        // show names.
        if (name == nullptr) name = "";
    }
    trace->Line(CTrace::kError, Fields(AutomatonText("ForwardEvent - %s - FAILED to process - ", style.tag).c_str(),
                                       state, name, event));
}

// The state given here is the next one, whose entry was looked up, not the current one.
void NoEntry(const AutomatonDispatchStyle& style, IAutomatonTrace* trace, int state, const CKIVEvent& event) {
    if (trace == nullptr || style.tag == nullptr) return;
    trace->Line(CTrace::kWarning,
                Fields(AutomatonText("ForwardEvent - %s - No handler - ", style.tag).c_str(), state, nullptr, event));
}

}  // namespace automaton_trace
