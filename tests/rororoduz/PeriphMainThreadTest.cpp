// The command hand-over to the main thread and its polling pass.
#include <atomic>
#include <future>
#include <semaphore>

#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;
using testsupport::WaitFor;

// The peripheral's main thread is tested in two ways. The hand-over tests start the thread and,
// where timing matters, park it inside a coin module poll with two semaphores, so that a timeout
// or a stop meets it at a known point. The polling tests never start it and call PollDevices
// themselves, which makes the effect of a single pass countable. The verdicts come from the host's
// log lines and alarms, the recorded steps and the calls the fake drivers received.
class PeriphHandOver : public PeriphFixture {
protected:
    // Holds the main thread inside its coin module poll until released.
    void BlockCoinPolls() {
        // The hook sees the module's other calls too and lets them through. On a status request it
        // first tells the test that the thread has arrived, then waits.
        m_factory.ESM2500()->Script().SetHook([this](const std::string& call) {
            if (call != "SendStatus()") return;
            m_inPoll.release();
            m_release.acquire();
        });
    }
    void ReleasePoll() {
        // The hook goes before the release. In the other order the freed thread could reach its
        // next status request with the hook still set and block again.
        m_factory.ESM2500()->Script().SetHook({});
        m_release.release();
    }

    // Both semaphores start at 0, so each side waits until the other signals: the main thread
    // releases this one, the test the next.
    std::counting_semaphore<> m_inPoll{0};
    std::binary_semaphore m_release{0};
};

TEST_F(PeriphHandOver, AnIdleMainThreadTakesTheCommandAtOnce) {
    RororoduzTimings timings = ShortTimings();
    timings.handOver = 60s;  // the verdict must not hang on a slow machine
    // With a pass only every ten minutes, a command that had to wait for the next poll would miss
    // the 60 s hand-over. The OK below therefore shows that the command itself wakes the thread.
    timings.poll = 600s;
    const auto periph = Make(timings);
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    const std::uint32_t amount = 250;
    EXPECT_EQ(periph->HandOverAsyncCmd(1307, &amount), INTA_RESULT_OK);
    // The OK of the hand-over says that the command was taken, not that it has finished, so its
    // end is awaited separately.
    EXPECT_TRUE(WaitFor([&] { return Traces("ThreadGlobalFid", "End of exec async cmd") == 1; }));
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandRun, 1307), 1);
    EXPECT_EQ(Traces("TreatAsyncExecuteCmd", "Error TimeOut"), 0);
    // No parameters for a code without a block; a code that needs one is refused without them.
    EXPECT_EQ(periph->HandOverAsyncCmd(1300, nullptr), INTA_RESULT_OK);
    EXPECT_EQ(periph->HandOverAsyncCmd(1302, nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    // The second end belongs to 1300; the refused 1302 never reaches the thread.
    EXPECT_TRUE(WaitFor([&] { return Traces("ThreadGlobalFid", "End of exec async cmd") == 2; }));
    // Three hand-overs, two of them accepted, leave this line once, so it is no count of accepted
    // commands.
    EXPECT_EQ(Traces("RegisterAsycCmd", "End"), 1);
}

TEST_F(PeriphHandOver, ACommandNotTakenInTimeFailsAndNeverRuns) {
    const auto periph = Make();
    // Set before Start, or the thread could get through a first pass unhindered.
    BlockCoinPolls();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    m_inPoll.acquire();  // the main thread waits on the silent module

    const std::uint32_t amount = 250;
    // Nobody can take the command, so the call returns once the 300 ms of ShortTimings have
    // passed. The thread is released only after that verdict.
    EXPECT_EQ(periph->HandOverAsyncCmd(1307, &amount), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Traces("TreatAsyncExecuteCmd", "Error TimeOut"), 1);
    ReleasePoll();
    // Two more passes end: the withdrawn command had its chance and did not run.
    const int passes = m_polls;
    // The pass that was held may be the first of the two to end. The second then began after the
    // release, so the thread has gone through at least one whole round with the withdrawn command
    // behind it.
    EXPECT_TRUE(WaitFor([&] { return m_polls >= passes + 2; }));
    // Without a code the count covers commands of any number.
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandRun), 0);
}

TEST_F(PeriphHandOver, StopAndACommandTogetherEndTheThreadWithoutTheCommand) {
    const auto periph = Make();
    BlockCoinPolls();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    m_inPoll.acquire();
    const std::uint32_t amount = 250;
    // The hand-over blocks its caller, so it needs a thread of its own while the test goes on. It
    // uses amount by reference, which lives until the result is fetched.
    auto host = std::async(std::launch::async, [&] { return periph->HandOverAsyncCmd(1307, &amount); });
    // The command must be pending before the stop is asked for; otherwise the thread could meet
    // the stop alone.
    ASSERT_TRUE(WaitFor([&] { return Traces("TreatAsyncExecuteCmd", "Set m_hEventCmdReceived") == 1; }));
    // Asked for while the thread is still held, so on its release it finds the stop and the
    // command together, and the stop has to win.
    periph->RequestMainThreadStop();
    ReleasePoll();
    EXPECT_EQ(host.get(), INTA_RESULT_PERIPHERAL_FAILURE);
    // The thread's end is forced here, before the log is read, so that no late line can change the
    // counts.
    periph->EndThreads();
    EXPECT_EQ(Traces("~CRororoduzPeriph", "Main thread did not end in time"), 0);
    EXPECT_EQ(Traces("ThreadGlobalFid", "Stop thread asked"), 1);
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandRun), 0);
}

// Passes run by the test itself, on a peripheral that is not started.
class PeriphPoll : public PeriphFixture {
protected:
    void SetUp() override {
        m_periph = Make();
        // Connects the host, which Start does in the tests above, without creating the main
        // thread.
        m_periph->SetEventSinks(&m_host, &m_host);
    }
    // The answer stays in place for the passes that follow, until the next call replaces it.
    void SetStatus(std::uint32_t result, std::uint8_t unusable) {
        CHSEvent status;
        status.type = CHS_EVENT_STUTAS;
        status.result = result;
        status.machineFlag3 = unusable;
        m_factory.ESM2500()->SetAnswer(status);
    }
    // The passes run on the test's own thread, so their effects are complete when this returns.
    void Passes(int count) {
        for (int i = 0; i < count; ++i) m_periph->PollDevices();
    }
    // The coin module's error events (3501 of device 1) raised (1) or cleared (0).
    int CoinErrorEvents(std::uint8_t raised) const {
        int count = 0;
        for (const auto& e : m_host.Events()) {
            // The size is tested before bytes 0 and 4 are read. Events are counted from the start
            // of the test, not since the last pass.
            count += !e.isReturn && e.eventType == 3501 && e.data.size() > 4 && e.data[0] == 1 && e.data[4] == raised;
        }
        return count;
    }

    std::unique_ptr<CRororoduzPeriph> m_periph;
};

TEST_F(PeriphPoll, CoinModuleSilenceAlarmsOnceAndItsReturnClears) {
    SetStatus(E_RESULT_SUCCESS, 0);
    CFakeESM2500& coins = *m_factory.ESM2500();
    coins.SetDisconnected(true);
    // Three silent passes, one alarm: it is raised on the change, not on each pass.
    Passes(3);
    EXPECT_EQ(AlarmChanges("ALARM_COIN_DISCONNECTED"), std::vector<std::string>{"SetAlarm ALARM_COIN_DISCONNECTED"});
    EXPECT_EQ(m_steps.Count(RororoduzStep::CoinModuleAnswered), 0);
    coins.SetDisconnected(false);
    Passes(2);
    EXPECT_EQ(AlarmChanges("ALARM_COIN_DISCONNECTED"),
              (std::vector<std::string>{"SetAlarm ALARM_COIN_DISCONNECTED", "ClearAlarm ALARM_COIN_DISCONNECTED"}));
    EXPECT_EQ(CoinErrorEvents(0), 1);  // the coin module's error cleared
    // Both answered passes count as an answer, while the alarm and the error were cleared once.
    EXPECT_EQ(m_steps.Count(RororoduzStep::CoinModuleAnswered), 2);
}

TEST_F(PeriphPoll, MachineUnusableAndDeadModuleRaiseOutOfService) {
    SetStatus(E_RESULT_SUCCESS, 1);
    // The alarm and its trace both appear once in two passes, so the peripheral remembers the
    // state it has reported.
    Passes(2);
    EXPECT_EQ(AlarmChanges("ALARM_COIN_OUTOFSERVICE"), std::vector<std::string>{"SetAlarm ALARM_COIN_OUTOFSERVICE"});
    EXPECT_EQ(Traces("ThreadGlobalFid", "CHS Machine can not use"), 1);
    SetStatus(E_RESULT_SUCCESS, 0);
    Passes(1);
    EXPECT_EQ(AlarmChanges("ALARM_COIN_OUTOFSERVICE").size(), 2u);

    SetStatus(E_RESULT_REFUSED, 0);
    // The module now refuses the status request with 0x12 in the second highest byte and 0 in the
    // highest.
    m_factory.ESM2500()->SetMachineInfo(0x00120000);
    Passes(2);
    // Set, cleared and set again: the two causes share one alarm, and the second pass of the dead
    // module adds nothing.
    EXPECT_EQ(AlarmChanges("ALARM_COIN_OUTOFSERVICE").size(), 3u);
    EXPECT_EQ(Traces("ThreadGlobalFid", "CHS Dead"), 1);
    EXPECT_EQ(CoinErrorEvents(1), 1);
    // A dead module is left alone, in contrast to the recovery codes of the next test.
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendInit"), 0);
}

TEST_F(PeriphPoll, RecoveryCodesReinitialiseTheModuleEveryPass) {
    for (const std::uint32_t fourth : {0x14u, 0x15u}) {
        SCOPED_TRACE(fourth);
        // Empties the call list, so that the comparison below sees this code's two passes only.
        m_factory.ESM2500()->Script().ClearCalls();
        SetStatus(E_RESULT_REFUSED, 0);
        // The first code gives 0x14110000, the second 0x15110000.
        m_factory.ESM2500()->SetMachineInfo(fourth << 24 | 0x11u << 16);
        Passes(2);
        // One pass is four calls: status, initialisation, status again, settings. The refusal
        // persists, so the second pass repeats them all; nothing limits the attempts here.
        EXPECT_EQ(m_factory.ESM2500()->Script().Calls(),
                  (std::vector<std::string>{"SendStatus()", "SendInit(1)", "SendStatus()",
                                            "SendParameterSetting(15, 0, 30, 30, 0)", "SendStatus()", "SendInit(1)",
                                            "SendStatus()", "SendParameterSetting(15, 0, 30, 30, 0)"}));
    }
    // Two codes with two passes each.
    EXPECT_EQ(Traces("SendParameterSetting", "Success[15][0][30][30][0]"), 4);
}

TEST_F(PeriphPoll, BillDispenserReturnPoolNotesAndDenominations) {
    CFakeBNA_F56& dispenser = *m_factory.BNA_F56();
    dispenser.SetConnected(false);
    Passes(2);
    EXPECT_EQ(AlarmChanges("ALARM_BNDISPENSER_DISCONNECTED").size(), 1u);
    dispenser.SetConnected(true);
    Passes(2);
    EXPECT_EQ(AlarmChanges("ALARM_BNDISPENSER_DISCONNECTED").size(), 2u);
    // Two passes ran after the return, but the dispenser is reinitialised once, on the change.
    EXPECT_EQ(dispenser.Script().Count("Reinitialize"), 1);

    dispenser.SetMediaInPool(true);
    Passes(2);
    dispenser.SetMediaInPool(false);
    Passes(1);
    EXPECT_EQ(
        AlarmChanges("ALARM_BNDISPENSER_POOLMEDIA"),
        (std::vector<std::string>{"SetAlarm ALARM_BNDISPENSER_POOLMEDIA", "ClearAlarm ALARM_BNDISPENSER_POOLMEDIA"}));
    // The trace comes with each pass that finds notes in the pool, the alarm only with the first.
    EXPECT_EQ(Traces("ThreadGlobalFid", "BN Dispenser something in Pool"), 2);

    // The poll only clears a denomination alarm, once the reported codes match the configured ones.
    m_periph->SetAlarm("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1");
    m_periph->SetAlarm("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2");
    const std::uint8_t codes[4] = {1, 0, 1, 0};
    // Both cassettes are configured alike, with the first and third code set.
    dispenser.SetCassetteDenominations(0, codes);
    dispenser.SetCassetteDenominations(1, codes);
    F56CommandResult result;
    // Only the first cassette's status gets the matching codes A and C. The second keeps its
    // defaults, so alarm 1 is cleared and alarm 2 stays with its single Set.
    result.status1.denominationA = 1;
    result.status1.denominationC = 1;
    dispenser.SetCommandResult(result);
    dispenser.SendInit();  // leaves the record
    Passes(1);
    EXPECT_EQ(AlarmChanges("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1").size(), 2u);
    EXPECT_EQ(AlarmChanges("ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2").size(), 1u);
}

TEST_F(PeriphPoll, TagReaderConnectionDrivesItsAlarm) {
    CFakeTagControl& tags = *m_factory.TagControl();
    tags.SetConnected(false);
    Passes(2);
    // Traced on both passes, while the alarm below is set once.
    EXPECT_EQ(Traces("ThreadGlobalFid", "Tag Card is disconnected"), 2);
    tags.SetConnected(true);
    Passes(1);
    EXPECT_EQ(AlarmChanges("ALARM_TAGCONTROL_DISCONNECTED"),
              (std::vector<std::string>{"SetAlarm ALARM_TAGCONTROL_DISCONNECTED",
                                        "ClearAlarm ALARM_TAGCONTROL_DISCONNECTED"}));
}

TEST_F(PeriphPoll, OpenAcceptorsLeaveTheCoinModuleAndRecyclerAlone) {
    // Makes the recycler available; otherwise the count of 0 below would hold even if open
    // acceptors were ignored.
    m_host.SetConfig("Rororoduz", "BNA_Available", "1");
    m_periph->LoadConfig();
    m_periph->SetAcceptorsOpen(true);
    Passes(1);
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendStatus"), 0);
    EXPECT_EQ(m_factory.BNA6()->Script().Count("BNA_GetSystemStatus"), 0);
    // Polling resumes with the next pass, without a restart of the peripheral.
    m_periph->SetAcceptorsOpen(false);
    Passes(2);
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendStatus"), 2);
    // The recycler is opened once, then asked for its status every pass.
    EXPECT_EQ(m_factory.BNA6()->Script().Count("BNA_Start"), 1);
    EXPECT_EQ(m_factory.BNA6()->Script().Count("BNA_GetSystemStatus"), 2);
}

}  // namespace
