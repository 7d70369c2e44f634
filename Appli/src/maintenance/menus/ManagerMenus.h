#pragma once
// The manager menus below the peripheral states, one composite state: each
// menu lists the agent's granted functions of its range on the bridge's menu
// map; a keyed position opens the function's state or acts at once (the
// token dispenser's version, the ECU status, the LED test), escape runs the
// menu's closing action and goes to the parent menu. Runs on the
// application's thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAgentTimer;
class IAutomatonTrace;

// The manager menus: state, entry, builder, caption, the function ids listed
// (first, last) and the agent-timer function of the menu state.
#define KIV_MAINTENANCE_MANAGER_MENUS(X)                                                                               \
    X(STATE_MAINTENANCE_OPERATION_MANAGER_MENU, BeginOperactionMenuMangement, ShowMaintenanceOperactionManageMenu, 39, \
      400, 410, 1)                                                                                                     \
    X(STATE_MAINTENANCE_MAINTEN_MANAGER_MENU, BeginMaintenMenuMangement, ShowMaintenanceMaintenManageMenu, 40, 411,    \
      420, 2)                                                                                                          \
    X(STATE_MAINTENANCE_DATA_MANAGER_MENU, BeginDataMenuMangement, ShowMaintenanceDataManageMenu, 41, 421, 430, 3)     \
    X(STATE_MAINTENANCE_SYSTEM_MANAGER_MENU, BeginSystemMenuMangement, ShowMaintenanceSystemManageMenu, 42, 431, 440,  \
      4)                                                                                                               \
    X(STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU, BeginCashTokenMenuMangement, ShowCashTokenManageMenu, 43, 461, 480,   \
      400)                                                                                                             \
    X(STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU, BeginTokenMoneyEmpty, ShowTokenMoneyEmptyMeun, 44, 791, 800, 461)      \
    X(STATE_MAINTENANCE_TOKEN_MANAGER_MENU, BeginTokenManageMentMenu, ShowTokenManageMentMeun, 92, 801, 805, 462)      \
    X(STATE_MAINTENANCE_MODE_MANAGER_MENU, BeginModeManagement, ShowModeManageMenu, 45, 481, 490, 401)                 \
    X(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU, BeginReceiptManagement, ShowReceiptManageMenu, 46, 491, 500, 402)        \
    X(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU, BeginDataManagement, ShowDataManageMenu, 47, 501, 510, 403)            \
    X(STATE_HW_STATUS_MANAGER_MENU, BeginHWStatusManagement, ShowHWStatusManageMenu, 48, 511, 530, 411)                \
    X(STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU, BeginHWMaintenMAnagement, ShowHWMaintenManageMenu, 49, 531, 550, 412) \
    X(STATE_MAINTENANCE_DEVICE_CONF_MENU, BeginDeviceConfManagement, ShowDeviceConfManageMenu, 50, 551, 560, 431)      \
    X(STATE_MAINTENANCE_SYSTEM_CONTROL_MENU, BeginSystemConfManagement, ShowSystemConfManageMenu, 51, 561, 570, 432)   \
    X(STATE_MAINTENANCE_KIV_USER_MODE_MENU, BeginKIVUserModeManagement, ShowKIVUserModeManageMenu, 52, 571, 580, 481)  \
    X(STATE_MAINTENANCE_KIV_TXN_MENU, BeginKIVTXNManagement, ShowKIVTXNManageMenu, 53, 581, 590, 502)                  \
    X(STATE_MAINTENANCE_LOCAL_CONFIG_MENU, BeginLocalConfigManagement, ShowLocalCofigManageMenu, 54, 591, 600, 552)    \
    X(STATE_KIV_STATUS_MANAGER_MENU, BeginKIVStatusManagement, ShowKIVStatusManageMenu, 55, 601, 610, 511)             \
    X(STATE_BNR_STATUS_MANAGER_MENU, BeginBNRStatusManagement, ShowBNRStatusManageMenu, 56, 611, 620, 512)             \
    X(STATE_CHS_STATUS_MANAGER_MENU, BeginCHSStatusManagement, ShowCHSStatusManageMenu, 57, 621, 630, 513)             \
    X(STATE_BID_STATUS_MANAGER_MENU, BeginBIDStatusManagement, ShowBIDStatusManageMenu, 58, 631, 640, 514)             \
    X(STATE_TD_STATUS_MANAGER_MENU, BeginTDStatusManagement, ShowTDStatusManageMenu, 59, 641, 650, 515)                \
    X(STATE_RECEIPTPRINTER_STATUS_MANAGER_MENU, BeginReceiptPrinterStatusManagement,                                   \
      ShowReceiptPrinterStatusManageMenu, 60, 651, 660, 517)                                                           \
    X(STATE_UPS_STATUS_MANAGER_MENU, BeginUPSStatusManagement, ShowUPSStatusManageMenu, 61, 661, 670, 518)             \
    X(STATE_RFID_STATUS_MANAGER_MENU, BeginRFIDStatusManagement, ShowRFIDStatusManageMenu, 62, 671, 675, 519)          \
    X(STATE_LED_STATUS_MANAGER_MENU, BeginLEDStatusManagement, ShowLEDStatusManageMenu, 63, 676, 680, 520)             \
    X(STATE_ECU_STATUS_MANAGER_MENU, BeginECUStatusManagement, ShowECUStatusManageMenu, 64, 681, 690, 521)             \
    X(STATE_BNR_MAINTEN_MENU, BeginBNRMaintenMenu, ShowBNRMaintenManageMenu, 65, 691, 700,                             \
      newscreens::kBnrMaintenanceFunction)                                                                             \
    X(STATE_CHS_MAINTEN_MENU, BeginCHSMaintenMenu, ShowCHSMaintenManageMenu, 66, 701, 710,                             \
      newscreens::kChsMaintenanceFunction)                                                                             \
    X(STATE_BID_MAINTEN_MENU, BeginBIDMaintenMenu, ShowBIDMaintenManageMenu, 67, 711, 720,                             \
      newscreens::kBidMaintenanceFunction)                                                                             \
    X(STATE_TD_MAINTEN_MENU, BeginTDMaintenMenu, ShowTDMaintenManageMenu, 68, 721, 730,                                \
      newscreens::kTdMaintenanceFunction)                                                                              \
    X(STATE_PRINTER_MAINTEN_MENU, BeginPrinterMaintenMenu, ShowPrinterMaintenManageMenu, 69, 731, 740,                 \
      newscreens::kPrinterMaintenanceFunction)                                                                         \
    X(STATE_IO_MAINTEN_MENU, BeginIOMaintenMenu, ShowIOMaintenManageMenu, 70, 741, 750,                                \
      newscreens::kIoMaintenanceFunction)                                                                              \
    X(STATE_RFID_MAINTEN_MENU, BeginRFIDMaintenMenu, ShowRFIDMaintenManageMenu, 71, 751, 760,                          \
      newscreens::kRfidMaintenanceFunction)                                                                            \
    X(STATE_LED_MAINTEN_MENU, BeginLEDMaintenMenu, ShowLEDMaintenManageMenu, 72, 761, 770,                             \
      newscreens::kLedMaintenanceFunction)                                                                             \
    X(STATE_ECU_MAINTEN_MENU, BeginECUMaintenMenu, ShowECUMaintenManageMenu, 73, 771, 780,                             \
      newscreens::kEcuMaintenanceFunction)                                                                             \
    X(STATE_TOUCHSCREEN_MAINTEN_MENU, BeginTouchScreenMaintenMenu, ShowTouchScreenMaintenManageMenu, 74, 781, 790,     \
      newscreens::kTouchScreenMaintenanceFunction)                                                                     \
    X(STATE_ADDVALUE_MAINTEN_MENU, BeginAddvalueMaintenMenu, ShowAddvalueMaintenManageMenu, 102, 811, 820,             \
      newscreens::kAddValueMaintenanceFunction)

// The bridge's menu map and the screens the menus show.
class IManagerMenuScreens {
public:
    virtual ~IManagerMenuScreens() = default;
    // False while there are no screens: nothing is shown and no position is read.
    virtual bool Available() = 0;
    virtual void ClearMenu() = 0;
    virtual void AddMenuFunction(std::int32_t position, std::int32_t function) = 0;
    // The function of a keyed position; -1 when there is none.
    virtual std::int32_t MenuFunction(int position) = 0;
    virtual void ShowFunctionMenu(int caption) = 0;
    // A device command's result screen, with its text or null.
    virtual void ShowCommandResult(int screen, int result, const char* value) = 0;
    virtual void ShowEcuStatus(int item) = 0;
};

// Whether the served agent holds a right for the function.
class IMenuRights {
public:
    virtual ~IMenuRights() = default;
    virtual bool Granted(int function) = 0;
};

// The devices the menus act on; each Has... is false without the device.
class IManagerMenuDevices {
public:
    virtual ~IManagerMenuDevices() = default;
    virtual bool HasCash() = 0;
    virtual void ClearRefundFailedAlarm() = 0;
    // The bank-note reader's cash-in rolled back and the reader initialised.
    virtual void RollBackBanknotes() = 0;
    virtual void ReinitialiseChangeModule() = 0;
    virtual bool HasTokenDispenser() = 0;
    // 0 when the dispenser took the request.
    virtual int RequestTokenDispenserVersion() = 0;
    virtual std::string TokenDispenserVersion() = 0;
    virtual bool HasLedBoard() = 0;
    // The board's answer: 0 when shown.
    virtual std::int32_t ShowLedMessage(std::int32_t message, std::int32_t attribute) = 0;
};

// The newer screens' state line and keyed text, as each state writes and reads them.
class IMenuScreenText {
public:
    virtual ~IMenuScreenText() = default;
    virtual void StateLine(int state) = 0;
    virtual std::string KeyedText(const CKIVEvent& event, int state) = 0;
};

struct ManagerMenuPorts {
    IManagerMenuScreens* screens = nullptr;
    IMenuRights* rights = nullptr;
    IManagerMenuDevices* devices = nullptr;
    IAgentTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
    // Null: no state line, and the parsed event's keyed text.
    IMenuScreenText* text = nullptr;
};

// The answer of a menu: its step, and the device's refusal (non-zero) of a choice that acts at once,
// which the automaton answers for it.
struct [[nodiscard]] ManagerMenuAnswer {
    MaintenanceStep step;
    int refusal = 0;
};

class ManagerMenus {
public:
    explicit ManagerMenus(const ManagerMenuPorts& ports) : m_ports(ports) {}

    static bool IsMenu(int state);
    // The menu's entry: its map of granted functions, its caption and its timer.
    void Enter(int state);
    // An answer while the menu `state` is shown.
    ManagerMenuAnswer OnScreen(int state, const MMIScreenEvent& screen);
    // The menus as one composite state: the state's line, the keyed text, then the answer, whose
    // refusal is the result.
    static std::span<const ScreenRoute<ManagerMenus>> ScreenRoutes();
    ScreenAnswer OnMenuScreen(const CKIVEvent& event, const MMIScreenEvent& screen);

    // A key on the change module's menu asks its re-initialisation when the menu is left.
    bool ChsReinitPending() const { return m_chsReinitPending; }
    // Where the screens that go back to their opener return: the menu of a firmware download, the
    // state a device command waits in.
    int ReturnState() const { return m_returnState; }
    void ReturnTo(int state) { m_returnState = state; }
    // The token dispenser's version text of its last reading.
    const char* TdVersionText() const { return m_tdVersionText.data(); }

private:
    // True when the choice acts at once and the menu stays; `refusal` the device's refusal.
    bool ActAtOnce(int state, int function, int& refusal);
    void RunEscapeAction(int state);
    void ShowLed(std::int32_t message, std::int32_t attribute, const char* name);
    void Line(int level, const std::string& text) const;

    const ManagerMenuPorts m_ports;
    bool m_chsReinitPending = false;
    int m_returnState = STATE_MAINTENANCE_PERIPH_STATE;
    std::array<char, 8> m_tdVersionText{};
};
