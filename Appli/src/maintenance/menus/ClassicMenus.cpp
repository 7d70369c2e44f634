/*
 * Builds the classic menus from the functions the agent is granted and turns the agent's answers
 * into the next maintenance state. The menu methods share Show, which relaunches the timer, sends
 * the legacy command and fills the screen with the granted functions. OnSelection takes the answer
 * as a direct choice, a function record or a keyed position, and finds what follows in the tables
 * below. A keyed position first goes through the map to become a function, which is then either
 * posted as another choice or looked up as a state. The state itself is not changed here: the
 * caller gets a MaintenanceStep to follow.
 */
#include "Appli/src/maintenance/menus/ClassicMenus.h"

#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/menus/HubScreens.h"
#include "Appli/src/maintenance/menus/ManagerMenus.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"

namespace {

// Both ends belong to the menu. The first is also the base of the item list, where function 20
// becomes item 3.
constexpr int kOperationDataFirst = 17;
constexpr int kOperationDataLast = 25;
// The legacy command of menus 1 to 3.
constexpr std::int32_t kClassicMenuCommands[] = {E_OPERATION_DATA_MENU, E_TEST_PERIPH_MENU, E_KIV_MANAGEMENT_MENU};

// The longest position or key text accepted, in bytes.
constexpr std::size_t kPositionChars = 16;

struct Pair {
    int key;
    int value;
};

// The first entry with the key wins. Since -1 means that none was found and callers test for >= 0,
// the tables must hold no negative values.
int Find(const Pair* pairs, std::size_t count, int key) {
    for (std::size_t i = 0; i < count; ++i)
        if (pairs[i].key == key) return pairs[i].value;
    return -1;
}
// The count comes from the array's type, so a table can grow without a change where it is
// searched.
template <std::size_t N>
int Find(const Pair (&pairs)[N], int key) {
    return Find(pairs, N, key);
}

// User type -> next state.
constexpr Pair kDirectChoices[] = {
    {E_PERIPH, STATE_MAINTENANCE_PERIPH_STATE},
    {E_TRANSAC_HIST, STATE_MAINTENANCE_TRANSACTION_HISTORY},
    {E_ACCOUNTING, STATE_MAINTENANCE_ACCOUNTING_STATE},
    {E_OPE_PARAM, STATE_MAINTENANCE_CONSULT_OPERATION_DATA},
    {E_LOAD_OPE_PARAM, STATE_MAINTENANCE_LOAD_OPERATION_DATA},
    {E_ALARM_HIST, STATE_MAINTENANCE_ALARM_HISTORY},
    {E_TEST_SC, STATE_MAINTENANCE_EXTERNAL_COM_TEST},
    {E_TEST_TEMPERATURE, STATE_MAINTENANCE_TEMPERATURE_TEST},
    {E_INTRUSION_TEST, STATE_MAINTENANCE_INTRUSION_TEST},
    {E_SERVICE_STATE, STATE_MAINTENANCE_CHANGE_MODE},
    {E_OS_REBOOT, STATE_MAINTENANCE_REBOOT},
    {E_FIRST_INIT, STATE_MAINTENANCE_FIRST_INIT},
    {E_DUMP_COIN_DRUM, STATE_MAINTENANCE_DUMP_COIN_DRUM},
    {E_END_OF_INTERVENTION, STATE_MAINTENANCE_END_OF_INTERVENTION},
    {E_TEST_COIN_CASH, STATE_MAINTENANCE_COIN_TEST},
    {E_TEST_NOTE_CASH, STATE_MAINTENANCE_NOTE_TEST},
    {E_TEST_TPE, STATE_MAINTENANCE_TPE_TEST},
    {E_TEST_CSC_DISP, STATE_MAINTENANCE_CSC_DISPENSOR_TEST},
    {E_TEST_TFC_DISP, STATE_MAINTENANCE_TFC_DISPENSOR_TEST},
    {E_TEST_TOP_PANEL, STATE_MAINTENANCE_TOP_PANEL_TEST},
    {E_TEST_PRINTER, STATE_MAINTENANCE_PRINTER_TEST},
    {E_TEST_CT_DISP, STATE_MAINTENANCE_CT_DISPENSOR_TEST},
    {E_CSC_DIST_INSERTION, STATE_MAINTENANCE_CSC_INSERTION},
    {E_MT_DIST_INSERTION, STATE_MAINTENANCE_TFC_INSERTION},
    {E_SW_VERSION, STATE_MAINTENANCE_SW_VERSION},
    {413, STATE_MAINTENANCE_TOUCH_SCREEN_TEST},
    {E_DUMP_TOKEN_CONTAINER, STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER},
    {E_KIV_IDENTIFICATION, STATE_MAINTENANCE_KIV_IDENTIFICATION},
    {E_TEST_LIGTH_ILLUMINATION, STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST},
    {E_TEST_MODE, STATE_MAINTENANCE_TEST_MODE},
    {E_STOCK_MANAGEMENT, STATE_MAINTENANCE_STOCK_MANAGEMENT},
    {E_RESET_BIN, STATE_MAINTENANCE_RESET_BIN},
    {E_ADJUST_DISK_POSITION, STATE_MAINTENANCE_ADJUST_DISK_POSITION},
    {443, STATE_MAINTENANCE_SELECTION_MODE},
    {444, STATE_MAINTENANCE_RESERVED_88},
    {445, STATE_MAINTENANCE_PRESALES_MODE},
    {E_EVENT_HISTORY_MODE, STATE_MAINTENANCE_EVENT_HISTORY},
    {447, STATE_MAINTENANCE_STOCK_MANAGEMENT_DETAIL},
    {MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD), STATE_MAINTENANCE_PERIPH_STATE},
};
// Function of a function record -> next state.
constexpr Pair kRecordFunctions[] = {
    {8, STATE_MAINTENANCE_RESERVED_88},
    {9, STATE_MAINTENANCE_PRESALES_MODE},
    {10, STATE_MAINTENANCE_SELECTION_MODE},
    {21, STATE_MAINTENANCE_INCIDENT_HISTORY},
    {22, STATE_MAINTENANCE_BNA_HISTORY},
    {25, STATE_MAINTENANCE_EVENT_HISTORY},
    {34, STATE_MAINTENANCE_CST_DISPENSOR_TEST},
    {37, STATE_MAINTENANCE_DUMP_COIN_DRUM},
    {38, STATE_MAINTENANCE_RW_TEST},
    {45, STATE_MAINTENANCE_TAGS_TESTS},
    {47, STATE_MAINTENANCE_BNA_STATUS},
    {48, STATE_MAINTENANCE_PERIPHERAL_TEST},
    {49, STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST},
    {50, STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST},
    {72, STATE_MAINTENANCE_OS_ACCESS},
    {80, STATE_MAINTENANCE_RECYCLER_REPLENISHMENT},
    {82, STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER},
    {83, STATE_MAINTENANCE_REINSERTION_MODULE},
    {90, STATE_MAINTENANCE_STOCK_MANAGEMENT},
    {91, STATE_MAINTENANCE_RESET_BIN},
    {92, STATE_MAINTENANCE_ADJUST_DISK_POSITION},
    {93, STATE_MAINTENANCE_BOX_STATE_PRINT},
    {94, STATE_MAINTENANCE_CHS_DOOR_CONTROL},
    {95, STATE_MAINTENANCE_STOCK_MANAGEMENT_DETAIL},
    {96, STATE_MAINTENANCE_CHS_DOOR_CONTROL_END},
};
// Menu function -> the direct choice it is posted as.
constexpr Pair kPostedChoices[] = {
    {17, E_TRANSAC_HIST},   {18, E_ACCOUNTING},     {19, E_OPE_PARAM},
    {20, E_LOAD_OPE_PARAM}, {30, E_TEST_COIN_CASH}, {32, E_TEST_NOTE_CASH},
    {70, E_SERVICE_STATE},  {71, E_OS_REBOOT},      {79, E_DUMP_TOKEN_CONTAINER},
};
// Menu function -> next state.
constexpr Pair kMenuStates[] = {
    {31, STATE_MAINTENANCE_ALARM_HISTORY},
    {33, STATE_MAINTENANCE_EXTERNAL_COM_TEST},
    {34, STATE_NEWMMI_CST_DISPENSOR_TEST},
    {40, STATE_MAINTENANCE_PRINTER_TEST},
    {46, STATE_MAINTENANCE_TOUCH_SCREEN_TEST},
    {56, STATE_MAINTENANCE_NEWMMI_UPS_STATUS},
    {57, STATE_MAINTENANCE_NEWMMI_TEST_DIO},
    {58, STATE_MAINTENANCE_NEWMMI_TEST_TAG},
    {59, STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR},
    {60, STATE_MAINTENANCE_NEWMMI_UPS_INFO},
    {61, STATE_MAINTENANCE_NEWMMI_TEST_LED},
    {62, STATE_MAINTENANCE_ECU},
    {72, STATE_MAINTENANCE_OS_ACCESS},
    {73, STATE_MAINTENANCE_SHUTDOWN},
    {74, STATE_MAINTENANCE_TD_ACTION},
    {75, STATE_MAINTENANCE_BANKNOTE_ACTION},
    {76, STATE_MAINTENANCE_COIN_ACTION},
    {82, STATE_MAINTENANCE_ADJUST_LOUD_SPEAKER},
    {83, STATE_MAINTENANCE_REINSERTION_MODULE},
    {84, STATE_MAINTENANCE_CHECKOUT},
    {85, STATE_MAINTENANCE_NEWMMI_RESET_RECYCLER},
    {86, STATE_MAINTENANCE_NEWMMI_RESET_TOKEN_TRASH},
    {87, STATE_MAINTENANCE_NEWMMI_SET_IP},
    {88, STATE_MAINTENANCE_LOAD_OPERATION_DATA_OFFLINE},
    {89, STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME},
    {97, STATE_MAINTENANCE_CASH_MANAGEMENT},
    {98, STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU},
    {290, STATE_MAINTENANCE_SET_REFUND_MODE},
    {291, STATE_MAINTENANCE_SET_PAYMENT_MODE},
};

// User types that are only traced. OnSelection asks here first, so a type listed here never
// reaches the tables of choices; null lets the search go on.
const char* Acknowledgement(std::int16_t userType) {
    switch (userType) {
        case 101:
            return "E_PERIPH_STATE";
        case 103:
            return "E_TEST_PERIPH_MENU";
        case 104:
            return "E_OPERATION_DATA_MENU";
        case 105:
            return "E_KIV_MANAGEMENT_MENU";
        case 126:
            return "E_TEST_CASH_WAIT";
        case 127:
            return "E_TEST_CASH_INSERTED";
        case E_TEST_TFC_DISP_END:
            return "E_TEST_TFC_DISP_END";
        default:
            return nullptr;
    }
}

// The tag's text when it is at most `limit` bytes, else nothing.
bool TagText(const CKIVEvent& event, std::uint16_t tag, std::size_t limit, std::string& text) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // A text over the limit is refused, not cut: 17 bytes against a limit of 16 give nothing, and
    // the caller's text stays as it was.
    if (event.FindTag(tag, offset, length) != 0 || length > limit) return false;
    const char* data = reinterpret_cast<const char*>(event.UsedData().data() + offset);
    // Stops at the first zero byte or at the tag's length, so a text without a terminator is not
    // read past its tag.
    text.assign(data, strnlen(data, length));
    return true;
}

// A menu position: decimal digits only.
bool ParsePosition(const std::string& text, std::int32_t& position) {
    // Nine digits give at most 999999999, which fits in 32 bits, so the sum below cannot overflow;
    // ten digits could.
    if (text.empty() || text.size() > 9) return false;
    std::int32_t value = 0;
    for (char c : text) {
        // A sign, a space or a letter refuses the whole text, while leading zeros are accepted:
        // "042" runs through 0, 4 and 42.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Written only on success; a refused text leaves the caller's position untouched.
    position = value;
    return true;
}

}  // namespace

void ClassicMenus::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// The menu number must be 1 to 3, as it indexes kClassicMenuCommands from 1. The timer and the
// legacy command take the number plus one: menu 2 sends the second command with 3. The result is
// that of the screens, or 0 when they are not available.
int ClassicMenus::Show(const char* name, int menu, IClassicMenuScreens::Menu screen,
                       std::initializer_list<std::pair<int, int>> ranges, bool outOfService) {
    Line(CTrace::kDebug, AutomatonText("%s - START", name));
    IClassicMenuScreens* const screens = m_ports.screens;
    // The timer, the legacy command and the current menu are handled before the screens are asked
    // whether they are available, so they take effect even if nothing is drawn.
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(menu + 1);
    if (screens != nullptr) screens->SendMenuCommand(kClassicMenuCommands[menu - 1], menu + 1);
    m_current = menu;
    int result = 0;
    if (screens != nullptr && screens->Available()) {
        screens->ClearMenu();
        std::vector<std::int32_t> granted;
        // Both ends of each range are included. Without the rights port no function is granted and
        // the menu is shown empty.
        for (const auto& [first, last] : ranges)
            for (int function = first; function <= last; ++function)
                if (m_ports.rights != nullptr && m_ports.rights->Granted(function)) {
                    granted.push_back(function);
                    // The function is added to the list first, so the size is its position counted
                    // from 1. If only 17, 20 and 25 are granted, they take positions 1, 2 and 3.
                    screens->AddMenuFunction(static_cast<std::int32_t>(granted.size()), function);
                }
        // Only the operation data menu rebuilds the item list, so the other menus pass on the one
        // it last left. Functions 17, 20 and 25 become items 0, 3 and 8.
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

// Positions run on from one range to the next: the first function granted from 290 up directly
// follows the last one granted up to 99.
int ClassicMenus::ShowKivManagement() {
    return Show("ShowMaintenanceKivManagementMenu", 3, IClassicMenuScreens::Menu::kKivManagement,
                {{70, 99}, {290, 299}}, true);
}

// Shares menu number 3 with ShowKivManagement, so both send the same legacy command and relaunch
// the timer with 4. The screen and the range of functions tell them apart.
int ClassicMenus::ShowKivManagementSub() {
    return Show("ShowMaintenanceKivManagementSubMenu", 3, IClassicMenuScreens::Menu::kKivManagementSub, {{230, 231}},
                false);
}

// The tests run in a fixed order: acknowledgements, direct choices, the three menus, function
// records, then keyed positions. An answer that matches none of them, or that only opens a menu or
// posts another choice, returns Stay.
MaintenanceStep ClassicMenus::OnSelection(const CKIVEvent& event) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection");
    const std::int16_t userType = event.GetUserType();
    MaintenanceStep step = MaintenanceStep::Stay();
    // Used by both ways to the alarm history, the direct choice and the keyed function 31.
    const auto addAlarmHistory = [&] {
        if (m_ports.host != nullptr && m_ports.host->PrintsAlarmHistory()) m_ports.host->AddAlarmHistory(event);
    };
    if (const char* acknowledged = Acknowledgement(userType)) {
        Line(CTrace::kInfo, AutomatonText("In TreatAllMMIactionInMenuSelection - acknowledge %s", acknowledged));
    } else if (const int next = Find(kDirectChoices, userType); next >= 0) {
        if (userType == E_PERIPH && m_ports.timer != nullptr) m_ports.timer->Relaunch(0);
        if (userType == E_ALARM_HIST) addAlarmHistory();
        // The escape key already has its next state from the table. Its text is read only for the
        // trace, and is empty there when the tag is absent or too long.
        if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
            std::string text;
            (void)TagText(event, MMICode(KIVMMI_TAG_KEY_TEXT), kPositionChars, text);
            Line(CTrace::kInfo, "In TreatAllMMIactionInMenuSelection - text : " + text);
        }
        step = MaintenanceStep::To(next);
    } else if (userType == E_TEST_PERIPH || userType == E_DRUM_CANCEL) {
        (void)ShowTestPeripheral();
    } else if (userType == E_OPERATION_DATA) {
        (void)ShowOperationData();
    } else if (userType == E_KIV_MANAGEMENT) {
        (void)ShowKivManagement();
    } else if (userType == E_FUNCTION_CHOICE) {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        MMIAnswerRecord record{};
        // A record of another size reads as empty.
        if (event.FindTag(MMICode(KIVMMI_TAG_ANSWER_RECORD), offset, length) == 0 && length == sizeof record)
            std::memcpy(&record, event.UsedData().data() + offset, sizeof record);
        // An empty record gives function 0, which kRecordFunctions does not list, so the answer is
        // dropped and the state stays.
        const std::int32_t function = record.function;
        const int next = Find(kRecordFunctions, function);
        // The function number comes from the event, so the right is checked again here, and a
        // missing rights port counts as not granted. Function 48 without its right is traced and
        // ignored; a function outside the table is ignored without a trace.
        if (next >= 0 && (m_ports.rights == nullptr || !m_ports.rights->Granted(function))) {
            Line(CTrace::kWarning,
                 AutomatonText("In TreatAllMMIactionInMenuSelection - function %d not granted to agent type %d",
                               function, m_ports.host != nullptr ? m_ports.host->AgentType() : 0));
        } else if (next >= 0) {
            step = MaintenanceStep::To(next);
        }
    } else if (userType == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
        std::string text;
        std::int32_t position = 0;
        // The position as text in the record tag; the user-interface bridge's keyboard puts it in the key tag.
        const bool keyed = maintevent::HasTag(event, MMICode(KIVMMI_TAG_ANSWER_RECORD))
                               ? TagText(event, MMICode(KIVMMI_TAG_ANSWER_RECORD), kPositionChars, text)
                               : TagText(event, MMICode(KIVMMI_TAG_KEY_TEXT), kPositionChars, text);
        // Text that is missing, too long or not all digits, and a missing map, all end as -1,
        // which is traced as an error below. A keyed "3" becomes position 3, which the map turns
        // into a function.
        const std::int32_t function =
            keyed && ParsePosition(text, position) && m_ports.map != nullptr ? m_ports.map->MenuFunction(position) : -1;
        if (function == -1) {
            Line(CTrace::kError, "Error for send the event");
        } else if (const int choice = Find(kPostedChoices, function); choice >= 0) {
            // The map cannot be null here, since the function would then be -1. The step remains
            // Stay: function 18 is posted as E_ACCOUNTING, and kDirectChoices gives the state once
            // that choice is treated.
            m_ports.map->Post(static_cast<std::int16_t>(choice));
        } else if (function == 21 || function == 22 || function == 25) {
            // These three histories have their states in kRecordFunctions, not in kMenuStates, so
            // they are posted as a function choice.
            if (m_ports.host != nullptr) m_ports.host->PostFunctionChoice(function);
        } else if (const int next = Find(kMenuStates, function); next >= 0) {
            if (function == 31) addAlarmHistory();
            // The state can differ from the one a function record gives: function 34 leads to
            // STATE_NEWMMI_CST_DISPENSOR_TEST here, but to STATE_MAINTENANCE_CST_DISPENSOR_TEST
            // through kRecordFunctions. A function in none of the tables leaves the step at Stay.
            step = MaintenanceStep::To(next);
        }
    }
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection");
    return step;
}
