/*
 * Carries the settings unit's requests to the screens, the alarm manager, the cash service, the
 * network and the clock. Ports gives the unit pointers to this one object under several
 * interfaces, and calls then come back through them. Components may be missing, in which case a
 * display or write is dropped and an alarm reads as not raised. Setting the clock is the one
 * operation with a strict order, since the timers must move along with it.
 */
#include "Appli/src/maintenance/systemcontrol/SystemSettingsLinks.h"

#include <array>
#include <chrono>

#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTimerManager.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/LocalClock.h"
#include "Services/cash/IApplicationCash.h"

namespace {
constexpr std::int16_t kCentralClockAlarm = 0;
// Counts the terminating null, so the text kept is at most 127 characters long.
constexpr std::size_t kAddressTextSize = 128;
}  // namespace

// The ports hold plain pointers to this object, which must therefore outlive the unit that
// receives them.
SystemSettingsPorts SystemSettingsLinks::Ports(IAutomatonTrace* trace) {
    SystemSettingsPorts ports;
    ports.modeScreens = m_c.systemScreens != nullptr ? this : nullptr;
    ports.clockScreens = m_c.testScreens != nullptr ? this : nullptr;
    ports.alarms = this;
    ports.address = this;
    ports.clock = this;
    ports.timer = this;
    ports.trace = trace;
    return ports;
}

void SystemSettingsLinks::ShowRefundMode(int mode) {
    if (m_c.systemScreens != nullptr) (void)m_c.systemScreens->DisplayRefundModeSetting(mode);
}

void SystemSettingsLinks::ShowPaymentMode(int mode) {
    if (m_c.systemScreens != nullptr) (void)m_c.systemScreens->DisplayPaymentModeSetting(mode);
}

void SystemSettingsLinks::ShowAddress(const char* address, int result) {
    if (m_c.testScreens != nullptr) (void)m_c.testScreens->DisplaySetIpResult(address, result);
}

void SystemSettingsLinks::ShowSystemTime(const char* shown, int result) {
    if (m_c.testScreens != nullptr) (void)m_c.testScreens->DisplaySetSystemTime(shown, result);
}

bool SystemSettingsLinks::CashAlarmRaised(std::int16_t alarm) {
    if (m_c.alarmManager == nullptr) return false;
    SAlarmRecord record{};
    // The query must succeed and the value be nonzero; a failed query counts as an alarm not
    // raised.
    return m_c.alarmManager->GetAlarmState(RORORODUZ_COMP, alarm, record) == 0 && record.value != 0;
}

bool SystemSettingsLinks::CentralClockAlarmRaised() {
    if (m_c.alarmManager == nullptr) return false;
    SAlarmRecord clock{};
    return m_c.alarmManager->GetAlarmState(CENTRAL_PROXY_COMP, kCentralClockAlarm, clock) == 0 && clock.value != 0;
}

void SystemSettingsLinks::WriteCashAlarm(const char* name, bool raised) {
    if (m_c.cash != nullptr) m_c.cash->UpdateSynthAlarm(name, raised);
}

std::string SystemSettingsLinks::Current() {
    // Must come before the read below, which takes the address this call has looked up.
    GetFirstAdapterAddress();
    // As the screen's address field holds it.
    std::string address = CurrentAdapterAddress();
    if (address.size() >= kAddressTextSize) address.resize(kAddressTextSize - 1);
    return address;
}

int SystemSettingsLinks::SetStatic(const std::string& address) { return SetStaticIPAddress(address); }

bool SystemSettingsLinks::SetLocal(const platform::SystemTime& local) {
    platform::SystemTime utc;
    platform::TimePoint target;
    // Both conversions come before any timer or clock is touched, so a time that cannot be
    // converted changes nothing.
    if (!platform::LocalToSystemTimeUtc(local, utc) || !platform::FromSystemTimeUtc(utc, target)) return false;
    // The timers move in one step, before the clock when it goes forward and after it when it
    // goes back, so none falls due early.
    const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(target - platform::Now());
    const bool forward = moved.count() > 0;
    if (forward) (void)CTimerManager::ShiftAllTimers(moved);
    if (!platform::SetSystemTime(utc)) {
        // The clock did not move, so the shift is undone; otherwise the timers would fall due late
        // by that amount.
        if (forward) (void)CTimerManager::ShiftAllTimers(-moved);
        return false;
    }
    // Going back 5 minutes gives -300000 ms. A timer with 10 seconds left, shifted before the
    // clock, would for a moment be 290 seconds overdue.
    if (!forward) (void)CTimerManager::ShiftAllTimers(moved);
    return true;
}

void SystemSettingsLinks::Relaunch(int function) {
    // Calling an empty std::function throws, hence the test.
    if (m_c.relaunchTimer) m_c.relaunchTimer(function);
}
