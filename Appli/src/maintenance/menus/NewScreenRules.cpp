/*
 * Answers screen events for a range of maintenance states from per-state facts looked up in
 * newscreens, so that a few handlers serve many states. A route table, built on first use, ties a
 * state to its handler, and the handler returns a MaintenanceStep that either stays or names the
 * next state. Apart from the screens that any event leaves, the handlers write the state's trace
 * line where it applies, pass an escape to Escape and read the keyed text on a key. The object
 * keeps nothing between events but its ports, and each port may be null and is tested before use.
 */
#include "Appli/src/maintenance/menus/NewScreenRules.h"

#include <iterator>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/devices/DeviceSession.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// The modules that must be in their place before the agent leaves: component and alarm.
struct ModuleAlarm {
    std::int16_t component;
    std::int16_t alarm;
};
// The row order matters: ModulesNotInPosition fills flag i from row i, so moving a row moves the
// flag its reader sees. The first row, alarm 53, gives flags[0] and the last, alarm 116, gives
// flags[13].
constexpr ModuleAlarm kModuleAlarms[] = {
    {CST_DISPENSER_COMP, 53}, {RORORODUZ_COMP, 113}, {RORORODUZ_COMP, 114}, {RORORODUZ_COMP, 115},
    {RORORODUZ_COMP, 63},     {RORORODUZ_COMP, 62},  {RORORODUZ_COMP, 66},  {RORORODUZ_COMP, 86},
    {RORORODUZ_COMP, 123},    {RORORODUZ_COMP, 64},  {RORORODUZ_COMP, 65},  {CST_DISPENSER_COMP, 50},
    {CST_DISPENSER_COMP, 51}, {RORORODUZ_COMP, 116},
};
// Ties the table to the array of 14 flags, whose size bounds the loop in ModulesNotInPosition. A
// shorter table would be read past its end and a longer one would have rows left out.
static_assert(std::size(kModuleAlarms) == 14);

// For these two states OnDeviceStatusScreen writes no state line and ignores keys, so an escape is
// all it acts on.
bool IsPowerSupplyScreen(int state) {
    return state == STATE_MAINTENANCE_NEWMMI_UPS_STATUS || state == STATE_MAINTENANCE_NEWMMI_UPS_INFO;
}

}  // namespace

std::span<const ScreenRoute<NewScreenRules>> NewScreenRules::ScreenRoutes() {
    // The later route of a state takes its place: the newer screens' rules come after the check's.
    static const std::vector<ScreenRoute<NewScreenRules>> kRoutes = [] {
        std::vector<ScreenRoute<NewScreenRules>> routes = {
            {STATE_MAINTENANCE_CHECK_NOT_IN_POSITION, &NewScreenRules::OnCheckNotInPositionScreen}};
        // A state numbered in this range gets its route from its newscreens facts alone; one
        // numbered below it has to be listed by hand above.
        for (int state = STATE_MAINTENANCE_NEWMMI_TEST_DIO; state < kMaintenanceStateCount; ++state) {
            const auto routed = static_cast<EMaintenanceState>(state);
            if (newscreens::IsManagerMenu(state)) continue;
            // The first match wins, so the loop gives a state at most one route, and a state that
            // matches nothing gets none. A status screen whose escape also waits for a command
            // lands here, and Escape still applies the wait.
            if (newscreens::IsDeviceStatusScreen(state))
                routes.push_back({routed, &NewScreenRules::OnDeviceStatusScreen});
            else if (newscreens::LeaveOnAnyEvent(state).next != newscreens::kNone)
                routes.push_back({routed, &NewScreenRules::OnLeaveOnAnyEvent});
            else if (newscreens::EscapeWaitsForCommand(state))
                routes.push_back({routed, &NewScreenRules::OnCommandScreen});
        }
        return routes;
    }();
    return kRoutes;
}

void NewScreenRules::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void NewScreenRules::StateLine(int state) const {
    if (!newscreens::WritesStateLine(state)) return;
    const char* const name = MaintenanceStateName(state);
    // A state without a name is written with an empty one, since a null pointer must not reach %s.
    Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - %s MMI event - %d", name != nullptr ? name : "", state));
}

// The buffer size and the form of the trace both depend on the state. Callers that drop the
// returned text still get the trace line.
std::string NewScreenRules::KeyedText(const CKIVEvent& event, int state) const {
    const std::string text = ReadKeyedText(event, newscreens::KeyedBufferSize(state));
    const int userType = event.GetUserType();
    switch (newscreens::KeyedTextTrace(state)) {
        case newscreens::KeyTrace::kText:
            Line(CTrace::kInfo, AutomatonText("%s - %d", text.c_str(), userType));
            break;
        case newscreens::KeyTrace::kKeyInInfo:
            Line(CTrace::kInfo, AutomatonText("KeyBoard Key IN [%s] - %d", text.c_str(), userType));
            break;
        case newscreens::KeyTrace::kKeyInDebug:
            Line(CTrace::kDebug, AutomatonText("KeyBoard Key IN [%s] - %d", text.c_str(), userType));
            break;
        case newscreens::KeyTrace::kKeyInNumber:
            // Traces the number KeyedNumber makes of the text, not the text as it was typed.
            Line(CTrace::kInfo, AutomatonText("KeyBoard Key IN [%d] - %d", KeyedNumber(text), userType));
            break;
        case newscreens::KeyTrace::kNone:
            break;
    }
    return text;
}

MaintenanceStep NewScreenRules::Escape(int state, std::int16_t code) const {
    // The hold is tested first, so an escape refused while a command runs leaves no trace line and
    // no change of state. Without a commands port nothing holds the escape back.
    if (newscreens::EscapeWaitsForCommand(state) && m_ports.commands != nullptr && m_ports.commands->CommandRunning())
        return MaintenanceStep::Stay();
    const int parent = newscreens::EscapeParent(state);
    if (parent == newscreens::kNone) return MaintenanceStep::Stay();
    if (const char* const trace = newscreens::EscapeTrace(state))
        Line(CTrace::kInfo, AutomatonText("%s - %d", trace, static_cast<int>(code)));
    // kReturnState is a marker and not a destination: it means the host is asked for the state at
    // the moment of the escape. Any other parent is itself the next state.
    if (parent != newscreens::kReturnState) return MaintenanceStep::To(parent);
    return MaintenanceStep::To(m_ports.host != nullptr ? m_ports.host->ReturnState() : STATE_MAINTENANCE_PERIPH_STATE);
}

MaintenanceStep NewScreenRules::OnDeviceStatusScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const bool powerSupply = IsPowerSupplyScreen(screen.state);
    if (!powerSupply) StateLine(screen.state);
    if (IsEscape(screen)) return Escape(screen.state, screen.code);
    if (IsKey(screen) && !powerSupply) (void)KeyedText(event, screen.state);
    return MaintenanceStep::Stay();
}

MaintenanceStep NewScreenRules::OnLeaveOnAnyEvent(const MMIScreenEvent& screen) {
    const newscreens::AnyEventExit exit = newscreens::LeaveOnAnyEvent(screen.state);
    // The route table only brings states that have an exit; for a direct call with another state,
    // this keeps kNone from being taken as the next state.
    if (exit.next == newscreens::kNone) return MaintenanceStep::Stay();
    if (exit.trace != nullptr) Line(CTrace::kInfo, AutomatonText("%s - %d", exit.trace, static_cast<int>(screen.code)));
    // Leaving this one state also initialises the reader. The call comes last in the condition, so
    // it is made for no other state and never without a host. A false answer only drops the trace
    // line; the step to exit.next is taken either way.
    if (screen.state == STATE_MAINTENANCE_BNA_GET_VERSION && m_ports.host != nullptr &&
        m_ports.host->InitialiseBanknoteReader())
        Line(CTrace::kInfo, "Initializing function has been done");
    return MaintenanceStep::To(exit.next);
}

MaintenanceStep NewScreenRules::OnCommandScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    StateLine(screen.state);
    if (IsEscape(screen)) return Escape(screen.state, screen.code);
    if (IsKey(screen)) (void)KeyedText(event, screen.state);
    return MaintenanceStep::Stay();
}

// The alarms are asked again on each call and nothing is cached. Without a host all the flags are
// 0, which reads the same as no alarm being set.
std::array<std::uint8_t, 14> NewScreenRules::ModulesNotInPosition() const {
    std::array<std::uint8_t, 14> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = m_ports.host != nullptr && m_ports.host->AlarmSet(kModuleAlarms[i].component, kModuleAlarms[i].alarm)
                       ? 1
                       : 0;
    return flags;
}

MaintenanceStep NewScreenRules::OnCheckNotInPositionScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    StateLine(screen.state);
    if (IsEscape(screen)) return Escape(screen.state, screen.code);
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    // Here the keyed text decides the step, unlike on the other screens, where it is read only for
    // the trace. A number other than 1 or 2, such as 3, keeps the screen.
    const int key = KeyedNumber(KeyedText(event, screen.state));
    if (key == 1) return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION);
    if (key == 2) return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    return MaintenanceStep::Stay();
}
