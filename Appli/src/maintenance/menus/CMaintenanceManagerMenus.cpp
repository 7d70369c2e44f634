// The manager menus below the peripheral states: their entries and builders
// from one table, the menu tree's answers (function id to state, escape to
// the parent, the choices that act at once), the device status screens and
// the newer screens' common rules (keyed text, trace line, escape).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDispenser.h"

namespace {

// LED board messages and the result screens of its test.
constexpr std::int32_t kLedInMaintenance = 7;  // E_LED_IN_MAINTANENCE
constexpr std::int32_t kLedTest = 8;           // E_LED_TEST
constexpr int kLedScreen = 98;
constexpr int kTdVersionScreen = 94;
constexpr int kResultDone = 1;
constexpr int kResultFailed = 2;
constexpr int kResultRunning = 3;
constexpr int kResultVersion = 6;
constexpr std::size_t kTdVersionChars = 7;
constexpr int kFirstEcuItem = 681;
constexpr int kLastEcuItem = 687;

}  // namespace

// The entries and builders.

int CMaintenanceAutomaton::EnterManagerMenu(int state, const char* entry) {
    Line(CTrace::kDebug, AutomatonText("%s - START", entry));
    m_state = state;
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::BuildManagerMenu(int caption, int first, int last, const char* builder) {
    Line(CTrace::kDebug, AutomatonText("%s - START", builder));
    if (IMaintenanceMmi* const screens = Screens()) {
        (void)FillMenuMap({{first, last}});
        (void)screens->DisplayFunctionMenu(caption);
    }
    Line(CTrace::kDebug, AutomatonText("%s - END", builder));
}

#define KIV_MAINTENANCE_DEFINE_MENU(state, entry, builder, caption, first, last, timer) \
    int CMaintenanceAutomaton::entry() {                                                \
        const int result = EnterManagerMenu(state, #entry);                             \
        builder();                                                                      \
        RelaunchTimer(timer);                                                           \
        Line(CTrace::kDebug, AutomatonText("%s - END - %d", #entry, result));           \
        return result;                                                                  \
    }                                                                                   \
    void CMaintenanceAutomaton::builder() { BuildManagerMenu(caption, first, last, #builder); }
KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_DEFINE_MENU)
#undef KIV_MAINTENANCE_DEFINE_MENU

int CMaintenanceAutomaton::EnterStatusAlarmScreen(int state, std::uint16_t peripheral, const char* entry) {
    Line(CTrace::kDebug, AutomatonText("%s - START", entry));
    m_state = state;
    (void)AskMMIToDisplayPeripheralStates();
    (void)SetComponentAlarmInfoId(peripheral);
    const int result = BuildMMIMsgForAlarmHistory(state);
    Line(CTrace::kDebug, AutomatonText("%s - END - %d", entry, result));
    return result;
}

#define KIV_MAINTENANCE_DEFINE_STATUS(state, entry, peripheral) \
    int CMaintenanceAutomaton::entry() { return EnterStatusAlarmScreen(state, peripheral, #entry); }
KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(KIV_MAINTENANCE_DEFINE_STATUS)
#undef KIV_MAINTENANCE_DEFINE_STATUS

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
    if (newscreens::EscapeWaitsForCommand(m_state) && CommandInProgress()) return AUTOMATON_OK;
    const int parent = newscreens::EscapeParent(m_state);
    if (parent == newscreens::kNone) return AUTOMATON_OK;
    if (const char* const trace = newscreens::EscapeTrace(m_state))
        Line(CTrace::kInfo, AutomatonText("%s - %d", trace, static_cast<int>(userType)));
    m_nextState = parent == newscreens::kReturnState ? m_ReturnState : parent;
    return AUTOMATON_NEXT_STATE;
}

// The menus.

int CMaintenanceAutomaton::ShowLedMessage(std::int32_t message, std::int32_t attribute, const char* name) {
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr)
        (void)screens->DisplayDeviceCommandResult(kLedScreen, kResultRunning, &m_dev.commandInProgress, nullptr);
    const std::int32_t answer = m_n.ledBoard->DisplayLedMessageList({message}, attribute);
    if (screens != nullptr)
        (void)screens->DisplayDeviceCommandResult(kLedScreen, answer == 0 ? kResultDone : kResultFailed,
                                                  &m_dev.commandInProgress, nullptr);
    Line(CTrace::kDebug, AutomatonText("Display LED %s %s - END", name, answer == 0 ? "Success" : "failed"));
    return answer;
}

bool CMaintenanceAutomaton::ActAtOnce(int function, int& result) {
    if (m_state == STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU &&
        (function == newscreens::kChsMaintenanceFunction || function == newscreens::kBidMaintenanceFunction)) {
        if (IMaintenanceCash* const cash = m_peers.cash) (void)cash->ClearAlarmRefundFailed();
        return false;  // the state change follows
    }
    if (m_state == STATE_TD_STATUS_MANAGER_MENU && function == 642) {
        result = AUTOMATON_OK;
        if (m_n.cstDispenser == nullptr) return true;
        result = m_n.cstDispenser->SendGetVersion();
        if (result != 0) {
            Line(CTrace::kError,
                 AutomatonText("In BeginCTDispensorTest - TestFunction return error (cf arg) - %d", result));
            return true;
        }
        const std::string version = m_n.cstDispenser->GetVersionText();
        m_TdVersionText.fill('\0');
        std::memcpy(m_TdVersionText.data(), version.data(), std::min(version.size(), kTdVersionChars));
        if (IMaintenanceMmi* const screens = Screens())
            (void)screens->DisplayDeviceCommandResult(kTdVersionScreen, kResultVersion, &m_dev.commandInProgress,
                                                      m_TdVersionText.data());
        return true;
    }
    if (m_state == STATE_ECU_STATUS_MANAGER_MENU && function >= kFirstEcuItem && function <= kLastEcuItem) {
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayEcuStatus(function - 679);
        result = AUTOMATON_OK;
        return true;
    }
    if (m_state == STATE_LED_MAINTEN_MENU && function == 761) {
        if (m_n.ledBoard != nullptr) (void)ShowLedMessage(kLedTest, 65535, "E_LED_TEST");
        result = AUTOMATON_OK;
        return true;
    }
    if ((m_state == STATE_BID_MAINTEN_MENU && function == 714) || (m_state == STATE_TD_MAINTEN_MENU && function == 723))
        m_ReturnState = m_state;
    if (m_state == STATE_CHS_MAINTEN_MENU && function == 701) m_bChsReinitPending = false;
    return false;
}

void CMaintenanceAutomaton::RunMenuEscapeAction() {
    IMaintenanceCash* const cash = m_peers.cash;
    if (m_state == STATE_BNR_MAINTEN_MENU && cash != nullptr) {
        (void)cash->KIV_BNA_Maint_CashInRollback();
        (void)cash->KIV_BNA_Initializing();
    } else if (m_state == STATE_CHS_MAINTEN_MENU && cash != nullptr && m_bChsReinitPending) {
        Line(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
        (void)cash->CHS_SingleFunc_ReInit();
        m_bChsReinitPending = false;
    } else if (m_state == STATE_LED_MAINTEN_MENU && m_n.ledBoard != nullptr) {
        (void)ShowLedMessage(kLedInMaintenance, 255, "E_LED_IN_MAINTANENCE");
    }
}

int CMaintenanceAutomaton::TreatManagerMenuScreen(const CKIVEvent& event) {
    NewScreenStateLine();
    const std::int16_t userType = event.GetUserType();
    if (userType == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        if (m_state != STATE_LED_MAINTEN_MENU)
            Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
        RunMenuEscapeAction();
        if (m_state == STATE_LED_MAINTEN_MENU)
            Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
        m_nextState = newscreens::EscapeParent(m_state);
        return AUTOMATON_NEXT_STATE;
    }
    if (userType != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const std::string text = NewScreenKeyedText(event);
    IMaintenanceMmi* const screens = Screens();
    if (m_state == STATE_CHS_MAINTEN_MENU && screens != nullptr) m_bChsReinitPending = true;
    const int function = screens != nullptr ? screens->GetMenuFunction(KeyedNumber(text)) : -1;
    int result = AUTOMATON_OK;
    if (function == -1 || ActAtOnce(function, result)) return result;
    const int next = newscreens::MenuChoice(m_state, function);
    if (next == newscreens::kNone) return AUTOMATON_OK;
    m_nextState = next;
    return AUTOMATON_NEXT_STATE;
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
