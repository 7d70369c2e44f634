/*
 * Drives four settings screens through one cycle: a Begin method shows the present state and
 * relaunches the agent's timer, then the route table brings the agent's answers to a handler. The
 * handler leaves on escape, ignores events that are not keys, and otherwise applies the typed text
 * and shows the outcome. The refund and payment modes have no field here; they are worked out from
 * the cash alarms at every display and written back through two tables. The clock is the
 * exception, keeping its step and the half-composed time between events, so BeginClock must run
 * before its answers are read. Ports are tested for null before use.
 */
#include "Appli/src/maintenance/systemcontrol/SystemSettings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/SyntheticAlarms.h"

namespace {

// Results for ShowAddress; BeginAddress passes 0 instead, when nothing has been tried yet.
constexpr int kSetIpFailed = 2;
constexpr int kSetIpDone = 1;
// Results for ShowSystemTime. They start at 2 because BeginClock passes the step itself, 0 or 1,
// as the opening result.
constexpr int kTimeDateAccepted = 2;
constexpr int kTimeSet = 3;
constexpr int kTimeNotUnderstood = 4;
constexpr int kTimeRefused = 5;

// Pairs an alarm's name with the state a mode wants for it, so that the setters can write a table
// row in a loop.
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
    // Read as int rather than directly into 16-bit fields, so that negative and oversized numbers
    // can still be seen and refused.
    int a = 0;
    int b = 0;
    int c = 0;
    // "2024-03-15" gives 2024, 3 and 15. Text with fewer than three numbers, or with another
    // separator, is refused.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &a, &b, &c) != 3) return false;
    // Checked before the casts, which would otherwise wrap silently: 65536 would become 0.
    // "12--5-30" parses with -5 in the middle and is refused here. No calendar check is made at
    // this stage.
    for (const int value : {a, b, c})
        if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) return false;
    // The outputs are written once everything has passed, so a refused text leaves the caller's
    // fields as they were.
    first = static_cast<std::uint16_t>(a);
    second = static_cast<std::uint16_t>(b);
    third = static_cast<std::uint16_t>(c);
    return true;
}

}  // namespace

// The returned span stays valid because the table has static storage. Both sales modes share one
// handler, which tells them apart by the event's state.
std::span<const ScreenRoute<SystemSettings>> SystemSettings::ScreenRoutes() {
    static constexpr ScreenRoute<SystemSettings> kRoutes[] = {
        {STATE_MAINTENANCE_NEWMMI_SET_IP, &SystemSettings::OnAddressScreen, ScreenInput::kKeyedText},
        {STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME, &SystemSettings::OnClockScreen, ScreenInput::kKeyedText},
        {STATE_MAINTENANCE_SET_REFUND_MODE, &SystemSettings::OnSalesModeScreen, ScreenInput::kKeyedText},
        {STATE_MAINTENANCE_SET_PAYMENT_MODE, &SystemSettings::OnSalesModeScreen, ScreenInput::kKeyedText},
    };
    return kRoutes;
}

void SystemSettings::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void SystemSettings::RelaunchTimer(int function) {
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(function);
}

// ----------------------------------------------------------------- refund and payment modes

bool SystemSettings::CashAlarmRaised(std::int16_t alarm) {
    return m_ports.alarms != nullptr && m_ports.alarms->CashAlarmRaised(alarm);
}

// Inverse of the kRefundModes table. With no alarm raised, or no alarm port, the result is mode 1.
int SystemSettings::RefundMode() {
    const bool change = CashAlarmRaised(cashsynth::kChangeDisable);
    const bool bills = CashAlarmRaised(cashsynth::kBillDispenserDisable);
    const bool coins = CashAlarmRaised(cashsynth::kCoinChangeDisable);
    // Tested first because mode 2 raises all three alarms; testing the coins first would report it
    // as mode 3.
    if (change) return 2;
    if (coins) return 3;
    if (bills) return 4;
    return 1;
}

// Inverse of the kPaymentModes table. No row raises both alarms, but if both are found raised the
// banknote one wins and the result is 2.
int SystemSettings::PaymentMode() {
    const bool bna = CashAlarmRaised(cashsynth::kBnaDisable);
    const bool coins = CashAlarmRaised(cashsynth::kCoinPaymentDisable);
    if (bna) return 2;
    if (coins) return 3;
    return 1;
}

void SystemSettings::SetRefundMode(int mode) {
    // The range test protects the index below: modes count from 1 and rows from 0, so 0 and 5 must
    // both stop here.
    if (mode < 1 || mode > static_cast<int>(kRefundModes.size()) || m_ports.alarms == nullptr) return;
    const auto& row = kRefundModes[static_cast<std::size_t>(mode - 1)];
    // Cleared alarms are written as well as raised ones, so nothing of the previous mode remains.
    // The names must follow the table's column order: coin change, bill dispenser, all change.
    // Mode 4 takes row {false, true, false}, which clears the first, raises the second and clears
    // the third.
    for (const ModeAlarm& alarm :
         {ModeAlarm{cashsynth::kCoinChangeDisableName, row[0]}, ModeAlarm{cashsynth::kBillDispenserDisableName, row[1]},
          ModeAlarm{cashsynth::kChangeDisableName, row[2]}})
        m_ports.alarms->WriteCashAlarm(alarm.name, alarm.raised);
}

void SystemSettings::SetPaymentMode(int mode) {
    if (mode < 1 || mode > static_cast<int>(kPaymentModes.size()) || m_ports.alarms == nullptr) return;
    const auto& row = kPaymentModes[static_cast<std::size_t>(mode - 1)];
    // Same scheme as the refund mode, with the columns in the order banknotes, coins. Mode 3
    // clears the banknote alarm and raises the coin one.
    for (const ModeAlarm& alarm :
         {ModeAlarm{cashsynth::kBnaDisableName, row[0]}, ModeAlarm{cashsynth::kCoinPaymentDisableName, row[1]}})
        m_ports.alarms->WriteCashAlarm(alarm.name, alarm.raised);
}

// Takes no mode number: the value shown is read back from the alarms, so the agent sees what they
// hold rather than what was typed.
void SystemSettings::ShowMode(SalesMode mode) {
    if (m_ports.modeScreens == nullptr) return;
    if (mode == SalesMode::kRefund)
        m_ports.modeScreens->ShowRefundMode(RefundMode());
    else
        m_ports.modeScreens->ShowPaymentMode(PaymentMode());
}

void SystemSettings::BeginRefundMode() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetRefundMode - START");
    ShowMode(SalesMode::kRefund);
    RelaunchTimer(kRefundModeFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetRefundMode - END");
}

void SystemSettings::BeginPaymentMode() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetPaymentMode - START");
    ShowMode(SalesMode::kPayment);
    RelaunchTimer(kPaymentModeFunction);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetPaymentMode - END");
}

// Any state other than the refund one counts as payment, which holds as long as the route table
// sends just these two states here.
MaintenanceStep SystemSettings::OnSalesModeScreen(const MMIScreenEvent& screen) {
    return OnModeScreen(screen.state == STATE_MAINTENANCE_SET_REFUND_MODE ? SalesMode::kRefund : SalesMode::kPayment,
                        screen);
}

MaintenanceStep SystemSettings::OnModeScreen(SalesMode mode, const MMIScreenEvent& screen) {
    if (IsEscape(screen)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_KIV_USER_MODE_MENU);
    }
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    // A mode out of range is not applied; the screen shows the current one either way.
    if (mode == SalesMode::kRefund)
        SetRefundMode(KeyedNumber(screen.typed));
    else
        SetPaymentMode(KeyedNumber(screen.typed));
    ShowMode(mode);
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- network address

void SystemSettings::BeginAddress() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetIP - START");
    RelaunchTimer(kSetIpFunction);
    if (m_ports.clockScreens != nullptr) {
        // Kept in a local string so that the pointer passed to the screen stays valid during the
        // call. Without an address port the field is shown empty.
        const std::string address = m_ports.address != nullptr ? m_ports.address->Current() : std::string();
        m_ports.clockScreens->ShowAddress(address.c_str(), 0);
    }
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetIP - END");
}

MaintenanceStep SystemSettings::OnAddressScreen(const MMIScreenEvent& screen) {
    if (IsEscape(screen)) {
        Line(CTrace::kInfo, AutomatonText("ESC Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_LOCAL_CONFIG_MENU);
    }
    IClockAddressScreens* const screens = m_ports.clockScreens;
    // Without the screens the address is not changed either, since its outcome could not be shown.
    if (!IsKey(screen) || screens == nullptr) return MaintenanceStep::Stay();
    const std::string& text = screen.typed;
    // all_of is true for an empty text, so the verdict on an empty entry rests with
    // IsDottedAddress.
    const bool allowed =
        std::all_of(text.begin(), text.end(), [](char c) { return IsIPAddressChar(c, true); }) && IsDottedAddress(text);
    if (!allowed) {
        screens->ShowAddress(text.c_str(), kSetIpFailed);
        return MaintenanceStep::Stay();
    }
    // A missing address port is handled as a failure to record, and so takes the failure path
    // below.
    const int result = m_ports.address != nullptr ? m_ports.address->SetStatic(text) : maintenancenetwork::kNotRecorded;
    if (result == 0) {
        screens->ShowAddress(text.c_str(), kSetIpDone);
        return MaintenanceStep::Stay();
    }
    // A request only recorded is not carried out: the agent is not told the address is set.
    if (result == maintenancenetwork::kOnlyRecorded)
        Line(CTrace::kInfo, AutomatonText("SetIP - %s recorded, not set", text.c_str()));
    // Shared by every nonzero result, the merely recorded one included. The typed text is shown
    // again with the failure, and the code itself goes to the trace.
    screens->ShowAddress(text.c_str(), kSetIpFailed);
    Line(CTrace::kDebug, AutomatonText("SetIP Error: - %d", result));
    return MaintenanceStep::Stay();
}

// ----------------------------------------------------------------- clock

void SystemSettings::ShowTime(const char* shown, int result) {
    if (m_ports.clockScreens != nullptr) m_ports.clockScreens->ShowSystemTime(shown, result);
}

void SystemSettings::BeginClock() {
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetSystemTime - START");
    RelaunchTimer(kSetTimeFunction);
    const bool alarmed = m_ports.alarms != nullptr && m_ports.alarms->CentralClockAlarmRaised();
    // Step 1 opens the date entry. Step 0 has no case in OnClockScreen, so text keyed without the
    // central clock alarm changes nothing.
    m_clockStep = alarmed ? 1 : 0;
    ShowTime(nullptr, m_clockStep);
    Line(CTrace::kDebug, "BeginNewMMIMaintenanceSetSystemTime - END");
}

// A small state machine: step 1 reads the date, step 2 reads the time and sets the clock, step 3
// is the end. Keying "2024-03-15" and then "14-30-00" moves it from 1 to 2 to 3.
MaintenanceStep SystemSettings::OnClockScreen(const MMIScreenEvent& screen) {
    if (IsEscape(screen)) {
        Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::To(STATE_MAINTENANCE_DEVICE_CONF_MENU);
    }
    if (!IsKey(screen)) return MaintenanceStep::Stay();
    const std::string& text = screen.typed;
    // Refers to the member, not a copy: the date arrives in one event and has to survive until the
    // time arrives in another.
    platform::SystemTime& time = m_newLocalTime;
    switch (m_clockStep) {
        case 1:
            // Drops what an earlier attempt left, so a new date is never combined with an old
            // time.
            time = platform::SystemTime{};
            if (!ReadThreeNumbers(text, time.wYear, time.wMonth, time.wDay)) {
                ShowTime(nullptr, kTimeNotUnderstood);
                return MaintenanceStep::Stay();
            }
            m_clockStep = 2;
            ShowTime(text.c_str(), kTimeDateAccepted);
            return MaintenanceStep::Stay();
        case 2:
            // An unreadable time leaves both the date and the step untouched, so the agent can
            // simply key the time again.
            if (!ReadThreeNumbers(text, time.wHour, time.wMinute, time.wSecond)) {
                ShowTime(nullptr, kTimeNotUnderstood);
                return MaintenanceStep::Stay();
            }
            // An impossible date is found out here, not at step 1: "2024-13-40" fits the 16-bit
            // fields and is accepted until SetLocal has to convert it.
            if (m_ports.clock == nullptr || !m_ports.clock->SetLocal(time)) {
                Line(CTrace::kWarning, "TreatAllMMIAll - STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME. Time refused");
                // Goes back to the date, because the refusal does not tell whether the date or the
                // time was at fault.
                m_clockStep = 1;
                ShowTime(nullptr, kTimeRefused);
                return MaintenanceStep::Stay();
            }
            m_clockStep = 3;
            ShowTime(text.c_str(), kTimeSet);
            return MaintenanceStep::Stay();
        // Steps 0 and 3 end here. Once the clock is set, further keys have no effect until
        // BeginClock runs again.
        default:
            return MaintenanceStep::Stay();
    }
}
