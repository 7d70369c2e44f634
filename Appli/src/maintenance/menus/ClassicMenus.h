#pragma once
// The classic menus of the hub screens: the operation data, the peripheral
// tests, the machine's management and its cash sub-menu. Each lists the
// agent's granted functions of its ranges on the bridge's menu map and is
// the current menu until another screen takes its place. The agent's answers
// while one is shown: a direct choice, a function record or a keyed
// position, each opening its state, another menu or a posted choice. Runs on
// the application's thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/MaintenanceStep.h"

class CKIVEvent;
class IAgentTimer;
class IAutomatonTrace;
class IHubScreens;
class IMenuRights;

class IClassicMenuScreens {
public:
    enum class Menu { kOperationData, kTestPeripheral, kKivManagement, kKivManagementSub };
    virtual ~IClassicMenuScreens() = default;
    // False while there are no screens: no menu is listed nor shown.
    virtual bool Available() = 0;
    virtual void ClearMenu() = 0;
    virtual void AddMenuFunction(std::int32_t position, std::int32_t function) = 0;
    // The menu's screen (the operation data's with its items); the bridge's answer.
    virtual int Show(Menu menu, const std::vector<std::int32_t>& items) = 0;
    // The legacy command that opens a menu.
    virtual void SendMenuCommand(std::int32_t command, std::int32_t function) = 0;
    // The out-of-service line with the equipment's identifier.
    virtual void ShowOutOfService() = 0;
};

// What the menu selection asks beyond the menu map: the function record it posts, the agent it
// serves and the alarm history's receipt action.
class IMenuSelectionHost {
public:
    virtual ~IMenuSelectionHost() = default;
    virtual void PostFunctionChoice(std::int32_t function) = 0;
    virtual int AgentType() = 0;
    // True when the settings print the alarm history.
    virtual bool PrintsAlarmHistory() = 0;
    virtual void AddAlarmHistory(const CKIVEvent& event) = 0;
};

struct ClassicMenuPorts {
    IClassicMenuScreens* screens = nullptr;
    IMenuRights* rights = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
    // The menu map and the event queue of the selection.
    IHubScreens* map = nullptr;
    IMenuSelectionHost* host = nullptr;
};

class ClassicMenus {
public:
    // The current menu: none, or the classic menu's number (1 operation data, 2 peripheral tests,
    // 3 management and its sub-menu).
    static constexpr int kNoMenu = 0;

    explicit ClassicMenus(const ClassicMenuPorts& ports) : m_ports(ports) {}

    // Each the bridge's answer to the menu's screen; 0 without screens.
    int ShowOperationData();
    int ShowTestPeripheral();
    int ShowKivManagement();
    int ShowKivManagementSub();
    // The agent's answer while a classic menu is shown.
    MaintenanceStep OnSelection(const CKIVEvent& event);

    int Current() const { return m_current; }
    void SetCurrent(int menu) { m_current = menu; }
    // The operation data's items: each granted function's offset from the first.
    const std::vector<std::int32_t>& Items() const { return m_items; }

private:
    int Show(const char* name, int menu, IClassicMenuScreens::Menu screen,
             std::initializer_list<std::pair<int, int>> ranges, bool outOfService);
    void Line(int level, const std::string& text) const;

    const ClassicMenuPorts m_ports;
    int m_current = kNoMenu;
    std::vector<std::int32_t> m_items;
};
