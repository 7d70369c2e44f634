#include "Appli/src/maintenance/menus/ClassicMenus.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

constexpr int kOperationDataFirst = 17;
constexpr int kOperationDataLast = 25;
// The legacy command of menus 1 to 3.
constexpr std::int32_t kClassicMenuCommands[] = {E_OPERATION_DATA_MENU, E_TEST_PERIPH_MENU, E_KIV_MANAGEMENT_MENU};

}  // namespace

void ClassicMenus::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

int ClassicMenus::Show(const char* name, int menu, IClassicMenuScreens::Menu screen,
                       std::initializer_list<std::pair<int, int>> ranges, bool outOfService) {
    Line(CTrace::kDebug, AutomatonText("%s - START", name));
    IClassicMenuScreens* const screens = m_ports.screens;
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(menu + 1);
    if (screens != nullptr) screens->SendMenuCommand(kClassicMenuCommands[menu - 1], menu + 1);
    m_current = menu;
    int result = 0;
    if (screens != nullptr && screens->Available()) {
        screens->ClearMenu();
        std::vector<std::int32_t> granted;
        for (const auto& [first, last] : ranges)
            for (int function = first; function <= last; ++function)
                if (m_ports.rights != nullptr && m_ports.rights->Granted(function)) {
                    granted.push_back(function);
                    screens->AddMenuFunction(static_cast<std::int32_t>(granted.size()), function);
                }
        if (menu == 1) {
            m_items.clear();
            for (const std::int32_t function : granted) m_items.push_back(function - kOperationDataFirst);
        }
        if (outOfService) screens->ShowOutOfService();
        result = screens->Show(screen, m_items);
    }
    Line(CTrace::kDebug, AutomatonText("%s - END", name));
    return result;
}

int ClassicMenus::ShowOperationData() {
    return Show("ShowMaintenanceOperationDataMenu", 1, IClassicMenuScreens::Menu::kOperationData,
                {{kOperationDataFirst, kOperationDataLast}}, false);
}

int ClassicMenus::ShowTestPeripheral() {
    return Show("ShowMaintenanceTestPeripheralMenu", 2, IClassicMenuScreens::Menu::kTestPeripheral, {{30, 69}}, true);
}

int ClassicMenus::ShowKivManagement() {
    return Show("ShowMaintenanceKivManagementMenu", 3, IClassicMenuScreens::Menu::kKivManagement,
                {{70, 99}, {290, 299}}, true);
}

int ClassicMenus::ShowKivManagementSub() {
    return Show("ShowMaintenanceKivManagementSubMenu", 3, IClassicMenuScreens::Menu::kKivManagementSub, {{230, 231}},
                false);
}
