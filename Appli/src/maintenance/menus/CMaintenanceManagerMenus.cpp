// The manager menus below the peripheral states: their entries and builders
// from one table, the menu tree's answers (function id to state, escape to
// the parent, the choices that act at once), the device status screens and
// the newer screens' common rules (keyed text, trace line, escape).
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IMaintenanceCash.h"

// The entries and builders.

#define KIV_MAINTENANCE_DEFINE_MENU(state, entry, builder, caption, first, last, timer) \
    int CMaintenanceAutomaton::entry() {                                                \
        m_state = state;                                                                \
        m_managerMenus->Enter(state);                                                   \
        return AUTOMATON_OK;                                                            \
    }
KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_DEFINE_MENU)
#undef KIV_MAINTENANCE_DEFINE_MENU

// The common rules of the newer screens.

void CMaintenanceAutomaton::NewScreenStateLine() {
    if (!newscreens::WritesStateLine(m_state)) return;
    const char* const name = MaintenanceStateName(m_state);
    Line(CTrace::kDebug,
         AutomatonText("TreatAllMMIAll - %s MMI event - %d", name != nullptr ? name : "", static_cast<int>(m_state)));
}

std::string CMaintenanceAutomaton::NewScreenKeyedText(const CKIVEvent& event) {
    const std::string text = KeyedText(event, newscreens::KeyedBufferSize(m_state));
    const int userType = event.GetUserType();
    switch (newscreens::KeyedTextTrace(m_state)) {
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
            Line(CTrace::kInfo, AutomatonText("KeyBoard Key IN [%d] - %d", KeyedNumber(text), userType));
            break;
        case newscreens::KeyTrace::kNone:
            break;
    }
    return text;
}

int CMaintenanceAutomaton::EscapeNewScreen(std::int16_t userType) {
    if (newscreens::EscapeWaitsForCommand(m_state) && m_devices.CommandRunning()) return AUTOMATON_OK;
    const int parent = newscreens::EscapeParent(m_state);
    if (parent == newscreens::kNone) return AUTOMATON_OK;
    if (const char* const trace = newscreens::EscapeTrace(m_state))
        Line(CTrace::kInfo, AutomatonText("%s - %d", trace, static_cast<int>(userType)));
    m_nextState = parent == newscreens::kReturnState ? m_managerMenus->ReturnState() : parent;
    return AUTOMATON_NEXT_STATE;
}

// The manager menus, one composite state.

int CMaintenanceAutomaton::TreatManagerMenuScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    NewScreenStateLine();
    const ManagerMenuAnswer answer = m_managerMenus->OnScreen(m_state, NewScreenKeys(event, screen));
    return answer.refusal != 0 ? answer.refusal : Follow(answer.step);
}

int CMaintenanceAutomaton::TreatDeviceStatusScreen(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const bool powerSupply =
        m_state == STATE_MAINTENANCE_NEWMMI_UPS_STATUS || m_state == STATE_MAINTENANCE_NEWMMI_UPS_INFO;
    if (!powerSupply) NewScreenStateLine();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return EscapeNewScreen(userType);
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD) && !powerSupply) {
        const std::string text = NewScreenKeyedText(event);
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->GetMenuFunction(KeyedNumber(text));
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatLeaveOnAnyEvent(const CKIVEvent& event) {
    const newscreens::AnyEventExit exit = newscreens::LeaveOnAnyEvent(m_state);
    if (exit.next == newscreens::kNone) return AUTOMATON_OK;
    if (exit.trace != nullptr) Line(CTrace::kInfo, AutomatonText("%s - %d", exit.trace, event.GetUserType()));
    if (m_state == STATE_MAINTENANCE_BNA_GET_VERSION) {
        if (IMaintenanceCash* const cash = m_peers.cash) {
            (void)cash->KIV_BNA_Initializing();
            Line(CTrace::kInfo, "Initializing function has been done");
        }
    }
    m_nextState = exit.next;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::TreatCommandScreenEscape(const CKIVEvent& event) {
    NewScreenStateLine();
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return EscapeNewScreen(userType);
    if (userType == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) (void)NewScreenKeyedText(event);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatCheckNotInPositionScreen(const CKIVEvent& event) {
    NewScreenStateLine();
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return EscapeNewScreen(userType);
    if (userType != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int key = KeyedNumber(NewScreenKeyedText(event));
    if (key != 1 && key != 2) return AUTOMATON_OK;
    m_nextState = key == 1 ? STATE_MAINTENANCE_END_OF_INTERVENTION : STATE_MAINTENANCE_PERIPH_STATE;
    return AUTOMATON_NEXT_STATE;
}
