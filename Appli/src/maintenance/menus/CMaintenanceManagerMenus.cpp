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

// The routes of the newer screens' rules and of the manager menus, one composite state.

void CMaintenanceAutomaton::SetMenuScreenHandlers() {
    Route(m_newScreenRules, NewScreenRules::ScreenRoutes());
    Route(m_managerMenus, ManagerMenus::ScreenRoutes());
}

// The common rules, for the other groups' screens.

void CMaintenanceAutomaton::NewScreenStateLine() { m_newScreenRules->StateLine(m_state); }

std::string CMaintenanceAutomaton::NewScreenKeyedText(const CKIVEvent& event) {
    return m_newScreenRules->KeyedText(event, m_state);
}

int CMaintenanceAutomaton::EscapeNewScreen(std::int16_t userType) {
    return Follow(m_newScreenRules->Escape(m_state, userType));
}
