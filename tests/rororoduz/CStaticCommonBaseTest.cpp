/*
 * Checks what a component built on the base class passes to its host and what it keeps for itself:
 * alarms, events, variables, configuration and log lines. The tests create a host first and a
 * CashObject on it, so the object is destroyed before the host it points to. They call the object
 * and then compare the host's records with the expected traffic. Most use the recording host; one
 * uses a host that runs test code inside an alarm call, to show which lock is held at that moment.
 */
#include "rororoduz/src/CStaticCommonBase.h"

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/EIntaResult.h"
#include "tests/support/CRecordingHost.h"

namespace {

using testsupport::CRecordingHost;

// Gives the base class a fixed identity; the package, component, key and type code expected in the
// event and log tests are the values set here.
class CashObject final : public CStaticCommonBase {
public:
    explicit CashObject(IDataManager* host) {
        // This call alone makes the object ask the host for its four tools, which the first test
        // checks right after construction.
        SetDataManager(host);
        m_ulType = 0x4200;
        m_PeripheralName = "RORORODUZ";
        m_PackageName = "PERIPHERAL";
        m_ComponentName = "CASH";
    }
    using CStaticCommonBase::SetDataManager;
};

TEST(StaticCommonBase, FetchesTheHostToolsInOrderAndUnbindsOnNull) {
    CRecordingHost host;
    CashObject object(&host);
    EXPECT_EQ(host.ToolRequests(),
              (std::vector<std::string>{"GetDMLog", "GetDMConfig", "GetDMAlarm", "GetDMVariable"}));

    // The host stays alive after the unbinding, so anything that still reached it would show up in
    // its records below.
    object.SetDataManager(nullptr);
    object.SetAlarm("ALARM_COIN_OUTOFSERVICE");
    // The set is remembered without a host, because this getter answers from the object's own
    // cache.
    EXPECT_TRUE(object.GetAlarmState("ALARM_COIN_OUTOFSERVICE"));
    host.SetHostAlarm("CASH", "ALARM_JAM", true);
    // The host does have this alarm set; an unbound object cannot ask it and answers false.
    EXPECT_FALSE(object.QueryAlarmState("ALARM_JAM"));
    object.Log("Start", "Begin", __FILE__, __LINE__);
    std::int32_t value = 7;
    // A failed read must leave the caller's variable alone, hence the 7 put in beforehand.
    EXPECT_NE(object.GetVariable("GLOBAL_AMOUNT", &value), INTA_RESULT_OK);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(host.AlarmCalls().empty());
    EXPECT_TRUE(host.LogLines().empty());
}

TEST(StaticCommonBase, AlarmCacheSendsOnlyChanges) {
    struct Case {
        const char* steps;  // S set, C clear, I take over the host's states
        bool hostSetBefore;
        std::size_t hostCalls;
    };
    const Case cases[] = {
        {"SS", false, 1}, {"SCS", false, 3}, {"C", false, 0}, {"IC", true, 1}, {"C", true, 0}, {"ISS", false, 1},
    };
    for (const Case& c : cases) {
        // A new host and object for each case keep cached states and recorded calls from carrying
        // over to the next one.
        CRecordingHost host;
        host.SetHostAlarm("CASH", "ALARM_FULL", c.hostSetBefore);
        CashObject object(&host);
        object.RegisterAlarmName("ALARM_FULL");
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'S') object.SetAlarm("ALARM_FULL");
            if (*step == 'C') object.ClearAlarm("ALARM_FULL");
            if (*step == 'I') object.InitializeCachedAlarmStates();
        }
        const auto changes = host.AlarmChanges();
        EXPECT_EQ(changes.size(), c.hostCalls) << c.steps << " host set " << c.hostSetBefore;
        for (const auto& call : changes) {
            EXPECT_EQ(call.package, "PERIPHERAL");
            EXPECT_EQ(call.component, "CASH");
            EXPECT_EQ(call.name, "ALARM_FULL");
        }
    }
}

// A host whose alarm calls run a step of the test on the caller's thread, and record the call.
class SteppingAlarmHost final : public IDataManager, public IDMAlarm {
public:
    // Runs inside the host's alarm call, after the call was recorded; an empty function is
    // skipped.
    std::function<void(const std::string& call)> step;

    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Hands out the host itself as the alarm tool, so the pointer is good for as long as the test
    // keeps the host.
    std::uint32_t GetDMAlarm(IDMAlarm** tool) override {
        *tool = this;
        return INTA_RESULT_OK;
    }
    // The three other tools are refused, which leaves the object with alarms alone.
    std::uint32_t GetDMConfig(IDMConfig**) override { return INTA_RESULT_PERIPHERAL_FAILURE; }
    std::uint32_t GetDMLog(IDMLog**) override { return INTA_RESULT_PERIPHERAL_FAILURE; }
    std::uint32_t GetDMVariable(IDMVariable**) override { return INTA_RESULT_PERIPHERAL_FAILURE; }
    std::uint32_t SetAlarm(const std::string&, const std::string&, const std::string& key) override {
        return Record("SetAlarm " + key);
    }
    std::uint32_t ClearAlarm(const std::string&, const std::string&, const std::string& key) override {
        return Record("ClearAlarm " + key);
    }
    // Not recorded, so Calls() lists sets and clears without any queries between them.
    std::uint32_t GetAlarmState(const std::string&, const std::string&, const std::string&, std::int32_t*) override {
        return INTA_RESULT_OK;
    }

private:
    // The call is recorded before the step runs, so it stands ahead of whatever the step causes.
    // The lock is given up in between: a second thread making an alarm call during the step would
    // otherwise block on it.
    std::uint32_t Record(const std::string& call) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        if (step) step(call);
        return INTA_RESULT_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

TEST(StaticCommonBase, TheHostsAlarmCallRunsWithoutTheCacheLockAndEndsOnTheNewestState) {
    SteppingAlarmHost host;
    CashObject object(&host);
    bool otherDone = false;
    // While the host takes the set, another thread clears the alarm; it must not wait for the call.
    host.step = [&](const std::string& call) {
        // Lets the clear pass straight through; it must not start another thread.
        if (call != "SetAlarm ALARM_FULL") return;
        // If the object kept its cache lock during the host's call, this clear would block and the
        // wait below would run out. The future returned by std::async waits for its task on
        // destruction, so the thread is finished before the host's call returns.
        auto other = std::async(std::launch::async, [&] { object.ClearAlarm("ALARM_FULL"); });
        otherDone = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    };
    object.SetAlarm("ALARM_FULL");
    EXPECT_TRUE(otherDone);
    EXPECT_FALSE(object.GetAlarmState("ALARM_FULL"));
    // The clear made during the set reaches the host after it.
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"SetAlarm ALARM_FULL", "ClearAlarm ALARM_FULL"}));
}

TEST(StaticCommonBase, CachedStateNeverAsksTheHostAndQueryAlwaysDoes) {
    CRecordingHost host;
    host.SetHostAlarm("CASH", "ALARM_JAM", true);
    CashObject object(&host);
    // The host's alarm was set behind the object's back, so the cached answer stays false until
    // something updates the cache.
    EXPECT_FALSE(object.GetAlarmState("ALARM_JAM"));
    EXPECT_TRUE(host.AlarmCalls().empty());
    EXPECT_TRUE(object.QueryAlarmState("ALARM_JAM"));
    // The query returned the host's answer without storing it.
    EXPECT_FALSE(object.GetAlarmState("ALARM_JAM"));
    // No cache entry was made: a clear still sends nothing.
    object.ClearAlarm("ALARM_JAM");
    EXPECT_TRUE(host.AlarmChanges().empty());
}

TEST(StaticCommonBase, EventsReachTheHostOnlyWhileSinksAreSet) {
    CRecordingHost host;
    CashObject object(&host);
    // Without sinks an event is refused with a result code, and the refusal is still traced, as
    // the log lines at the end show.
    EXPECT_EQ(object.RaiseReturnEvent(2, 804, nullptr, 0), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(object.RaiseAutoEvent(1602, 1301, nullptr, 0), INTA_RESULT_NOT_STARTED);
    EXPECT_FALSE(object.IsStarted());

    object.SetEventSinks(&host, &host);
    EXPECT_TRUE(object.IsStarted());
    std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(object.RaiseReturnEvent(1, 804, data, 4), INTA_RESULT_OK);
    data[0] = 9;  // the host copied the block during the call
    EXPECT_EQ(object.RaiseAutoEvent(1602, 1301, nullptr, 0), INTA_RESULT_OK);

    object.ClearEventSinks();
    // Clearing the sinks does not undo the start: the object still counts as started, yet the next
    // event is refused.
    EXPECT_TRUE(object.IsStarted());
    EXPECT_EQ(object.RaiseAutoEvent(1602, 1301, nullptr, 0), INTA_RESULT_NOT_STARTED);

    const auto events = host.Events();
    // Five events were raised, three of them while no sinks were set, so two arrive.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].package, "PERIPHERAL");
    EXPECT_EQ(events[0].component, "CASH");
    EXPECT_EQ(events[0].key, "RORORODUZ");
    EXPECT_EQ(events[0].xfsCommand, 804u);
    EXPECT_EQ(events[0].reserved, 0u);
    EXPECT_EQ(events[0].typeCode, 0x4200u);
    EXPECT_EQ(events[0].eventType, 1u);
    EXPECT_EQ(events[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(events[1].isReturn);
    EXPECT_EQ(events[1].eventType, 1602u);

    std::vector<std::string> traced;
    for (const auto& line : host.LogLines()) traced.push_back(line.key + ": " + line.text);
    // The first argument is traced as Event and the second as XfsCommand: the call with 2 and 804
    // gives "XfsCommand = 804 / Event = 2".
    EXPECT_EQ(traced, (std::vector<std::string>{
                          "RaiseReturnEvent: XfsCommand = 804 / Event = 2 : message not sent",
                          "RaiseAutoEvent: XfsCommand = 1301 / Event = 1602 : message not sent",
                          "RaiseReturnEvent: XfsCommand = 804 / Event = 1",
                          "RaiseAutoEvent: XfsCommand = 1301 / Event = 1602",
                          "RaiseAutoEvent: XfsCommand = 1301 / Event = 1602 : message not sent",
                      }));
}

TEST(StaticCommonBase, CountsOfUnknownVariablesStartFromZero) {
    CRecordingHost host;
    CashObject object(&host);
    // The unknown variable is reported to the caller, but the count is written all the same, from
    // a start of zero: 0 + 5 gives 5, and below 0 - 3 gives -3.
    EXPECT_EQ(object.IncrementVariable("NUMBER_INSERTION", 5), CRecordingHost::kUnknownVariable);
    EXPECT_EQ(object.DecrementVariable("GLOBAL_AMOUNT", 3), CRecordingHost::kUnknownVariable);
    EXPECT_EQ(host.VariableWrites(), (std::vector<std::string>{"NUMBER_INSERTION=5", "GLOBAL_AMOUNT=-3"}));

    // Any value but zero should read as true, so 2 tests more than 1 would.
    host.DeclareVariable("CASH", "FLAG", 2);
    bool flag = false;
    EXPECT_EQ(object.GetVariableFlag("FLAG", &flag), INTA_RESULT_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(object.GetVariableFlag("ABSENT", &flag), CRecordingHost::kUnknownVariable);
    // A failed flag read overwrites the output with false; it was true from the read before.
    EXPECT_FALSE(flag);
    EXPECT_EQ(object.SetVariableFlag("FLAG", false), INTA_RESULT_OK);
    EXPECT_EQ(host.Variable("CASH", "FLAG"), 0);
}

TEST(StaticCommonBase, ConcurrentIncrementsAreNeverLost) {
    CRecordingHost host;
    host.DeclareVariable("CASH", "GLOBAL_AMOUNT", 0);
    CashObject first(&host);
    // Two objects share one host variable, so a lock private to each object would not keep one's
    // read and write together against the other's.
    CashObject second(&host);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads start.
        threads.emplace_back([&, t] {
            CashObject& object = t % 2 ? first : second;
            for (int i = 0; i < 500; ++i) object.IncrementVariable("GLOBAL_AMOUNT", 3);
            for (int i = 0; i < 100; ++i) object.DecrementVariable("GLOBAL_AMOUNT", 1);
        });
    }
    for (auto& thread : threads) thread.join();
    // Each thread adds 500 * 3 and takes away 100, a net 1400, so four threads must end on exactly
    // 5600.
    EXPECT_EQ(host.Variable("CASH", "GLOBAL_AMOUNT"), 4 * (500 * 3 - 100));
}

TEST(StaticCommonBase, ConfigurationKeysOfTheComponent) {
    CRecordingHost host;
    host.SetConfig("CASH", "ModeNoteOnly", "1");
    // A stored "-1" counts as no value: reading it as a number gives the same result as a missing
    // key.
    host.SetConfig("CASH", "Unset", "-1");
    host.SetConfig("CASH", "Name", "Rororoduz");
    // The key exists under another component, so finding it from the CASH object would mean the
    // lookup ignored the component.
    host.SetConfig("OTHER", "Absent", "5");
    CashObject object(&host);

    // Starts true so that the failed read can be seen to write false. The number and text reads
    // below do the opposite and keep what the caller had.
    bool flag = true;
    EXPECT_EQ(object.GetVarConfigBool("Absent", &flag), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_FALSE(flag);
    EXPECT_EQ(object.GetVarConfigBool("ModeNoteOnly", &flag), INTA_RESULT_OK);
    EXPECT_TRUE(flag);
    std::int32_t number = 7;
    EXPECT_EQ(object.GetVarConfigInt("Absent", &number), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(object.GetVarConfigInt("Unset", &number), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(number, 7);
    std::string text = "kept";
    EXPECT_EQ(object.GetVarConfig("Absent", &text), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(object.GetVarConfig("Name", &text), INTA_RESULT_OK);
    EXPECT_EQ(text, "Rororoduz");

    EXPECT_EQ(object.SetVarConfigBool("UpdateGlobalAmount", true), INTA_RESULT_OK);
    EXPECT_EQ(object.SetVarConfig("Count", 12), INTA_RESULT_OK);
    EXPECT_EQ(object.SetVarConfigString("Label", "x"), INTA_RESULT_OK);
    // Values reach the host as text, with true written as 1.
    EXPECT_EQ(host.ConfigWrites(), (std::vector<std::string>{"UpdateGlobalAmount=1", "Count=12", "Label=x"}));
}

TEST(StaticCommonBase, LogsThroughTheHostWithTheIdentityAndSource) {
    CRecordingHost host;
    CashObject object(&host);
    // Key, text, source position and value come from the call; package and component are added
    // from the object's identity.
    object.Log("MoveIntoBox", "Begin", "fiduciaryperiph.cpp", 120, 3);
    const auto lines = host.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].package, "PERIPHERAL");
    EXPECT_EQ(lines[0].component, "CASH");
    EXPECT_EQ(lines[0].key, "MoveIntoBox");
    EXPECT_EQ(lines[0].text, "Begin");
    EXPECT_EQ(lines[0].sourceFile, "fiduciaryperiph.cpp");
    EXPECT_EQ(lines[0].line, 120);
    EXPECT_EQ(lines[0].value, 3);
}

}  // namespace
