// The settings screens of the newer menus: the machine's static address, the
// clock, the refund and payment modes kept as the cash service's synthetic
// alarms, and the agent's shutdown. The clock takes only a real calendar time
// and moves the tool library's timers with it, so none fires early or late.
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTimerManager.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "platform/LocalClock.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/SyntheticAlarms.h"

namespace {

constexpr int kRefundModeFunction = 290;
constexpr int kPaymentModeFunction = 291;
constexpr int kShutdownFunction = 73;
constexpr int kRebootInProgressSubCode = 71;
constexpr int kSetIpFailed = 2;
constexpr int kSetIpDone = 1;
constexpr int kTimeDateAccepted = 2;
constexpr int kTimeSet = 3;
constexpr int kTimeNotUnderstood = 4;
constexpr int kTimeRefused = 5;

struct ModeAlarm {
    const char* name;
    bool raised;
};

// Refund modes 1 to 4: coin change, bill dispenser, all change.
constexpr std::array<std::array<bool, 3>, 4> kRefundModes{{
    {false, false, false},  // all change
    {true, true, true},     // no change
    {true, false, false},   // no coin change
    {false, true, false},   // no banknote change
}};
// Payment modes 1 to 3: banknotes, coins.
constexpr std::array<std::array<bool, 2>, 3> kPaymentModes{{
    {false, false},  // banknotes and coins
    {true, false},   // coins only
    {false, true},   // banknotes only
}};

// Three decimal numbers separated by minus signs, each a 16-bit field.
bool ReadThreeNumbers(const std::string& text, std::uint16_t& first, std::uint16_t& second, std::uint16_t& third) {
    int a = 0;
    int b = 0;
    int c = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d", &a, &b, &c) != 3) return false;
    for (const int value : {a, b, c})
        if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) return false;
    first = static_cast<std::uint16_t>(a);
    second = static_cast<std::uint16_t>(b);
    third = static_cast<std::uint16_t>(c);
    return true;
}

}  // namespace

void CMaintenanceAutomaton::SetSalesModeScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_SET_IP, &CMaintenanceAutomaton::TreatSetIpScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME, &CMaintenanceAutomaton::TreatSetSystemTimeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SHUTDOWN, &CMaintenanceAutomaton::TreatShutdownScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SET_REFUND_MODE, &CMaintenanceAutomaton::TreatSalesModeScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_SET_PAYMENT_MODE, &CMaintenanceAutomaton::TreatSalesModeScreen);
}

// ----------------------------------------------------------------- refund and payment modes

bool CMaintenanceAutomaton::CashAlarmRaised(std::int16_t alarm) {
    if (m_n.alarmManager == nullptr) return false;
    SAlarmRecord record{};
    return m_n.alarmManager->GetAlarmState(RORORODUZ_COMP, alarm, record) == 0 && record.value != 0;
}

int CMaintenanceAutomaton::GetRefundModeAlarms() {
    const bool change = CashAlarmRaised(cashsynth::kChangeDisable);
    const bool bills = CashAlarmRaised(cashsynth::kBillDispenserDisable);
    const bool coins = CashAlarmRaised(cashsynth::kCoinChangeDisable);
    if (change) return 2;
    if (coins) return 3;
    if (bills) return 4;
    return 1;
}

int CMaintenanceAutomaton::GetPaymentModeAlarms() {
    const bool bna = CashAlarmRaised(cashsynth::kBnaDisable);
    const bool coins = CashAlarmRaised(cashsynth::kCoinPaymentDisable);
    if (bna) return 2;
    if (coins) return 3;
    return 1;
}

void CMaintenanceAutomaton::SetRefundModeAlarms(int mode) {
    if (mode < 1 || mode > static_cast<int>(kRefundModes.size()) || m_n.cash == nullptr) return;
    const auto& row = kRefundModes[static_cast<std::size_t>(mode - 1)];
    for (const ModeAlarm& alarm :
         {ModeAlarm{cashsynth::kCoinChangeDisableName, row[0]}, ModeAlarm{cashsynth::kBillDispenserDisableName, row[1]},
          ModeAlarm{cashsynth::kChangeDisableName, row[2]}})
        m_n.cash->UpdateSynthAlarm(alarm.name, alarm.raised);
}

void CMaintenanceAutomaton::SetPaymentModeAlarms(int mode) {
    if (mode < 1 || mode > static_cast<int>(kPaymentModes.size()) || m_n.cash == nullptr) return;
    const auto& row = kPaymentModes[static_cast<std::size_t>(mode - 1)];
    for (const ModeAlarm& alarm :
         {ModeAlarm{cashsynth::kBnaDisableName, row[0]}, ModeAlarm{cashsynth::kCoinPaymentDisableName, row[1]}})
        m_n.cash->UpdateSynthAlarm(alarm.name, alarm.raised);
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetRefundMode() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetRefundMode - START");
    m_state = m_nextState = STATE_MAINTENANCE_SET_REFUND_MODE;
    if (auto* const screens = m_peers.systemScreens) (void)screens->DisplayRefundModeSetting(GetRefundModeAlarms());
    RelaunchTimer(kRefundModeFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetRefundMode - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceSetPaymentMode() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetPaymentMode - START");
    m_state = m_nextState = STATE_MAINTENANCE_SET_PAYMENT_MODE;
    if (auto* const screens = m_peers.systemScreens) (void)screens->DisplayPaymentModeSetting(GetPaymentModeAlarms());
    RelaunchTimer(kPaymentModeFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetPaymentMode - END");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatSalesModeScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const bool refund = m_state == STATE_MAINTENANCE_SET_REFUND_MODE;
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return GoTo(STATE_MAINTENANCE_KIV_USER_MODE_MENU);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int mode = KeyedNumber(NewScreenKeyedText(event));
    // A mode out of range is not applied; the screen shows the current one either way.
    if (refund)
        SetRefundModeAlarms(mode);
    else
        SetPaymentModeAlarms(mode);
    if (auto* const screens = m_peers.systemScreens) {
        if (refund)
            (void)screens->DisplayRefundModeSetting(GetRefundModeAlarms());
        else
            (void)screens->DisplayPaymentModeSetting(GetPaymentModeAlarms());
    }
    return AUTOMATON_OK;
}

// ----------------------------------------------------------------- network address

int CMaintenanceAutomaton::TreatSetIpScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ESC Received - %d", static_cast<int>(screen.code)));
        return GoTo(STATE_MAINTENANCE_LOCAL_CONFIG_MENU);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const std::string text = NewScreenKeyedText(event);
    auto* const screens = m_peers.testScreens;
    if (screens == nullptr) return AUTOMATON_OK;
    const bool allowed =
        std::all_of(text.begin(), text.end(), [](char c) { return IsIPAddressChar(c, true); }) && IsDottedAddress(text);
    if (!allowed) {
        (void)screens->DisplaySetIpResult(text.c_str(), kSetIpFailed);
        return AUTOMATON_OK;
    }
    const int result = SetStaticIPAddress(text);
    if (result == 0) {
        (void)screens->DisplaySetIpResult(text.c_str(), kSetIpDone);
    } else {
        // A request only recorded is not carried out: the agent is not told the address is set.
        if (result == maintenancenetwork::kOnlyRecorded)
            Line(CTrace::kInfo, AutomatonText("SetIP - %s recorded, not set", text.c_str()));
        (void)screens->DisplaySetIpResult(text.c_str(), kSetIpFailed);
        Line(CTrace::kDebug, AutomatonText("SetIP Error: - %d", result));
    }
    return AUTOMATON_OK;
}

// ----------------------------------------------------------------- clock

bool CMaintenanceAutomaton::SetLocalClock(const platform::SystemTime& local) {
    platform::SystemTime utc;
    platform::TimePoint target;
    if (!platform::LocalToSystemTimeUtc(local, utc) || !platform::FromSystemTimeUtc(utc, target)) return false;
    // The timers are due on this clock: each keeps the delay it had left. They move in one step,
    // before the clock when it goes forward and after it when it goes back, so none falls due early.
    const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(target - platform::Now());
    const bool forward = moved.count() > 0;
    if (forward) (void)CTimerManager::ShiftAllTimers(moved);
    if (!platform::SetSystemTime(utc)) {
        if (forward) (void)CTimerManager::ShiftAllTimers(-moved);
        return false;
    }
    if (!forward) (void)CTimerManager::ShiftAllTimers(moved);
    return true;
}

int CMaintenanceAutomaton::TreatSetSystemTimeScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return GoTo(STATE_MAINTENANCE_DEVICE_CONF_MENU);
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const std::string text = NewScreenKeyedText(event);
    auto* const screens = m_peers.testScreens;
    auto show = [&](const char* shown, int result) {
        if (screens != nullptr) (void)screens->DisplaySetSystemTime(shown, result);
    };
    platform::SystemTime& time = m_test.newLocalTime;
    switch (m_test.setTimeStep) {
        case 1:
            time = platform::SystemTime{};
            if (!ReadThreeNumbers(text, time.wYear, time.wMonth, time.wDay)) {
                show(nullptr, kTimeNotUnderstood);
                return AUTOMATON_OK;
            }
            m_test.setTimeStep = 2;
            show(text.c_str(), kTimeDateAccepted);
            return AUTOMATON_OK;
        case 2:
            if (!ReadThreeNumbers(text, time.wHour, time.wMinute, time.wSecond)) {
                show(nullptr, kTimeNotUnderstood);
                return AUTOMATON_OK;
            }
            if (!SetLocalClock(time)) {
                Line(CTrace::kWarning, "TreatAllMMIAll - STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME. Time refused");
                m_test.setTimeStep = 1;
                show(nullptr, kTimeRefused);
                return AUTOMATON_OK;
            }
            m_test.setTimeStep = 3;
            show(text.c_str(), kTimeSet);
            return AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}

// ----------------------------------------------------------------- shutdown

int CMaintenanceAutomaton::TreatShutdownScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_OS_REBOOT_MENU:
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_SHUTDOWN. SHUTDOWN Menu is displayed "
                               "- %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
        case E_OS_REBOOT_IN_PROGRESS:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_OS_REBOOT_IN_PROGRESS.");
            return AUTOMATON_OK;
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD):
            return PostScreenEvent(KeyedNumber(NewScreenKeyedText(event)) == 1 ? E_CONFIRM_REBOOT : E_KIV_MANAGEMENT);
        case E_CONFIRM_REBOOT:
            if (!ConfirmationGranted(kShutdownFunction, "STATE_MAINTENANCE_SHUTDOWN")) return AUTOMATON_OK;
            ExitAgent(
                {E_OS_REBOOT_IN_PROGRESS, kRebootInProgressSubCode, false,
                 [this](IMaintenanceMmi& screens) {
                     (void)screens.DisplayShutdownInProgress(2);
                     if (m_n.mmi != nullptr) (void)m_n.mmi->SendServiceStatus(1, 0);
                 },
                 3, "TreatAllMMIAll - STATE_MAINTENANCE_SHUTDOWN. SHUTDOWN requested by agent. send SESEND to Mode"});
            return AUTOMATON_OK;
        case E_KIV_MANAGEMENT:
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            Line(CTrace::kDebug, "ESC Detected");
            return GoTo(STATE_MAINTENANCE_SYSTEM_CONTROL_MENU);
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_SHUTDOWN. Unknown evtUserType (cf arg) - %d",
                               static_cast<int>(screen.code)));
            return AUTOMATON_OK;
    }
}
