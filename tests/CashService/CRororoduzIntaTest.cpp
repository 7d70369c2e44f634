// The cash library's alarms, counters and variables, and the forced file.
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PrivateProfile.h"
#include "Services/framework/CDmEventFwd.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMVariable.h"
#include "sim/drivers/client/SimControlClient.h"
#include "tests/CashService/RororoduzTestSupport.h"

using namespace cashtest;

namespace {

// The first argument of every call below. The fake servitude's log shows it handed on unchanged
// when an alarm belongs to another component.
const std::string kPackage = "PERIPHERAL";

// Runs on the default settings, where variables land in the numbered counters that Counter()
// reads. Each test starts the service itself through Started().
class CashInta : public CashServiceTest {};

// Adds the two settings that divert variables and alarm states to an ini file. The constructor
// already starts the service, so the tests here use m_service directly.
class CashForced : public CashServiceTest {
protected:
    CashForced()
        : CashServiceTest(
              "ForceRororoduzVariable=1\nRororoduzVariableForcedFilePath=D:\\temp\\Rororoduz_variables\\forced.ini\n") {
        // The folder has to exist before the first write. The test that removes it again gets 5
        // from the same kind of calls.
        std::filesystem::create_directories(m_root.Path() / "D/temp/Rororoduz_variables");
        Started();
    }
    std::string Forced(const std::string& section, const std::string& key) {
        return platform::GetPrivateProfileString(section, key, "<none>", "D:\\temp\\Rororoduz_variables\\forced.ini");
    }
};

}  // namespace

TEST_F(CashInta, AlarmKeysRaiseAndClearAlarmsOfComponent13) {
    CRororoduz& service = Started();
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_BNA_JAM"), 0);
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz_TillHopper", "ALARM_BNA_INJAM"), 0);
    EXPECT_EQ(service.IntaClearAlarm(kPackage, "Rororoduz", "ALARM_BNA_JAM"), 0);
    // A key without an entry answers 2 and sends nothing, which is why four calls leave three
    // signals.
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_NO_SUCH_THING"), 2);
    const auto signals = m_alarms.Signals();
    ASSERT_EQ(signals.size(), 3u);
    // Signals arrive in call order. ALARM_BNA_JAM is number 69 and ALARM_BNA_INJAM number 15;
    // value 1 means raised and 0 cleared.
    EXPECT_TRUE(signals[0].component == 13 && signals[0].alarm == 69 && signals[0].value == 1);
    EXPECT_TRUE(signals[1].alarm == 15 && signals[1].value == 1);
    EXPECT_TRUE(signals[2].alarm == 69 && signals[2].value == 0);
}

TEST_F(CashInta, TheLibrarysHostToolsReachTheKeyTables) {
    Started();
    // 99 is not an expected answer, so a lambda that ends early cannot pass for the success code
    // 0.
    std::uint32_t alarm = 99, counter = 99;
    std::int32_t value = 0;
    m_sim->RunWithDataManager([&](IDataManager* host) {
        // ASSERT_NE leaves only the lambda, not the test. The checks after it still run and then
        // fail on the 99s.
        ASSERT_NE(host, nullptr);
        IDMAlarm* alarms = nullptr;
        IDMVariable* variables = nullptr;
        host->GetDMAlarm(&alarms);
        host->GetDMVariable(&variables);
        alarm = alarms->SetAlarm(kPackage, "Rororoduz", "ALARM_BNA_JAM");
        counter = variables->SetVariable(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins", 42);
        variables->GetVariable(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins", &value);
    });
    EXPECT_EQ(alarm, 0u);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(value, 42);
    // Counter 610 is the slot behind Rororoduz_VaultHopper3 and NumberOfCoins, so a value set
    // through the host's interface ends up in the same store that the service uses.
    EXPECT_EQ(Counter(610), 42);
    ASSERT_EQ(m_alarms.Signals().size(), 1u);
    EXPECT_EQ(m_alarms.Signals()[0].alarm, 69);
}

TEST_F(CashInta, DoorAlarmsGoToTheServitudeAndTheTokenDispenserAlarmToComponent17) {
    CRororoduz& service = Started();
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_UNAUTHORIZED_OPENNING_1"), 0);
    EXPECT_EQ(service.IntaClearAlarm(kPackage, "Rororoduz", "ALARM_UNAUTHORIZED_OPENNING_0"), 0);
    std::int32_t state = 0;
    EXPECT_EQ(service.IntaGetAlarmState(kPackage, "Rororoduz", "ALARM_UNAUTHORIZED_OPENNING_0", &state), 0);
    // The door alarm was cleared just before, yet the state is 1: the answer is the servitude's
    // own and is not worked out from the earlier clear.
    EXPECT_EQ(state, 1);
    // The component name is replaced by Servitude while the key stays as given. The whole log is
    // compared, so an extra or reordered call fails the test, the IndicUseMode(3) ahead of the
    // alarms included.
    const std::vector<std::string> expected = {
        "IndicUseMode(3)",
        "Set(PERIPHERAL,Servitude,ALARM_UNAUTHORIZED_OPENNING_1)",
        "Clear(PERIPHERAL,Servitude,ALARM_UNAUTHORIZED_OPENNING_0)",
        "Get(PERIPHERAL,Servitude,ALARM_UNAUTHORIZED_OPENNING_0)",
    };
    EXPECT_EQ(m_servitude.Calls(), expected);

    // No token dispenser yet: nothing happens, 0.
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_TD_NOT_IN_POSTION"), 0);
    // The token dispenser's own slots when it exists.
    FakeServitude dispenser;
    // The component is looked up at the time of the call: the key that did nothing a moment ago
    // now reaches the dispenser without a restart of the service.
    m_mode.components[CST_DISPENSER_COMP] = &dispenser;
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_TD_NOT_IN_POSTION"), 0);
    EXPECT_EQ(dispenser.Calls(), std::vector<std::string>{"Set(PERIPHERAL,TokenDispenser,ALARM_TD_NOT_IN_POSTION)"});
    // The dispenser is a local of this test and is destroyed before the fixture, so its pointer
    // must leave the map first.
    m_mode.components.erase(CST_DISPENSER_COMP);
    // Neither the door keys nor the dispenser key may also raise a signal through the service's
    // own alarm path.
    EXPECT_TRUE(m_alarms.Signals().empty());
}

TEST_F(CashInta, CountersAndVariablesByComponentAndKey) {
    CRororoduz& service = Started();
    // VAULT_5_TYPE_6_COINS is counter 540. A negative value is stored as it is, with no floor at
    // zero, and reads back as the text "-3" further down.
    EXPECT_EQ(service.IntaSetVariable(kPackage, "Rororoduz", "VAULT_5_TYPE_6_COINS", -3), 0);
    EXPECT_EQ(Counter(540), -3);
    // The text is converted to a number and goes to the same counter as a numeric set. From 250,
    // one increment and two decrements give the 249 expected below.
    EXPECT_EQ(service.IntaSetVariableText(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins", "250"), 0);
    EXPECT_EQ(Counter(610), 250);
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins"), 0);
    EXPECT_EQ(service.IntaDecCounter(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins"), 0);
    EXPECT_EQ(service.IntaDecCounter(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins"), 0);
    std::int32_t value = 0;
    EXPECT_EQ(service.IntaGetVariable(kPackage, "Rororoduz_VaultHopper3", "NumberOfCoins", &value), 0);
    EXPECT_EQ(value, 249);
    std::string text;
    EXPECT_EQ(service.IntaGetVariableText(kPackage, "Rororoduz", "VAULT_5_TYPE_6_COINS", &text), 0);
    EXPECT_EQ(text, "-3");
    EXPECT_EQ(service.IntaResetCounter(kPackage, "Rororoduz", "VAULT_5_TYPE_6_COINS"), 0);
    EXPECT_EQ(Counter(540), 0);

    // Component and key pick the counter together. NumberOfCoins exists under the vault hopper but
    // not under plain Rororoduz, so the pair is unknown and answers 2.
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz", "NumberOfCoins"), 2);
    value = 77;
    EXPECT_EQ(service.IntaGetVariable(kPackage, "Rororoduz", "NumberOfCoins", &value), 2);
    // A failed read leaves the caller's variable alone, so the 77 survives.
    EXPECT_EQ(value, 77);
}

TEST_F(CashInta, InsertionsAndExtractionsKeepTheirTotal) {
    CRororoduz& service = Started();
    // The total is worked out anew from its two parts at each increment. With 4 and 6 stored and
    // one added, counter 564 becomes 11, then 12; merely adding one to an unset total would give
    // 1.
    m_counters.SetValue64(553, 4, false);
    m_counters.SetValue64(554, 6, false);
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz", "NUMBER_INSERTION"), 0);
    EXPECT_EQ(Counter(564), 11);
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz", "NUMBER_EXTRACTION"), 0);
    EXPECT_EQ(Counter(564), 12);
}

TEST_F(CashForced, ValuesGoToTheForcedFile) {
    CRororoduz& service = *m_service;
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_COIN_TILL_FULL"), 0);
    // Alarm states go to the section "Alarm" under the alarm's key, while variables use the
    // component name as their section.
    EXPECT_EQ(Forced("Alarm", "ALARM_COIN_TILL_FULL"), "1");
    EXPECT_EQ(service.IntaClearAlarm(kPackage, "Rororoduz", "ALARM_COIN_TILL_FULL"), 0);
    EXPECT_EQ(Forced("Alarm", "ALARM_COIN_TILL_FULL"), "0");
    ASSERT_EQ(m_alarms.Signals().size(), 2u);  // raised and cleared all the same

    // The key is not in the file yet. Taking one from nothing writes 0 and not -1, so the two
    // increments that follow count up to exactly 2.
    EXPECT_EQ(service.IntaDecCounter(kPackage, "Rororoduz_TillHopper", "NumberOfCoins"), 0);
    EXPECT_EQ(Forced("Rororoduz_TillHopper", "NumberOfCoins"), "0");
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz_TillHopper", "NumberOfCoins"), 0);
    EXPECT_EQ(service.IntaIncCounter(kPackage, "Rororoduz_TillHopper", "NumberOfCoins"), 0);
    EXPECT_EQ(Forced("Rororoduz_TillHopper", "NumberOfCoins"), "2");
    EXPECT_EQ(service.IntaSetVariableText(kPackage, "Rororoduz", "GLOBAL_AMOUNT", "1250"), 0);
    std::string text;
    EXPECT_EQ(service.IntaGetVariableText(kPackage, "Rororoduz", "GLOBAL_AMOUNT", &text), 0);
    EXPECT_EQ(text, "1250");
    // Starts at -1 so that the 0 checked below must have come from the counter store.
    std::int64_t counter = -1;
    m_counters.GetValue64(557, counter);
    EXPECT_EQ(counter, 0);  // the maintenance counters are left alone
}

TEST_F(CashForced, TheCountersOfOneMoveReachTheFileTogether) {
    CRororoduz& service = *m_service;
    // GLOBAL_AMOUNT comes twice on purpose: its deltas must be added up to 30 + 5 = 35 before
    // anything is written, since the process dies at the first saved counter.
    const std::vector<VariableDelta> deltas{{"GLOBAL_AMOUNT", 30}, {"COIN_TILL_AMOUNT", 30}, {"GLOBAL_AMOUNT", 5}};
    // Cut as by a power cut once the move's first counter is saved. The event trace is written
    // out first: a lock its thread held at the fork (the allocator's, under a sanitizer) would
    // stay held in the child.
    if (CDmEventFwd* forwarder = service.GetEventForwarder()) forwarder->FlushTrace();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child only, so the kill point never applies to the parent.
        setenv("KIV_KILL_AT", "counters:GLOBAL_AMOUNT", 1);
        (void)service.IntaAddVariables(kPackage, "Rororoduz", deltas);
        // Reached only if the kill point did not strike. The parent then sees a normal exit and
        // its SIGKILL check fails. _exit also skips the exit handlers that the child copied from
        // the test program.
        _exit(0);
    }
    int status = 0;
    // Waiting first means the child can no longer write when the file is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(Forced("Rororoduz", "GLOBAL_AMOUNT"), "35");
    // The second key is present although the child died at the first, so both went to the file in
    // one write.
    EXPECT_EQ(Forced("Rororoduz", "COIN_TILL_AMOUNT"), "30");
}

TEST_F(CashForced, UnwritableFileGives5AndTheAlarmIsRaisedAllTheSame) {
    // With the folder gone, the writes to the forced file fail.
    std::filesystem::remove_all(m_root.Path() / "D/temp/Rororoduz_variables");
    CRororoduz& service = *m_service;
    EXPECT_EQ(service.IntaSetAlarm(kPackage, "Rororoduz", "ALARM_COIN_TILL_FULL"), 5);
    ASSERT_EQ(m_alarms.Signals().size(), 1u);
    // Number 8 is ALARM_COIN_TILL_FULL. The signal does not depend on the outcome of the file
    // write, whose failure shows only in the answer 5.
    EXPECT_EQ(m_alarms.Signals()[0].alarm, 8);
    // Setting and resetting a variable write to the same file, so both report the failed write
    // with the same code.
    EXPECT_EQ(service.IntaSetVariable(kPackage, "Rororoduz", "GLOBAL_AMOUNT", 3), 5);
    EXPECT_EQ(service.IntaResetCounter(kPackage, "Rororoduz", "GLOBAL_AMOUNT"), 5);
}

TEST_F(CashInta, AlarmsRaisedThroughTheControlSocketReachTheirOwners) {
    Started();
    FakeServitude dispenser;
    m_mode.components[CST_DISPENSER_COMP] = &dispenser;
    // Commands go in at the library's control socket, so this covers the way from the library into
    // the service, where the tests above call the service directly.
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    // The reply ends with the result code in hexadecimal; zero means the alarm was taken.
    EXPECT_EQ(cash.Send("alarm set ALARM_TD_NOT_IN_POSTION"), "OK 0x00000000");
    EXPECT_EQ(cash.Send("alarm clear ALARM_TD_NOT_IN_POSTION"), "OK 0x00000000");
    EXPECT_EQ(cash.Send("alarm set ALARM_BNA_JAM"), "OK 0x00000000");
    EXPECT_EQ(dispenser.Calls(),
              (std::vector<std::string>{"Set(PERIPHERAL,TokenDispenser,ALARM_TD_NOT_IN_POSTION)",
                                        "Clear(PERIPHERAL,TokenDispenser,ALARM_TD_NOT_IN_POSTION)"}));
    // Removed before the local dispenser goes out of scope, as the map holds only its address.
    m_mode.components.erase(CST_DISPENSER_COMP);
    // Three commands give one signal: the two dispenser commands went to the dispenser, and
    // ALARM_BNA_JAM alone is raised as number 69.
    ASSERT_EQ(m_alarms.Signals().size(), 1u);
    EXPECT_EQ(m_alarms.Signals()[0].alarm, 69);
}
