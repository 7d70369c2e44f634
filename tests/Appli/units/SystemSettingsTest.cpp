// The settings screens through their ports: the refund and payment modes
// written into and read back from the synthetic alarms, the static address
// asked only for a dotted address, and the clock set from a date then a time.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"
#include "Appli/src/maintenance/systemcontrol/SystemSettings.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/cash/SyntheticAlarms.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

// Mode, address and clock screens write into one list, each entry being the screen's name, its
// text and its result number. Comparing the last entry is therefore enough to know which screen
// was drawn last and with what.
class FakeSettingScreens : public IModeSettingScreens, public IClockAddressScreens {
public:
    void ShowRefundMode(int mode) override { shown.push_back("refund " + std::to_string(mode)); }
    void ShowPaymentMode(int mode) override { shown.push_back("payment " + std::to_string(mode)); }
    void ShowAddress(const char* address, int result) override {
        shown.push_back("address " + std::string(address) + " " + std::to_string(result));
    }
    // A null text is recorded as "-", which keeps a screen drawn without a text distinct from one
    // drawn with an empty text.
    void ShowSystemTime(const char* text, int result) override {
        shown.push_back("time " + std::string(text != nullptr ? text : "-") + " " + std::to_string(result));
    }
    std::string Last() const { return shown.empty() ? std::string() : shown.back(); }
    std::vector<std::string> shown;
};

// The synthetic alarms by name, their numbers as the cash service raises them.
class FakeSettingAlarms : public ISettingAlarms {
public:
    bool CashAlarmRaised(std::int16_t alarm) override { return raised.count(alarm) != 0; }
    bool CentralClockAlarmRaised() override { return clockAlarm; }
    // Writing also updates the raised set that CashAlarmRaised reads. Without this the mode read
    // back after a key would never change. A name outside kNumbers makes at() throw, so a misspelt
    // alarm fails the test.
    void WriteCashAlarm(const char* name, bool on) override {
        written.push_back(std::string(name) + (on ? " 1" : " 0"));
        const std::int16_t number = kNumbers.at(name);
        if (on)
            raised.insert(number);
        else
            raised.erase(number);
    }
    const std::map<std::string, std::int16_t> kNumbers{
        {cashsynth::kChangeDisableName, cashsynth::kChangeDisable},
        {cashsynth::kBnaDisableName, cashsynth::kBnaDisable},
        {cashsynth::kBillDispenserDisableName, cashsynth::kBillDispenserDisable},
        {cashsynth::kCoinPaymentDisableName, cashsynth::kCoinPaymentDisable},
        {cashsynth::kCoinChangeDisableName, cashsynth::kCoinChangeDisable}};
    // Tests also assign this set directly, to put up combinations of alarms that no single key
    // writes.
    std::set<std::int16_t> raised;
    std::vector<std::string> written;
    bool clockAlarm = false;
};

class FakeSettingMachine : public IMachineAddress, public IMachineClock, public IAgentTimer {
public:
    std::string Current() override { return "10.0.0.7"; }
    // The address is recorded whatever the result, so `asked` tells an address that was tried and
    // not set from one that was refused before reaching the machine.
    int SetStatic(const std::string& address) override {
        asked.push_back(address);
        return addressResult;
    }
    // A refused time is recorded too, so the number of entries is the number of attempts, not of
    // successes.
    bool SetLocal(const platform::SystemTime& local) override {
        set.push_back(local);
        return clockAccepts;
    }
    void Relaunch(int function) override { timers.push_back(function); }
    std::vector<std::string> asked;
    int addressResult = 0;
    std::vector<platform::SystemTime> set;
    bool clockAccepts = true;
    std::vector<int> timers;
};

MMIScreenEvent SettingKey(const std::string& typed) {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    screen.typed = typed;
    return screen;
}

MMIScreenEvent SettingEscape() {
    MMIScreenEvent screen;
    screen.code = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    return screen;
}

class SystemSettingsTest : public ::testing::Test {
protected:
    // Without screens both screen pointers are null while the other ports stay connected, which
    // lets a test see what still happens when nothing can be drawn.
    SystemSettingsPorts Ports(bool withScreens = true) {
        SystemSettingsPorts ports;
        ports.modeScreens = withScreens ? &screens : nullptr;
        ports.clockScreens = withScreens ? &screens : nullptr;
        ports.alarms = &alarms;
        ports.address = &machine;
        ports.clock = &machine;
        ports.timer = &machine;
        ports.trace = &trace;
        return ports;
    }
    // The fakes come before the unit because members are constructed in declaration order and
    // destroyed in reverse: the unit's ports point at them for its whole life.
    FakeSettingScreens screens;
    FakeSettingAlarms alarms;
    FakeSettingMachine machine;
    saletest::TraceRecorder trace;
    SystemSettings unit{Ports()};
    using Mode = SystemSettings::SalesMode;
};

TEST_F(SystemSettingsTest, AKeyedModeIsWrittenIntoTheSyntheticAlarmsAndTheScreenShowsTheModeReadBack) {
    unit.BeginRefundMode();
    // With no alarm raised the refund mode reads as 1.
    EXPECT_EQ(screens.shown, std::vector<std::string>{"refund 1"});
    EXPECT_EQ(machine.timers, std::vector<int>{SystemSettings::kRefundModeFunction});
    // The rows run on one unit and build on each other. Refund "3" raises only the coin change
    // alarm and reads back as 3; "2" raises all three; "5", "0" and "x" write nothing, so the
    // screen shows the 2 left by the row before. Refund takes "4" while payment refuses it and
    // keeps 3. Reordering the rows changes the expected texts.
    const struct {
        Mode mode;
        const char* key;
        std::vector<std::string> written;
        const char* shown;
    } cases[] = {
        {Mode::kRefund,
         "3",
         {"ALARM_SYNTH_COIN_CHANGE_DISABLE 1", "ALARM_SYNTH_BILL_DISPENSER_DISABLE 0", "ALARM_SYNTH_CHANGE_DISABLE 0"},
         "refund 3"},
        {Mode::kRefund,
         "2",
         {"ALARM_SYNTH_COIN_CHANGE_DISABLE 1", "ALARM_SYNTH_BILL_DISPENSER_DISABLE 1", "ALARM_SYNTH_CHANGE_DISABLE 1"},
         "refund 2"},
        {Mode::kRefund, "5", {}, "refund 2"},
        {Mode::kRefund, "0", {}, "refund 2"},
        {Mode::kRefund, "x", {}, "refund 2"},
        {Mode::kRefund,
         "4",
         {"ALARM_SYNTH_COIN_CHANGE_DISABLE 0", "ALARM_SYNTH_BILL_DISPENSER_DISABLE 1", "ALARM_SYNTH_CHANGE_DISABLE 0"},
         "refund 4"},
        {Mode::kPayment, "3", {"ALARM_SYNTH_BNA_DISABLE 0", "ALARM_SYNTH_COIN_PAYMENT_DISABLE 1"}, "payment 3"},
        {Mode::kPayment, "4", {}, "payment 3"},
        {Mode::kPayment, "2", {"ALARM_SYNTH_BNA_DISABLE 1", "ALARM_SYNTH_COIN_PAYMENT_DISABLE 0"}, "payment 2"},
        {Mode::kPayment, "1", {"ALARM_SYNTH_BNA_DISABLE 0", "ALARM_SYNTH_COIN_PAYMENT_DISABLE 0"}, "payment 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Only the record of writes is cleared; the raised alarms carry over to the next row.
        alarms.written.clear();
        EXPECT_EQ(unit.OnModeScreen(c.mode, SettingKey(c.key)), MaintenanceStep::Stay());
        EXPECT_EQ(alarms.written, c.written);
        EXPECT_EQ(screens.Last(), c.shown);
    }
    // Read back in the order of precedence: no change before no coin change before no banknote change.
    alarms.raised = {cashsynth::kBillDispenserDisable, cashsynth::kCoinChangeDisable};
    // The bill dispenser alarm alone would read as 4, but the coin change alarm raised with it
    // wins and gives 3.
    EXPECT_EQ(unit.RefundMode(), 3);
    alarms.raised.insert(cashsynth::kChangeDisable);
    // Adding the change alarm to the same two turns the 3 into a 2.
    EXPECT_EQ(unit.RefundMode(), 2);
    alarms.raised = {cashsynth::kBnaDisable, cashsynth::kCoinPaymentDisable};
    // With both payment alarms raised, the banknote one is looked at first: 2, not 3.
    EXPECT_EQ(unit.PaymentMode(), 2);
    EXPECT_EQ(unit.OnModeScreen(Mode::kPayment, SettingEscape()),
              MaintenanceStep::To(STATE_MAINTENANCE_KIV_USER_MODE_MENU));
    // A code that is neither a key nor an escape must not even redraw the screen, hence the count
    // taken before and compared after.
    MMIScreenEvent other;
    other.code = E_FUNCTION_DISPLAY;
    const std::size_t shown = screens.shown.size();
    EXPECT_EQ(unit.OnModeScreen(Mode::kRefund, other), MaintenanceStep::Stay());
    EXPECT_EQ(screens.shown.size(), shown);
}

TEST_F(SystemSettingsTest, WithoutTheModeScreensAKeyedModeIsStillApplied) {
    SystemSettings bare{Ports(false)};
    bare.BeginPaymentMode();
    EXPECT_EQ(bare.OnModeScreen(Mode::kPayment, SettingKey("2")), MaintenanceStep::Stay());
    // The alarm is the only evidence here, since there is no screen to show the mode. Key "2"
    // raises the banknote alarm and leaves the coin one down.
    EXPECT_EQ(alarms.raised, std::set<std::int16_t>{cashsynth::kBnaDisable});
    EXPECT_TRUE(screens.shown.empty());
}

TEST_F(SystemSettingsTest, OnlyADottedAddressIsAskedForAndOnlyOneSetIsShownSet) {
    unit.BeginAddress();
    EXPECT_EQ(screens.shown, std::vector<std::string>{"address 10.0.0.7 0"});
    // Each text breaks one rule: a number above 255, three numbers only, nothing at all, a letter,
    // and a space in place of a dot. The refusal shows the text as typed, with result 2.
    for (const char* refused : {"10.0.0.256", "10.0.0", "", "10.0.a.1", "10.0.0 1"}) {
        EXPECT_EQ(unit.OnAddressScreen(SettingKey(refused)), MaintenanceStep::Stay());
        EXPECT_EQ(screens.Last(), "address " + std::string(refused) + " 2");
    }
    EXPECT_TRUE(machine.asked.empty());
    EXPECT_EQ(unit.OnAddressScreen(SettingKey("10.1.2.3")), MaintenanceStep::Stay());
    EXPECT_EQ(screens.Last(), "address 10.1.2.3 1");
    // The machine was asked and answered that the address is only recorded. The screen gives the
    // same 2 as for a malformed address, so the trace line is what tells the two cases apart.
    machine.addressResult = maintenancenetwork::kOnlyRecorded;
    EXPECT_EQ(unit.OnAddressScreen(SettingKey("10.1.2.4")), MaintenanceStep::Stay());
    EXPECT_EQ(screens.Last(), "address 10.1.2.4 2");
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "SetIP - 10.1.2.4 recorded, not set"));
    EXPECT_EQ(machine.asked, (std::vector<std::string>{"10.1.2.3", "10.1.2.4"}));
    EXPECT_EQ(unit.OnAddressScreen(SettingEscape()), MaintenanceStep::To(STATE_MAINTENANCE_LOCAL_CONFIG_MENU));
    // Without the screens no address is asked for.
    SystemSettings bare{Ports(false)};
    EXPECT_EQ(bare.OnAddressScreen(SettingKey("10.1.2.5")), MaintenanceStep::Stay());
    // Still the two earlier addresses: a well-formed address is dropped too when the result could
    // not be shown.
    EXPECT_EQ(machine.asked.size(), 2u);
}

TEST_F(SystemSettingsTest, TheClockTakesADateThenATimeAndARefusalAsksTheDateAgain) {
    // Without the central clock alarm the screen reads no key.
    unit.BeginClock();
    EXPECT_EQ(unit.ClockStep(), 0);
    EXPECT_EQ(screens.Last(), "time - 0");
    EXPECT_EQ(unit.OnClockScreen(SettingKey("2024-3-1")), MaintenanceStep::Stay());
    // The one entry is the screen drawn by BeginClock; the key drew nothing.
    EXPECT_EQ(screens.shown.size(), 1u);

    alarms.clockAlarm = true;
    unit.BeginClock();
    // The timer is relaunched on each entry, including the first one, where no key is read.
    EXPECT_EQ(machine.timers, (std::vector<int>{SystemSettings::kSetTimeFunction, SystemSettings::kSetTimeFunction}));
    // The keys are one conversation, in order: step 1 waits for the date, 2 for the time, and 3
    // means set. A malformed text shows 4 and keeps the step. 2024-2-30 passes as a date, because
    // at that point only its numbers are checked; the clock judges the date and time together. Its
    // refusal shows 5 and goes back to step 1.
    const struct {
        const char* key;
        bool accepts;
        const char* shown;
        int step;
    } keys[] = {
        {"2024/2/30", true, "time - 4", 1},     // not three numbers
        {"2024-2-70000", true, "time - 4", 1},  // a field beyond 16 bits
        {"2024-2-30", true, "time 2024-2-30 2", 2}, {"10:20:30", true, "time - 4", 2},
        {"10-20-30", false, "time - 5", 1},  // refused by the clock: the date again
        {"2024-3-1", true, "time 2024-3-1 2", 2},   {"10-20-30", true, "time 10-20-30 3", 3},
        {"1-2-3", true, "time 10-20-30 3", 3},  // set: no further key is read
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // This only matters on the key that completes a time, as the clock is not asked before
        // then.
        machine.clockAccepts = k.accepts;
        EXPECT_EQ(unit.OnClockScreen(SettingKey(k.key)), MaintenanceStep::Stay());
        EXPECT_EQ(screens.Last(), k.shown);
        EXPECT_EQ(unit.ClockStep(), k.step);
    }
    // One attempt was refused and one accepted. The malformed keys and the key typed after the
    // setting never reached the clock.
    ASSERT_EQ(machine.set.size(), 2u);
    const platform::SystemTime& set = machine.set.back();
    // The date and the time came from two separate keys, and the earlier refused date has left
    // nothing behind.
    EXPECT_EQ(std::vector<int>({set.wYear, set.wMonth, set.wDay, set.wHour, set.wMinute, set.wSecond}),
              (std::vector<int>{2024, 3, 1, 10, 20, 30}));
    EXPECT_TRUE(trace.Has(CTrace::kWarning, "TreatAllMMIAll - STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME. Time refused"));
    EXPECT_EQ(unit.OnClockScreen(SettingEscape()), MaintenanceStep::To(STATE_MAINTENANCE_DEVICE_CONF_MENU));
}

}  // namespace
