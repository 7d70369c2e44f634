// The manager menus below the peripheral states: their entries from one
// table and their answers; the routes of the newer screens' rules, and those
// rules for the other groups' screens.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/menus/NewScreenRules.h"

// The entries and builders.

#define KIV_MAINTENANCE_DEFINE_MENU(state, entry, builder, caption, first, last, timer) \
    int CMaintenanceAutomaton::entry() {                                                \
        m_state = state;                                                                \
        m_managerMenus->Enter(state);                                                   \
        return AUTOMATON_OK;                                                            \
    }
KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_DEFINE_MENU)
#undef KIV_MAINTENANCE_DEFINE_MENU

// The routes of the newer screens' rules, and the manager menus (whose refusal is their handler's
// result).

void CMaintenanceAutomaton::SetMenuScreenHandlers() {
    Route(m_newScreenRules, NewScreenRules::ScreenRoutes());
    for (int state = STATE_MAINTENANCE_NEWMMI_TEST_DIO; state < kMaintenanceStateCount; ++state)
        if (newscreens::IsManagerMenu(state)) SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatManagerMenuScreen);
}

int CMaintenanceAutomaton::TreatManagerMenuScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    NewScreenStateLine();
    const ManagerMenuAnswer answer = m_managerMenus->OnScreen(m_state, NewScreenKeys(event, screen));
    return answer.refusal != 0 ? answer.refusal : Follow(answer.step);
}

// The common rules, for the other groups' screens.

void CMaintenanceAutomaton::NewScreenStateLine() { m_newScreenRules->StateLine(m_state); }

std::string CMaintenanceAutomaton::NewScreenKeyedText(const CKIVEvent& event) {
    return m_newScreenRules->KeyedText(event, m_state);
}

int CMaintenanceAutomaton::EscapeNewScreen(std::int16_t userType) {
    return Follow(m_newScreenRules->Escape(m_state, userType));
}
