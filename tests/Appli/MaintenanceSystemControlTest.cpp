// The maintenance automaton's system control: the first initialisation, the
// change of operating mode, the agent's exits, the selection and pre-sales
// modes, the refund and payment modes, the clock and the network address, on
// recording neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Appli/ModeEventTypes.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IFinancialCounter.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTimerManager.h"
#include "MaintenanceTestBench.h"
#include "mmi/IAgentSystemScreens.h"
#include "mmi/IAgentTestScreens.h"
#include "mmi/MMICodes.h"
#include "MsgCom/IMsgCom.h"
#include "platform/Clock.h"
#include "securityagent/IApplicationSecurity.h"
#include "Services/cash/SyntheticAlarms.h"
#include "tests/support/FakeLog.h"

namespace {

using maintenancetest::Bench;
using maintenancetest::RecordingSession;
using namespace std::chrono_literals;

// Each recorded display becomes one text of the call's name and its numbers, so a test can check
// what the agent sees by comparing strings. The overrides that just return 0 leave no trace, so
// Last() still gives the call before them.
class Screens : public testsupport::FakeMaintenanceMmi, public IAgentSystemScreens, public IAgentTestScreens {
public:
    int DisplayFirstInit(const std::vector<std::int32_t>& positions) override {
        return Shown("DisplayFirstInit " + std::to_string(positions.size()));
    }
    int DisplayFirstInitLogicalId(std::int32_t current, std::int32_t keyed) override {
        return Shown("DisplayFirstInitLogicalId " + std::to_string(current) + " " + std::to_string(keyed));
    }
    int DisplayFirstInitDeviceId(std::int32_t current, std::int32_t keyed) override {
        return Shown("DisplayFirstInitDeviceId " + std::to_string(current) + " " + std::to_string(keyed));
    }
    int DisplayFirstInitUdpPort(std::int32_t current, std::int32_t keyed) override {
        return Shown("DisplayFirstInitUdpPort " + std::to_string(current) + " " + std::to_string(keyed));
    }
    int DisplayRefundModeSetting(int mode) override {
        return Shown("DisplayRefundModeSetting " + std::to_string(mode));
    }
    int DisplayPaymentModeSetting(int mode) override {
        return Shown("DisplayPaymentModeSetting " + std::to_string(mode));
    }
    int DisplayDioTest(std::int16_t, std::uint8_t) override { return 0; }
    int DisplayResetRecycler(std::int16_t, std::uint8_t) override { return 0; }
    int DisplayResetTokenTrashResult(std::uint8_t) override { return 0; }
    int DisplayUpsTest(const UpsReading*, const std::uint8_t*) override { return 0; }
    int DisplayUpsInfo(const char*, bool) override { return 0; }
    // The address is left out of the record. Only the result number can be checked here; the
    // address itself is checked in the request log.
    int DisplaySetIpResult(const char*, int result) override {
        return Shown("DisplaySetIpResult " + std::to_string(result));
    }
    int DisplaySetSystemTime(const char*, int result) override {
        return Shown("DisplaySetSystemTime " + std::to_string(result));
    }
    int DisplayLedTest() override { return 0; }
    int DisplayNotInPositionWarning(const std::uint8_t*) override { return 0; }
    int DisplayDenominationReport() override { return 0; }
    // This goes into the same record as the screens, so a service status sent after a display
    // takes its place in Last().
    int SendServiceStatus(int type, int station) override {
        return Shown("SendServiceStatus " + std::to_string(type) + " " + std::to_string(station));
    }
    // Gives an empty string when nothing was recorded, so a comparison with an expected screen
    // fails with a readable message instead of reading past an empty list.
    std::string Last() const {
        const auto calls = Calls();
        return calls.empty() ? std::string() : calls.back();
    }

private:
    int Shown(std::string call) {
        Record(std::move(call));
        return 0;
    }
};

// The cash service: the synthetic alarms it is told go straight to the alarm manager's states.
class Cash : public testsupport::FakeApplicationCash {
public:
    // Holds a reference, not a copy: the alarms written here are the ones the automaton reads its
    // modes back from, and they must outlive this object.
    explicit Cash(maintenancetest::Alarms& alarms) : m_alarms(alarms) {}
    // Recorded first, applied second. A name missing from the table still appears in the record
    // but changes no alarm state, so a misspelt name shows up as a mode that reads back unchanged.
    void UpdateSynthAlarm(const std::string& name, bool on) override {
        Record("UpdateSynthAlarm " + name + " " + (on ? "1" : "0"));
        static const std::pair<const char*, int> kNumbers[] = {
            {cashsynth::kChangeDisableName, cashsynth::kChangeDisable},
            {cashsynth::kBnaDisableName, cashsynth::kBnaDisable},
            {cashsynth::kBillDispenserDisableName, cashsynth::kBillDispenserDisable},
            {cashsynth::kCoinPaymentDisableName, cashsynth::kCoinPaymentDisable},
            {cashsynth::kCoinChangeDisableName, cashsynth::kCoinChangeDisable}};
        for (const auto& [alarmName, number] : kNumbers) {
            // A std::string is compared with a character pointer here, so the contents count and
            // not the addresses.
            if (name != alarmName) continue;
            if (on)
                m_alarms.active.insert({RORORODUZ_COMP, number});
            else
                m_alarms.active.erase({RORORODUZ_COMP, number});
        }
    }
    void setNumberAutoReset(int errorClass, int value) override {
        Record("setNumberAutoReset " + std::to_string(errorClass) + " " + std::to_string(value));
    }

private:
    maintenancetest::Alarms& m_alarms;
};

class Security : public testsupport::CallRecorder, public IApplicationSecurity {
public:
    // Splits by fixed bits: 0x208123 gives operator 0x20 (32) and equipment number 0x123 (291),
    // the current device the first initialisation screens show. The type is always 0 and the byte
    // pointer is not used.
    void SplitMachineId(std::uint32_t machineId, std::uint8_t*, int& operatorId, int& equipmentType,
                        int& equipmentNumber) const override {
        operatorId = static_cast<int>(machineId >> 16) & 0xFF;
        equipmentType = 0;
        equipmentNumber = static_cast<int>(machineId) & 0xFFF;
    }
    // The fixed part is 0x208000 and the low 12 bits take the device: 12 gives 0x20800C, 4095
    // gives 0x208FFF. 4096 would be masked to 0 and give 0x208000, a plausible but wrong identity,
    // so the bound has to be checked before this call.
    void BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const override {
        machineId = 0x20u << 16 | 0x80u << 8 | (static_cast<std::uint32_t>(equipmentNumber) & 0xFFFu);
    }
    // Despite the name, the tests expect the whole machine id here, such as 0x208FFF, and not the
    // 12-bit device number. Nothing is stored, so the current identity stays the same after a
    // call.
    void SetEquipmentNumber(int number) override { Record("SetEquipmentNumber " + std::to_string(number)); }
    bool UpdateKey(std::int32_t, std::span<const std::uint8_t>, std::int32_t,
                   const std::vector<ICmdReaderWriter*>&) override {
        return true;
    }
};

// Recording a new port does not change the port returned: GetUdpPort keeps answering 5000 until a
// test writes the field. Each case therefore starts from the same old port.
class MsgCom : public testsupport::CallRecorder, public IMsgCom {
public:
    bool Send(const RMsgComMessage&) override { return true; }
    void ResendStatus() override {}
    void Reconnect() override {}
    void Connect() override {}
    std::uint16_t GetUdpPort() override { return port; }
    void SetUdpPort(std::uint16_t value) override { Record("SetUdpPort " + std::to_string(value)); }
    void GetScIpAddress(char16_t* buffer, std::size_t capacity) override {
        // With no room at all not even the terminator may be written.
        if (capacity) buffer[0] = u'\0';
    }
    bool IsConnectedToSps() override { return false; }
    std::uint16_t port = 5000;
};

class Financial : public testsupport::CallRecorder, public IFinancialCounter {
public:
    int SetFinancialReport(const STransactionReport&) override { return 0; }
    // The reason is recorded as its number, which is why the tests look for "ResetAR 1".
    void ResetAR(EARResetReason reason) override { Record("ResetAR " + std::to_string(reason)); }
    void OnEndOfBusinessDay() override {}
    bool GetGroupRegisterValues(std::int32_t, std::map<std::int32_t, std::int64_t>&) override { return false; }
    bool GetGroupRegisterAttributes(std::int32_t, std::map<std::int32_t, std::int32_t>&) override { return false; }
};

class Log : public testsupport::FakeLog {
public:
    // The comma expression counts the call and then returns 0, whatever the count.
    int SetMachineId() override { return ++machineIdReads, 0; }
    int machineIdReads = 0;
};

// Timer expiries counted by id.
class TimerOwner : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // Sorts expiries by the id given to the timer: 1 goes to first, any other id to second. Events
    // of other types are ignored.
    int OnEvent(const CKIVEvent& event) override {
        if (event.GetType() == TIMER_EVENT) ++(event.GetUserType() == 1 ? first : second);
        return 0;
    }
    // Atomic because the test polls the counters while an expiry may be delivered on another
    // thread.
    std::atomic<int> first{0};
    std::atomic<int> second{0};
};

// An event as the screens would send it: the source is the MMI component and the user type tells
// the automaton which button or input it was.
CKIVEvent Screen(std::int16_t userType) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    return event;
}

// The typed text travels as data field 56 with its length and without a terminator, so an empty
// entry is a field of length 0. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
CKIVEvent Key(const std::string& typed) {
    CKIVEvent event = Screen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD));
    EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
    return event;
}

// The record is added as raw bytes under field 0, the way the classic screens hand over several
// inputs in one answer.
CKIVEvent WithRecord(std::int16_t userType, const MMIAnswerRecord& record) {
    CKIVEvent event = Screen(userType);
    EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
    return event;
}

// The device number is text, so "0291" and 291 are the same device, while the port and the logical
// id are numbers. The copy stops one short of the field's size.
MMIAnswerRecord FirstInitRecord(std::uint16_t port, const char* device, std::int32_t logical) {
    MMIAnswerRecord record;
    record.udpPort = port;
    std::strncpy(record.deviceNumber.data(), device, record.deviceNumber.size() - 1);
    record.number = logical;
    return record;
}

// Rights are stored by agent type. SetAgentType and Grant must use the same value, or the granted
// functions would belong to another agent.
constexpr int kAgentType = 3;

class MaintenanceSystemControlTest : public ::testing::Test {
protected:
    // The recorders are registered before the activation, so whatever neighbour the automaton
    // looks up from then on is a recorder. Session, agent type and rights follow on the activated
    // automaton.
    void SetUp() override {
        bench.mode.components[KIVMMI_COMP] = &screens;
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[SECURITY_COMP] = &security;
        bench.mode.components[COM_MSG_COMP] = &msgCom;
        bench.mode.components[FINANCIAL_COUNTER_COMP] = &financial;
        bench.mode.components[LOG_COMP] = &log;
        bench.mode.components[TT_COMP] = &tickets;
        bench.mode.machineId = 0x208123;  // device 0x123 = 291
        // The old logical id. A test that applies a new one uses another number, so that a value
        // left at 7 is recognised as unchanged.
        bench.mode.logicalId = 7;
        ASSERT_EQ(bench.Activate(), AUTOMATON_OK);
        automaton().SetSessionState(&session);
        automaton().SetAgentType(kAgentType);
        // Function 5 guards the first initialisation, 70 the mode change, and 71, 72, 73 and 202
        // the exits. Everything starts granted, and a test takes a right away with Grant(function,
        // 0).
        for (int function : {5, 70, 71, 72, 73, 81, 202}) Grant(function);
    }
    // The clock offsets belong to the process, not to the fixture. Without the reset, the clock
    // test would leave every later test a year ahead.
    void TearDown() override { platform::ResetClockOffsets(); }
    // A second call for the same function replaces the first, so the right can be switched off and
    // on within one test.
    void Grant(int function, int right = 1) { automaton().SetAgentRights(kAgentType, function, {right, 1, 60000, 0}); }
    CMaintenanceAutomaton& automaton() { return *bench.automaton; }
    // Hands the event straight to the handler. A result of AUTOMATON_NEXT_STATE only names the
    // target, readable through GetNextState; the test must call EnterState itself. Events the
    // automaton posts meanwhile wait in screens.posted until Pump.
    int Answer(const CKIVEvent& event) { return automaton().TreatAllMMIAll(event); }
    // The screen events the automaton posted, handed back to it.
    void Pump() {
        while (!screens.posted.empty()) {
            // Copied and removed before it is forwarded, because handling it may post again into
            // the same vector and would leave a reference dangling. Events posted during the loop
            // are handled too, until the queue is empty.
            const CKIVEvent event = screens.posted.front();
            screens.posted.erase(screens.posted.begin());
            (void)automaton().ForwardEvent(event);
        }
    }
    template <class Recorder>
    static std::vector<std::string> Since(const Recorder& recorder, std::size_t from) {
        const std::vector<std::string> all = recorder.Calls();
        // A start beyond the end is cut to the size, which gives an empty list instead of an
        // invalid range.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // Must stay above cash: members are built in the order of declaration, and cash binds to
    // bench.alarms.
    Bench bench;
    Screens screens;
    Cash cash{bench.alarms};
    Security security;
    MsgCom msgCom;
    Financial financial;
    Log log;
    testsupport::FakeTicketProcessing tickets;
    RecordingSession session;
};

// ---- first initialisation --------------------------------------------------------

TEST_F(MaintenanceSystemControlTest, TheClassicFirstInitialisationAppliesOnlyADeviceAndAPortWithinTheirBounds) {
    // Each row gives one answer, whether function 5 is granted, and the calls that must follow.
    // The result decides the rest: AUTOMATON_OK means nothing was applied, AUTOMATON_NEXT_STATE
    // that everything was.
    struct Case {
        const char* name;
        MMIAnswerRecord record;
        bool granted;
        int result;
        std::vector<std::string> security;
        std::vector<std::string> msgCom;
    };
    // The device may go up to 4095, and 3999 is already too low for a port. In the last row the
    // port is still 5000, yet it is set again because the machine id changed from 0x208123 to
    // 0x208FFF; with the same device and port no port is set.
    const Case cases[] = {
        {"4096 refused", FirstInitRecord(5000, "4096", 9), true, AUTOMATON_OK, {}, {}},
        {"port below the bounds", FirstInitRecord(3999, "0291", 9), true, AUTOMATON_OK, {}, {}},
        {"no right", FirstInitRecord(5000, "4095", 9), false, AUTOMATON_OK, {}, {}},
        {"same port, same device: no port set",
         FirstInitRecord(5000, "0291", 9),
         true,
         AUTOMATON_NEXT_STATE,
         {"SetEquipmentNumber " + std::to_string(0x208123)},
         {}},
        {"4095",
         FirstInitRecord(5000, "4095", 9),
         true,
         AUTOMATON_NEXT_STATE,
         {"SetEquipmentNumber " + std::to_string(0x208FFF)},
         {"SetUdpPort 5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every row, so the row without the right does not affect the ones after it.
        Grant(5, c.granted ? 1 : 0);
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_FIRST_INIT), AUTOMATON_OK);
        // The counts are taken after the state is entered, so only the calls caused by the answer
        // are compared.
        const std::size_t securityBefore = security.Calls().size();
        const std::size_t msgBefore = msgCom.Calls().size();
        const std::size_t resets = financial.Calls().size();
        const std::size_t proxy = bench.proxy.Calls().size();
        bench.mode.logicalIdWrites = 0;
        EXPECT_EQ(Answer(WithRecord(E_INFORMATION_REQ, c.record)), c.result);
        EXPECT_EQ(Since(security, securityBefore), c.security);
        EXPECT_EQ(Since(msgCom, msgBefore), c.msgCom);
        const bool applied = c.result == AUTOMATON_NEXT_STATE;
        EXPECT_EQ(Since(financial, resets),
                  applied ? std::vector<std::string>{"ResetAR 1"} : std::vector<std::string>{});
        EXPECT_EQ(Since(bench.proxy, proxy),
                  applied ? std::vector<std::string>{"TreatFirstInit"} : std::vector<std::string>{});
        EXPECT_EQ(bench.mode.logicalIdWrites, applied ? 1 : 0);
        // For a refusal the error screen is checked only when the right was there. The row without
        // the right makes no claim about what is shown.
        if (applied) {
            EXPECT_EQ(bench.mode.logicalId, 9);
            EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PERIPH_STATE);
        } else if (c.granted) {
            EXPECT_EQ(screens.Last(), "SendMaintMsg 145");  // the error screen of function 5
        }
    }
}

// Each input state keeps its keyed value without checking it, and entering the confirmation state
// checks all of them together. A display shows the current value and then the keyed one, -1
// standing for none.
TEST_F(MaintenanceSystemControlTest, TheNewerFirstInitialisationKeepsPendingValuesUntilTheConfirmation) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT), AUTOMATON_OK);
    // The positions 1 to 4 are what the agent types; the display call is told only how many there
    // are. Key 2 below therefore picks the second entry.
    EXPECT_EQ(screens.menu, (std::map<std::int32_t, std::int32_t>{{1, 213}, {2, 214}, {3, 215}, {4, 216}}));
    EXPECT_EQ(screens.Last(), "DisplayFirstInit 4");
    // Position 2, the device id: 4096 keyed is kept and refused at the confirmation.
    EXPECT_EQ(Answer(Key("2")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID), AUTOMATON_OK);
    // 291 is 0x123, the device part of the machine id set up by the fixture.
    EXPECT_EQ(screens.Last(), "DisplayFirstInitDeviceId 291 -1");
    EXPECT_EQ(Answer(Key("4096")), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_NEWMMI_FIRST_INIT);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID), AUTOMATON_OK);
    EXPECT_EQ(screens.Last(), "DisplayFirstInitDeviceId 291 4096");
    const std::size_t resets = financial.Calls().size();
    // Entering this state does the whole work. When the values are refused the automaton stays in
    // it; when they are applied the same call moves on to the peripheral state. The result is
    // AUTOMATON_OK both times, so the state has to be checked.
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM);
    EXPECT_EQ(financial.Calls().size(), resets);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID), AUTOMATON_OK);
    EXPECT_EQ(screens.Last(), "DisplayFirstInitDeviceId 291 4096") << "a refusal keeps the keyed values";

    // A port outside the bounds is refused the same way.
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT);
    EXPECT_EQ(screens.Last(), "DisplayFirstInitUdpPort 5000 -1");
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID);
    // Replaces the pending 4096, so that the port keyed next is the only value out of bounds.
    Answer(Key("4095"));
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT);
    // 70000 does not fit 16 bits and would become 4464, which lies between the accepted ports 4100
    // and 5000. It is refused only if the check sees the number before it is narrowed.
    Answer(Key("70000"));
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM), AUTOMATON_OK);
    // Holds for both refusals so far: a valid device is not applied on its own when the port is
    // bad.
    EXPECT_TRUE(security.Calls().empty());

    // 4095 and a port within the bounds: all is applied, the port set, nothing pending after.
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT);
    // Only the port is corrected. The device 4095 is still pending from before the refusal and is
    // applied with it.
    Answer(Key("4100"));
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID);
    EXPECT_EQ(screens.Last(), "DisplayFirstInitLogicalId 7 -1");
    Answer(Key("12"));
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(security.Calls(), (std::vector<std::string>{"SetEquipmentNumber " + std::to_string(0x208FFF)}));
    EXPECT_EQ(msgCom.Calls(), (std::vector<std::string>{"SetUdpPort 4100"}));
    EXPECT_EQ(bench.mode.logicalId, 12);
    // Counted from before the first confirmation: three confirmations, one reset, so the two
    // refused ones reset nothing.
    EXPECT_EQ(Since(financial, resets), (std::vector<std::string>{"ResetAR 1"}));
    EXPECT_EQ(cash.Count("setNumberAutoReset 4 0"), 1);
    EXPECT_EQ(log.machineIdReads, 1);
    // Nothing is pending after: each screen shows no keyed value.
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID);
    // Only the end of the text is compared, so the check does not depend on which current value is
    // shown in front of it.
    EXPECT_EQ(screens.Last().substr(screens.Last().size() - 3), " -1");
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT);
    EXPECT_EQ(screens.Last().substr(screens.Last().size() - 3), " -1");
    automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID);
    EXPECT_EQ(screens.Last().substr(screens.Last().size() - 3), " -1");
}

// With nothing keyed the current values stand in: device 291 is built into 0x208123 again and the
// reset still takes place, while the port is left alone.
TEST_F(MaintenanceSystemControlTest, ConfirmingNothingPendingSetsTheSameIdentitiesAgainAndAnUnrightedAgentNothing) {
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(security.Calls(), (std::vector<std::string>{"SetEquipmentNumber " + std::to_string(0x208123)}));
    EXPECT_TRUE(msgCom.Calls().empty()) << "neither port nor machine id changed";
    EXPECT_EQ(financial.Calls(), (std::vector<std::string>{"ResetAR 1"}));
    EXPECT_EQ(bench.mode.logicalId, 7);

    // Without message communication the old port counts 0 and none is set; without the right nothing happens.
    bench.mode.components.erase(COM_MSG_COMP);
    Grant(5, 0);
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM), AUTOMATON_OK);
    // The entry returned AUTOMATON_OK as it does on success; staying in the confirmation state is
    // what shows the refusal.
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM);
    // The one reset comes from the first confirmation above.
    EXPECT_EQ(financial.Calls().size(), 1u);
    EXPECT_TRUE(bench.TracedAnywhere("function 5 not granted"));
}

TEST_F(MaintenanceSystemControlTest, TheEquipmentIdentificationRefusesADeviceAbove4095) {
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_KIV_IDENTIFICATION), AUTOMATON_OK);
    // The record's port is 0, far below the bounds of the first initialisation. It plays no part
    // in this state, as the accepted answer with the same port shows.
    EXPECT_EQ(Answer(WithRecord(E_VALIDATE, FirstInitRecord(0, "4096", 3))), AUTOMATON_OK);
    EXPECT_TRUE(security.Calls().empty());
    EXPECT_EQ(Answer(WithRecord(E_VALIDATE, FirstInitRecord(0, "12", 3))), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_MENU_SELECTION);
    // 12 is 0x00C, which gives 0x208000 + 0x00C = 0x20800C.
    EXPECT_EQ(security.Calls(), (std::vector<std::string>{"SetEquipmentNumber " + std::to_string(0x20800C)}));
    EXPECT_EQ(bench.mode.logicalId, 3);
}

// ---- operating mode --------------------------------------------------------------

TEST_F(MaintenanceSystemControlTest, TheModeChangeRaisesOrClearsTheModeManagersAlarmsAndGoesToTheModeMenu) {
    // The change takes two steps: a valid key makes the automaton post an event, and only Pump
    // hands it back and lets the alarms be signalled. Without Pump the checks on signalled would
    // find nothing.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_CHANGE_MODE), AUTOMATON_OK);
    // 3 does nothing; 2 posts out of service, which raises (1, 13).
    EXPECT_EQ(Answer(Key("3")), AUTOMATON_OK);
    EXPECT_TRUE(screens.posted.empty());
    // Emptied before each key, so that the list holds just the signals of that key. Each entry is
    // component, alarm and 1 for raised or 0 for cleared.
    bench.alarms.signalled.clear();
    Answer(Key("2"));
    Pump();
    EXPECT_EQ(bench.alarms.signalled, (std::vector<std::tuple<int, int, int>>{{MODEMNGR_COMP, 13, 1}}));
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MODE_MANAGER_MENU);
    // 1 clears 14, 13, 12, then the end of business day (27, 45) when it is raised.
    automaton().EnterState(STATE_MAINTENANCE_CHANGE_MODE);
    bench.alarms.active.insert({APPLICATION_COMP, 45});
    bench.alarms.signalled.clear();
    Answer(Key("1"));
    Pump();
    // The lists are compared in order, so clearing the same alarms in another sequence fails the
    // test.
    EXPECT_EQ(bench.alarms.signalled,
              (std::vector<std::tuple<int, int, int>>{
                  {MODEMNGR_COMP, 14, 0}, {MODEMNGR_COMP, 13, 0}, {MODEMNGR_COMP, 12, 0}, {APPLICATION_COMP, 45, 0}}));
    EXPECT_TRUE(bench.TracedAnywhere("ALARM_END_OF_BUSSINESS_DAY clearing"));
    // Without the right the change is refused and nothing is signalled.
    Grant(70, 0);
    automaton().EnterState(STATE_MAINTENANCE_CHANGE_MODE);
    bench.alarms.signalled.clear();
    Answer(Key("2"));
    Pump();
    EXPECT_TRUE(bench.alarms.signalled.empty());
    // A refused change stays on this screen instead of going to the mode menu.
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_CHANGE_MODE);
}

// ---- exits -----------------------------------------------------------------------

TEST_F(MaintenanceSystemControlTest, EachExitRecordsItsShutdownAndEndsTheSessionOnlyWithItsRight) {
    // Three exits are confirmed by typing 1, which makes the automaton post the confirmation that
    // Pump delivers. The power cut has no key, so its confirmation event is sent directly; for the
    // other rows that field is not used.
    struct Case {
        int state;
        std::int16_t confirmation;
        const char* key;  // null: the confirmation itself
        int function;
        int shutdown;
        std::int32_t command;
    };
    const Case cases[] = {
        {STATE_MAINTENANCE_OS_ACCESS, E_OS_ACCESS, "1", 72, 1, E_OS_ACCESS_WAIT},
        {STATE_MAINTENANCE_REBOOT, E_CONFIRM_REBOOT, "1", 71, 2, E_OS_REBOOT_IN_PROGRESS},
        {STATE_MAINTENANCE_SHUTDOWN, E_CONFIRM_REBOOT, "1", 73, 3, E_OS_REBOOT_IN_PROGRESS},
        {STATE_MAINTENANCE_AGENT_POWER_CUT, E_POWER_OFF_CONFIRMATION, nullptr, 202, 3, E_INFORMATION_MSG},
    };
    // 4321 is the number that must come back as the first value of the session end event.
    automaton().SetAgentProfile({1, kAgentType, 0, 0, 4321, 0});
    // Granted once more after the profile is set, so the loop starts with the rights in place
    // whatever the profile did to them.
    for (int function : {5, 70, 71, 72, 73, 81, 202}) Grant(function);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Refused first, then granted on the same state, so a missing right is the only difference
        // between the two passes.
        for (const bool granted : {false, true}) {
            Grant(c.function, granted ? 1 : 0);
            session.dispatched.clear();
            ASSERT_EQ(automaton().EnterState(c.state), AUTOMATON_OK);
            if (c.key != nullptr) {
                EXPECT_EQ(Answer(Key(c.key)), AUTOMATON_OK);
                Pump();
            } else {
                EXPECT_EQ(Answer(Screen(c.confirmation)), AUTOMATON_OK);
            }
            // Holds in both passes: an exit does not change the state by itself but asks the
            // session to end.
            EXPECT_EQ(automaton().GetState(), c.state);
            if (!granted) {
                EXPECT_TRUE(session.dispatched.empty());
                continue;
            }
            // An ASSERT, because the first event is read right after and must exist.
            ASSERT_EQ(session.DispatchedTypes(), (std::vector<int>{modeevent::kSessionEnd}));
            std::int32_t value = 0;
            EXPECT_EQ(session.dispatched[0].GetLong(0, value), 0);
            EXPECT_EQ(value, 4321);
            EXPECT_EQ(session.dispatched[0].GetSource(), APPLICATION_COMP);
            EXPECT_EQ(session.shutdowns.back(), c.shutdown);
            EXPECT_EQ(screens.lastMaintMsg.command, c.command);
        }
    }
    // This list is not emptied between passes. Four entries for eight passes mean that one was
    // added for each granted exit and none for a refused one.
    EXPECT_EQ(session.kept, (std::vector<bool>{false, false, false, false}));
    // Key 2 on the shutdown screen goes back to the equipment management menu.
    automaton().EnterState(STATE_MAINTENANCE_SHUTDOWN);
    Answer(Key("2"));
    Pump();
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_MENU_SELECTION);
}

// ---- selection and pre-sales -----------------------------------------------------

TEST_F(MaintenanceSystemControlTest, ThePreSalesGridShowsTheTokensAvailableAndTheSaleableTokens) {
    // The threshold of 50 is held back in each dispenser before the tokens are added up, as the
    // cases below show.
    bench.root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nEmptyThreshold=50\n");
    tickets.saleable = {311, 312};
    const struct {
        std::int32_t first;
        std::int32_t second;
        std::int32_t shown;
    } cases[] = {{700, 600, 999}, {300, 200, 400}, {20, 200, 150}};
    // 300 and 200 give 250 + 150 = 400. 20 and 200 give 0 + 150 = 150 and not 120, so a dispenser
    // below the threshold counts as 0 and takes nothing from the other. 700 and 600 give 650 + 550
    // = 1200, cut to 999.
    for (const auto& c : cases) {
        bench.counters.values[140] = c.first;
        bench.counters.values[141] = c.second;
        ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_PRESALES_MODE), AUTOMATON_OK);
        EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_PRESALES_MODE);
        const MMIMaintGridMsg& grid = screens.lastGrid;
        EXPECT_EQ(grid.command, 198);
        EXPECT_EQ(grid.field4, 9);
        // Must hold before the words are read, since the checks below go up to index 5.
        ASSERT_EQ(grid.itemCount, 6);
        EXPECT_EQ(GridWord(grid, 0, 2), 1);
        EXPECT_EQ(GridWord(grid, 1, 2), c.shown) << c.first << " " << c.second;
        EXPECT_EQ(GridWord(grid, 3, 2), 311);
        EXPECT_EQ(GridWord(grid, 5, 2), 312);
    }
    EXPECT_TRUE(bench.application.IsPreSalesMode());
}

// The alarm is checked in two places: the start button leads to the return state, and a direct
// entry into the pre-sales state is refused as well.
TEST_F(MaintenanceSystemControlTest, TheTokenDispensersCouplerAlarmKeepsThePreSalesModeClosed) {
    bench.application.SetSelectionMode(true);
    automaton().EnterState(STATE_MAINTENANCE_SELECTION_MODE);
    bench.alarms.active.insert({CST_DISPENSER_COMP, 20});
    EXPECT_EQ(Answer(Screen(E_PRESALES_MODE_START)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PRESALES_RETURN);
    // The entry itself leaves the state and the application's flag as they are.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_PRESALES_MODE), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_SELECTION_MODE);
    EXPECT_FALSE(bench.application.IsPreSalesMode());
    EXPECT_EQ(screens.Count("DisplayPreSalesMode"), 1);
    bench.alarms.active.clear();
    // The same button now leads into the pre-sales mode: the alarm is read at each start, and an
    // earlier refusal is not remembered.
    EXPECT_EQ(Answer(Screen(E_PRESALES_MODE_START)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_PRESALES_MODE);
}

TEST_F(MaintenanceSystemControlTest, TheSelectionModeTurnsIntoThePowerCutAndTheDispensingGoesToTheApplication) {
    // With the power cut pending, entering the selection mode ends in the power cut state within
    // the same call, but the application is still marked as being in selection mode.
    automaton().SetAgentPowerCut(true);
    EXPECT_EQ(automaton().EnterState(STATE_MAINTENANCE_SELECTION_MODE), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_AGENT_POWER_CUT);
    EXPECT_TRUE(bench.application.IsSelectionMode());
    automaton().SetAgentPowerCut(false);
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_SELECTION_MODE), AUTOMATON_OK);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_SELECTION_MODE);
    EXPECT_EQ(screens.lastMaintMsg.command, 196);
    // The dispensing is not done here: the automaton goes idle and queues event 13 for the
    // application through the session.
    automaton().EnterState(STATE_MAINTENANCE_DISPENSE_PRESALES_MODE);
    EXPECT_EQ(automaton().GetState(), STATE_MAINTENANCE_IDLE);
    ASSERT_EQ(session.queued.size(), 1u);
    EXPECT_EQ(session.queued[0].GetUserType(), 13);
    EXPECT_EQ(session.queued[0].GetSource(), APPLICATION_COMP);
    // The application's event 15 brings the selection mode back, from any state.
    CKIVEvent back(APPLICATION_COMP, AUTO_EVENT);
    back.SetUserType(15);
    // Only the target state is announced, from idle in this case. The selection mode is not
    // entered by the call.
    EXPECT_EQ(automaton().TreatAllApplicationAll(back), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_SELECTION_MODE);
}

// ---- refund and payment modes ----------------------------------------------------

TEST_F(MaintenanceSystemControlTest, TheModesAreWrittenIntoTheSyntheticAlarmsAndReadBackFromThem) {
    // No alarm is raised at this point, which reads as mode 1. A key writes alarms through the
    // cash service, and the number shown is worked out from those alarms, so a wrong write shows
    // as a wrong mode.
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_SET_REFUND_MODE), AUTOMATON_OK);
    EXPECT_EQ(screens.Last(), "DisplayRefundModeSetting 1");
    const struct {
        const char* key;
        const char* shown;
    } refund[] = {{"3", "DisplayRefundModeSetting 3"}, {"2", "DisplayRefundModeSetting 2"},
                  {"5", "DisplayRefundModeSetting 2"}, {"0", "DisplayRefundModeSetting 2"},
                  {"4", "DisplayRefundModeSetting 4"}, {"1", "DisplayRefundModeSetting 1"}};
    for (const auto& c : refund) {
        EXPECT_EQ(Answer(Key(c.key)), AUTOMATON_OK);
        EXPECT_EQ(screens.Last(), c.shown) << c.key;
        if (std::string(c.key) == "2") {
            // Mode 2 raises all three alarms, not just 117, which alone would be enough to read as
            // 2.
            for (int alarm : {117, 119, 121}) EXPECT_EQ(bench.alarms.active.count({RORORODUZ_COMP, alarm}), 1u);
        }
    }
    // Mode 3 writes coin change, bill dispenser, then all change.
    const std::vector<std::string> calls = cash.Calls();
    const auto first = std::find(calls.begin(), calls.end(), "UpdateSynthAlarm ALARM_SYNTH_COIN_CHANGE_DISABLE 1");
    // Also catches the case where the first write is not found: the distance is then 0, and
    // reading the next two entries would run past the end.
    ASSERT_GE(calls.end() - first, 3);
    EXPECT_EQ(first[1], "UpdateSynthAlarm ALARM_SYNTH_BILL_DISPENSER_DISABLE 0");
    EXPECT_EQ(first[2], "UpdateSynthAlarm ALARM_SYNTH_CHANGE_DISABLE 0");
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_SET_PAYMENT_MODE), AUTOMATON_OK);
    const std::size_t before = cash.Calls().size();
    Answer(Key("3"));
    EXPECT_EQ(screens.Last(), "DisplayPaymentModeSetting 3");
    // 4 is a refund mode but not a payment mode. The screen stays at 3, and the four writes
    // checked below belong to keys 3 and 1 alone.
    Answer(Key("4"));
    EXPECT_EQ(screens.Last(), "DisplayPaymentModeSetting 3");
    Answer(Key("1"));
    EXPECT_EQ(screens.Last(), "DisplayPaymentModeSetting 1");
    EXPECT_EQ(Since(cash, before), (std::vector<std::string>{"UpdateSynthAlarm ALARM_SYNTH_BNA_DISABLE 0",
                                                             "UpdateSynthAlarm ALARM_SYNTH_COIN_PAYMENT_DISABLE 1",
                                                             "UpdateSynthAlarm ALARM_SYNTH_BNA_DISABLE 0",
                                                             "UpdateSynthAlarm ALARM_SYNTH_COIN_PAYMENT_DISABLE 0"}));
    // Both settings ended on mode 1, which means no alarm at all.
    EXPECT_TRUE(bench.alarms.active.empty());
    // With 117 raised the refund mode reads 2 whatever else is; with 118 the payment mode 2.
    bench.alarms.active = {{RORORODUZ_COMP, 117}, {RORORODUZ_COMP, 118}, {RORORODUZ_COMP, 120}};
    EXPECT_EQ(automaton().GetRefundModeAlarms(), 2);
    EXPECT_EQ(automaton().GetPaymentModeAlarms(), 2);
    EXPECT_EQ(Answer(Screen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_KIV_USER_MODE_MENU);
}

// ---- clock -----------------------------------------------------------------------

TEST_F(MaintenanceSystemControlTest, TheClockTakesARealCalendarTimeAndTheTimersKeepTheirRemainingDelay) {
    // With UTC as local time no change to summer time can shift the hour keyed below.
    setenv("TZ", "UTC0", 1);
    bench.alarms.active.insert({CENTRAL_PROXY_COMP, 0});
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_SET_SYSTEM_TIME), AUTOMATON_OK);
    // Date and time are asked in turn, and an entry of the wrong form repeats the same question. A
    // date that does not exist passes the first step, because the calendar is checked only once
    // the time is known. 2 asks for the time, 4 is a wrong form, 5 a refused date, 3 a clock that
    // was set.
    const struct {
        const char* key;
        const char* shown;
    } keys[] = {
        {"2024/2/30", "DisplaySetSystemTime 4"},  // not three numbers
        {"2024-2-30", "DisplaySetSystemTime 2"},  // read as three numbers: the time is asked next
        {"10:20:30", "DisplaySetSystemTime 4"},   // one number only
        {"10-20-30", "DisplaySetSystemTime 5"},   // 30 February refused: back to the date
        {"2024/2/30", "DisplaySetSystemTime 4"},  // a date again, not three numbers
    };
    const auto before = platform::Now();
    for (const auto& k : keys) {
        EXPECT_EQ(Answer(Key(k.key)), AUTOMATON_OK);
        EXPECT_EQ(screens.Last(), k.shown) << k.key;
    }
    // The minute allows for the running time of the test.
    EXPECT_LT(std::chrono::abs(platform::Now() - before), 1min) << "a refused time moves nothing";

    // A timer armed before a move of a year forward neither fires at once nor late.
    TimerOwner owner;
    // The ids 1 and 2 are what the owner sorts the expiries by.
    CTimer armed(&owner, 1);
    CTimer sentinel(&owner, 2);
    ASSERT_EQ(armed.Arm(60000, false), 0);
    const platform::SystemTime now = platform::LocalTimeNow();
    // The day is capped at 28 so that it also exists a year later: from 29 February 2024 the date
    // keyed would otherwise be 2025-2-29, which is refused.
    Answer(Key(std::to_string(now.wYear + 1) + "-" + std::to_string(now.wMonth) + "-" +
               std::to_string(std::min<int>(now.wDay, 28))));
    // The time of day is kept, so the clock moves by about a year and nothing else.
    Answer(Key(std::to_string(now.wHour) + "-" + std::to_string(now.wMinute) + "-" + std::to_string(now.wSecond)));
    EXPECT_EQ(screens.Last(), "DisplaySetSystemTime 3");
    // Set: a further key is not read.
    const std::size_t shownBefore = screens.Calls().size();
    EXPECT_EQ(Answer(Key("1-2-3")), AUTOMATON_OK);
    EXPECT_EQ(screens.Calls().size(), shownBefore);
    EXPECT_EQ(platform::LocalTimeNow().wYear, now.wYear + 1);
    // Armed after the move. Its expiry shows that timers have been served since then, so the armed
    // timer's count of 0 means it was not due, and not that nobody had looked yet.
    ASSERT_EQ(sentinel.Arm(20, false), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return owner.second.load() == 1; }, 30s));
    EXPECT_EQ(owner.first.load(), 0) << "the timer fired when the clock moved";
    // 61 s is just beyond the 60000 ms of the armed timer. That it expires now shows it kept its
    // own delay and was not pushed back by the year.
    platform::ShiftBy(61s);
    ASSERT_EQ(CTimerManager::ShiftAllTimers(0), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return owner.first.load() == 1; }, 30s));
}

TEST_F(MaintenanceSystemControlTest, OnlyADottedAddressReachesTheNetworkRequest) {
    // Removed so that a value inherited from the environment cannot change what happens to the
    // request.
    unsetenv("KIV_NETWORK_COMMAND");
    // The interface name comes from this file and must appear again in the recorded request.
    bench.root.WriteFile("Data/Parameters/IPConfigSetting.ini", "[IPSet]\nIPInterface=eth1\n");
    ASSERT_EQ(automaton().EnterState(STATE_MAINTENANCE_NEWMMI_SET_IP), AUTOMATON_OK);
    // In order: a part above 255, three parts, five parts, nothing typed, a space inside, and a
    // letter.
    for (const char* refused : {"10.0.0.256", "10.0.0", "10.0.0.1.2", "", "10.0.0 1", "10.0.a.1"}) {
        EXPECT_EQ(Answer(Key(refused)), AUTOMATON_OK);
        EXPECT_EQ(screens.Last(), "DisplaySetIpResult 2") << refused;
    }
    // Checked before the good address is typed. The result 2 is shown for both kinds of address,
    // so the absent log is the real proof that none of the six went through.
    EXPECT_FALSE(std::filesystem::exists(bench.root.Path() / "Registry/network-requests.log"));
    // Only recorded, not carried out: the agent is not shown the address as set.
    Answer(Key("10.1.2.3"));
    EXPECT_EQ(screens.Last(), "DisplaySetIpResult 2");
    // The tabs are part of the text searched for, so each value must fill its field completely;
    // the fields before and after are left open.
    EXPECT_NE(bench.root.ReadFile("Registry/network-requests.log").find("\tSETADDRESS\teth1\t10.1.2.3\t"),
              std::string::npos);
    EXPECT_EQ(Answer(Screen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(automaton().GetNextState(), STATE_MAINTENANCE_LOCAL_CONFIG_MENU);
}

}  // namespace
