// The driver's commands and answers against the simulated module.
#include <functional>

#include "tests/rororoduz_esm2500/Esm2500Fixture.h"

namespace {

using namespace esm2500test;

// Checks the exact bytes of three commands. In each, the fourth and fifth bytes give the length of
// what follows, low byte first and the last byte included: 17 00 stands for 23 bytes. The last
// byte is the XOR of all bytes after the leading 05, so the init frame ends in D7.
TEST(CESM2500CommandTest, SendsThePartsFramesAndPollsWhileIdle) {
    Esm2500Fixture f;
    ASSERT_TRUE(f.Connect());
    EXPECT_EQ(f.sim.Control("last-poll"), "05 82 01 01 83");
    // Empties the record once the poll has been checked, so that the comparison below sees just
    // the three commands sent after it.
    f.sim.Set("clear");
    EXPECT_TRUE(f.driver.SendInit(1).Answered());
    EXPECT_TRUE(f.driver.SendParameterSetting(15, 0, 30, 30, 0).Answered());
    // The settings do not all go out as given. In the expected frame 50 appears as 2E (46) and
    // each 30 as 14 (20), and a sum follows each pair: 46 + 10 gives 38, 20 + 20 gives 28.
    EXPECT_TRUE(f.driver.SendParameterSetting(50, 10, 30, 30, 1).Answered());
    const std::vector<std::string> expected{
        "05 C2 01 07 00 07 00 04 00 10 00 D7",
        "05 C2 01 17 00 06 00 14 00 00 00 0F 00 00 00 0F 14 14 00 00 28 00 00 00 00 00 00 EE",
        "05 C2 01 17 00 06 00 14 00 00 00 2E 0A 00 00 38 14 14 00 00 28 01 00 00 00 00 00 F3",
    };
    EXPECT_EQ(f.Frames(), expected);
    EXPECT_GT(f.sim.Number("polls"), 0);
    EXPECT_EQ(f.sim.Number("bad-frames"), 0);
    EXPECT_EQ(f.sim.Number("stray-acks"), 0);
}

// One row of the command table: how to send the command, the event type its answer must carry, and
// the result expected when the module reports status 5.
struct CommandCase {
    const char* name;
    std::uint32_t type;
    std::function<CHSCommandOutcome(CESM2500&)> send;
    std::uint32_t refusedResult;  // the result with status 5
};

// A new command needs a row here to be covered by the test below, which runs the whole table once
// with status 0 and once with status 5.
const CommandCase kCommands[] = {
    {"hopper setting", CHS_EVENT_HOPPER_SETTING, [](CESM2500& d) { return d.SendHopperSetting({}); }, 5},
    {"parameter setting", CHS_EVENT_SET_PARAMETER, [](CESM2500& d) { return d.SendParameterSetting(15, 0, 30, 30, 0); },
     5},
    {"init", CHS_EVENT_INIT, [](CESM2500& d) { return d.SendInit(1); }, 5},
    {"status", CHS_EVENT_STUTAS, [](CESM2500& d) { return d.SendStatus(); }, 5},
    {"version", CHS_EVENT_GET_VERSION_NUMBER, [](CESM2500& d) { return d.SendGetVersionNumber(); }, 5},
    // An identifier read makes the answer good whatever the status said.
    {"hopper id", E_GET_HOPPER_ID, [](CESM2500& d) { return d.SendGetHopperID(1); }, 0},
    {"open acceptor", CHS_EVENT_OPEN_ACCEPTER, [](CESM2500& d) { return d.SendOpenAccepter(); }, 5},
    {"close acceptor", CHS_EVENT_CLOSE_ACCEPTER, [](CESM2500& d) { return d.SendCloseAccepter(); }, 5},
    {"transaction control", CHS_EVENT_TRANSACTION_CONTROL, [](CESM2500& d) { return d.SendTransactionControl(1); }, 5},
    {"encash", CHS_EVENT_ENCASH_TO_COINBOX, [](CESM2500& d) { return d.SendEncashToCoinbox(); }, 5},
    {"cancel pay", CHS_EVENT_CANCEL_PAY, [](CESM2500& d) { return d.SendCancelPay(); }, 5},
    {"prepare refund", CHS_EVENT_PREPARE_REFUND, [](CESM2500& d) { return d.SendPrepareRefund(1, 1); }, 5},
    {"release refund", CHS_EVENT_RELEASE_REFUND, [](CESM2500& d) { return d.SendReleaseRefund(); }, 5},
    {"collection", CHS_EVENT_COLLECTION, [](CESM2500& d) { return d.SendCollection(1, 0, 0, 0); }, 5},
};

TEST(CESM2500CommandTest, EveryCommandStoresItsAnswerWithTheModulesVerdict) {
    Esm2500Fixture f;
    f.sim.Set("immediate 1");
    ASSERT_TRUE(f.Connect());
    // The string goes to the simulator and the number picks the expectation: 0 expects success for
    // each row, 1 expects the row's refusedResult.
    for (const auto& [status, column] : {std::pair{"0", 0}, std::pair{"5", 1}}) {
        f.sim.Set(std::string("status all ") + status);
        for (const auto& c : kCommands) {
            SCOPED_TRACE(std::string(c.name) + " status " + status);
            const CHSCommandOutcome outcome = c.send(f.driver);
            const std::uint32_t result = column == 0 ? E_RESULT_SUCCESS : c.refusedResult;
            ASSERT_TRUE(outcome.Answered());
            // The outcome's status follows the expected result and not the module's raw status, so
            // the hopper identifier row expects Ok even with status 5.
            EXPECT_EQ(outcome.status, result == E_RESULT_SUCCESS ? EDriverStatus::Ok : EDriverStatus::Refused);
            EXPECT_EQ(outcome.answer->type, c.type);
            EXPECT_EQ(outcome.answer->result, result);
            const CHSEvent answer = f.Answer(c.type);  // and kept for GetCHSEventAnswer
            EXPECT_EQ(answer.type, c.type);
            EXPECT_EQ(answer.result, result);
        }
    }
    // An answer never given leaves the caller's record as it was.
    CHSEvent untouched;
    // A marker value: if the lookup wrote to the record although it found no answer, 77 would be
    // lost.
    untouched.hopperId = 77;
    f.driver.GetCHSEventAnswer(CHS_EVENT_COIN_INSERT, &untouched);
    EXPECT_EQ(untouched.hopperId, 77u);
    EXPECT_EQ(untouched.result, E_RESULT_NO_ANSWER);
    EXPECT_EQ(f.sim.Number("bad-frames"), 0);
    EXPECT_EQ(f.sim.Number("stray-acks"), 0);  // the version answer is never acknowledged
}

// Sets values in the simulator, asks for the status and checks that each one lands in its own
// field of the answer. A second round with other values shows that the stored answer and the
// driver's machine state follow the latest reply.
TEST(CESM2500CommandTest, AnswersCarryTheModulesBlocks) {
    Esm2500Fixture f;
    ASSERT_TRUE(f.Connect());
    f.sim.Set("hopper-count 2 33");
    f.sim.Set("box-count 1 7");
    f.sim.Set("hopper-out 3");
    f.sim.Set("error 0x11 0x14 0x00 0x00");
    f.sim.Set("coin-kind 3 1");
    ASSERT_TRUE(f.driver.SendStatus().Answered());
    CHSEvent status = f.Answer(CHS_EVENT_STUTAS);
    EXPECT_EQ(status.result, E_RESULT_SUCCESS);
    EXPECT_TRUE(f.driver.IsMachineOk());
    EXPECT_EQ(status.hopper[2].coinCount, 33);
    EXPECT_EQ(status.boxCoinCount[1], 7);
    // A hopper taken out shows in two fields with opposite sense: removed becomes 1 and
    // hopperPresent becomes 0.
    EXPECT_EQ(status.hopper[3].removed, 1);
    EXPECT_EQ(status.hopperPresent[3], 0);
    EXPECT_EQ(status.hopperPresent[2], 1);
    EXPECT_EQ(std::vector<int>(status.errorReport, status.errorReport + 4), (std::vector<int>{0x11, 0x14, 0, 0}));
    EXPECT_EQ(status.machineFlag3, 0);
    EXPECT_EQ(status.machineFree[0], 1);
    std::uint32_t machine = 0;
    f.driver.GetMachineInfo(&machine);
    // The first error byte is the lowest of the word: 0x11 plus 0x14 shifted by eight bits gives
    // 0x1411.
    EXPECT_EQ(machine, 0x1411u);

    // A later answer of a type replaces the earlier; a busy machine is state 2.
    f.sim.Set("hopper-count 2 34");
    f.sim.Set("machine 0x48 0");
    f.sim.Set("status 0x0C 3");
    ASSERT_TRUE(f.driver.SendStatus().Answered());
    // The record is a copy taken from the driver, so it has to be fetched again after the second
    // answer.
    status = f.Answer(CHS_EVENT_STUTAS);
    // Status 3 gives the same E_RESULT_REFUSED as status 5 does elsewhere; the module's own number
    // is looked for in the trace below.
    EXPECT_EQ(status.result, E_RESULT_REFUSED);
    EXPECT_EQ(status.hopper[2].coinCount, 34);
    EXPECT_EQ(status.machineFlag3, 1);
    EXPECT_EQ(status.machineFree[1], 0);
    EXPECT_FALSE(f.driver.IsMachineOk());
    EXPECT_NE(f.Trace().find("Machine Not OK - Error Code: 3"), std::string::npos);
}

TEST(CESM2500CommandTest, HopperIdentifiersAreBcdAndTransactionStatusOneIsSuccess) {
    Esm2500Fixture f;
    ASSERT_TRUE(f.Connect());
    // Both commands are set to report status 1, which would otherwise count against them. The
    // hopper read is then judged by its identifier, and the transaction control takes 1 as
    // success.
    f.sim.Set("status 0x0E 1");
    f.sim.Set("status 0x30 1");
    f.sim.Set("hopper-id 1 5678");
    f.sim.Set("hopper-id 2 0");
    ASSERT_TRUE(f.driver.SendGetHopperID(1).Answered());
    CHSEvent id = f.Answer(E_GET_HOPPER_ID);
    EXPECT_EQ(id.result, E_RESULT_SUCCESS);
    EXPECT_EQ(id.hopperId, 5678u);
    ASSERT_TRUE(f.driver.SendGetHopperID(2).Answered());
    id = f.Answer(E_GET_HOPPER_ID);
    // With the same status 1, identifier 0 counts as nothing read, so the answer is refused, while
    // 5678 above made it good.
    EXPECT_EQ(id.result, E_RESULT_REFUSED);
    EXPECT_EQ(id.hopperId, 0u);
    ASSERT_TRUE(f.driver.SendTransactionControl(0).Answered());
    EXPECT_EQ(f.Answer(CHS_EVENT_TRANSACTION_CONTROL).result, E_RESULT_SUCCESS);

    ASSERT_TRUE(f.driver.SendGetVersionNumber().Answered());
    const std::uint8_t* version = f.driver.GetVersionNumber();
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{1, 2, 3, 4}));
    // The second amount is more than the simulator holds, so the output info must show what was
    // really prepared, 100, and not the 200 asked for.
    ASSERT_TRUE(f.driver.SendPrepareRefund(3, 200).Answered());
    CHSCoinOutputInfo out;
    f.driver.GetCoinOutputInfo(&out);
    EXPECT_EQ(out.count[0], 3);
    EXPECT_EQ(out.count[1], 100);  // all the second recycler holds
    EXPECT_EQ(f.sim.Number("stray-acks"), 0);
}

// Follows coins from the report to the box. The transaction is begun and the acceptor opened
// before coins are dropped, then the receiver's events, the encash answer and the closing answer
// are checked in turn.
TEST(CESM2500CommandTest, CoinReportsReachTheReceiverUnacknowledgedAndEncashFillsTheBox) {
    Esm2500Fixture f;
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.driver.SendTransactionControl(0).Answered());
    ASSERT_TRUE(f.driver.SendOpenAccepter().Answered());
    f.sim.Set("coin 10");
    f.sim.Set("coin 5");
    f.sim.Set("coin reject");
    f.sim.Set("state 0x13");
    // The reports come unasked, with no command to wait on, so the test waits for the count: three
    // coins and one state change make four.
    ASSERT_TRUE(testsupport::WaitFor([&] { return f.resp.Count() == 4; }, 60s));
    const auto events = f.resp.Events();
    // The counters add up and do not start again with each report. The 10 raises the first, the 5
    // the second and the rejected coin the third; the state change repeats the last row.
    const std::vector<std::vector<int>> counters{{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].type, i < 3 ? CHS_EVENT_COIN_INSERT : CHS_EVENT_STUTAS) << i;
        EXPECT_EQ(events[i].result, 0u) << i;
        EXPECT_EQ(std::vector<int>(events[i].coinInsert, events[i].coinInsert + 4), counters[i]) << i;
    }
    EXPECT_EQ(f.sim.Number("stray-acks"), 0);
    // Reports go to the receiver, not to the answer table.
    EXPECT_EQ(f.Answer(CHS_EVENT_COIN_INSERT).result, E_RESULT_NO_ANSWER);

    ASSERT_TRUE(f.driver.SendEncashToCoinbox().Answered());
    const CHSEvent encash = f.Answer(CHS_EVENT_ENCASH_TO_COINBOX);
    // The box receives the two accepted coins, one in each of the first two places.
    EXPECT_EQ(encash.boxCoinCount[0], 1);
    EXPECT_EQ(encash.boxCoinCount[1], 1);
    ASSERT_TRUE(f.driver.SendTransactionControl(1).Answered());  // the next 0x30 answer is the transaction's again
    EXPECT_EQ(f.Answer(CHS_EVENT_TRANSACTION_CONTROL).result, E_RESULT_SUCCESS);
    ASSERT_TRUE(f.driver.SendCloseAccepter().Answered());
    // The first counter stood at 1 in the coin reports and must be back at 0 in the closing
    // answer.
    EXPECT_EQ(f.Answer(CHS_EVENT_CLOSE_ACCEPTER).coinInsert[0], 0);
    EXPECT_EQ(f.sim.Number("bad-frames"), 0);
}

// Covers two ways of having no link, a driver that was never connected and a module that stops
// answering. In both, a command must come back unanswered, and in the second no frame may go out
// either.
TEST(CESM2500CommandTest, NothingIsSentWhileTheModuleIsSilent) {
    testsupport::TestRoot root;
    RecordingResp resp;
    {
        CESM2500 notStarted(&resp);
        EXPECT_TRUE(notStarted.IsDisconnected());
        EXPECT_FALSE(notStarted.SendStatus().Answered());
        CHSEvent record;
        record.hopperId = 5;
        notStarted.GetCHSEventAnswer(CHS_EVENT_STUTAS, &record);
        EXPECT_EQ(record.hopperId, 5u);              // the table was not touched
        EXPECT_FALSE(notStarted.Start(kCom, 9600));  // no device on COM4
    }

    CESM2500::Options quick;
    quick.link.queue = 2000ms;
    Esm2500Fixture f(quick);
    ASSERT_TRUE(f.Connect());
    f.sim.Set("fault silent");
    // No command is sent between the fault and this wait, so the driver has to notice the silence
    // through its own polling.
    ASSERT_TRUE(testsupport::WaitFor([&] { return f.driver.IsDisconnected(); }, 60s));
    // Counted after the link is reported lost, so that a later difference could come only from the
    // command below.
    const std::size_t before = f.Frames().size();
    EXPECT_FALSE(f.driver.SendOpenAccepter().Answered());
    // Type 0 shows that the table has no entry for this command: a command that was not sent
    // leaves no failure behind as an answer.
    EXPECT_EQ(f.Answer(CHS_EVENT_OPEN_ACCEPTER).type, 0u);  // untouched: never answered, never failed
    EXPECT_EQ(f.Frames().size(), before);
    // Any answer to a poll brings it back.
    f.sim.Set("fault none");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !f.driver.IsDisconnected(); }, 60s));
    EXPECT_TRUE(f.driver.SendOpenAccepter().Answered());
}

// A new driver is built for each check because the file is changed between them: 200 ms without a
// file, 350 as written, and 200 again when the file says 0.
TEST(CESM2500CommandTest, PollPeriodComesFromTheSettingsAndRefusesZero) {
    testsupport::TestRoot root;
    RecordingResp resp;
    EXPECT_EQ(CESM2500(&resp).PollPeriod(), 200ms);
    root.WriteFile("Configuration/Application/Rororoduz.ini", "[BankNote_Dispenser]\nWait_TimeOut=350\n");
    EXPECT_EQ(CESM2500(&resp).PollPeriod(), 350ms);
    root.WriteFile("Configuration/Application/Rororoduz.ini", "[BankNote_Dispenser]\nWait_TimeOut=0\n");
    // The folder is made before the last driver is built, since that is the one whose trace is
    // read below.
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    EXPECT_EQ(CESM2500(&resp).PollPeriod(), 200ms);
    // The message may be in any file of the folder, so the finds are joined with or; a later file
    // without it must not clear the flag.
    bool traced = false;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path() / "D" / "KIV" / "log")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        traced = traced || text.str().find("Wait_TimeOut 0 is not valid, 200 used") != std::string::npos;
    }
    EXPECT_TRUE(traced);
}

}  // namespace

namespace {

// Each way a command ends has its own name: answered, refused, its wait run out, the module silent.
TEST(CESM2500Outcome, EachEndOfACommandHasItsName) {
    CESM2500::Options options;
    // Bounds the time the nak case below takes, since that command ends by its wait running out.
    options.commandWait = 3000ms;
    options.link.queue = 2000ms;
    Esm2500Fixture f(options);
    ASSERT_TRUE(f.Connect());
    const auto status = [&] { return f.driver.SendStatus(); };

    const CHSCommandOutcome answered = status();
    EXPECT_EQ(answered.status, EDriverStatus::Ok);
    ASSERT_TRUE(answered.answer.has_value());
    EXPECT_EQ(answered.answer->type, CHS_EVENT_STUTAS);

    f.sim.Set("status all 5");
    const CHSCommandOutcome refused = status();
    EXPECT_EQ(refused.status, EDriverStatus::Refused);
    ASSERT_TRUE(refused.answer.has_value());
    EXPECT_EQ(refused.answer->result, E_RESULT_REFUSED);
    // Puts the good status back, so that the cases below differ from the first one by their fault
    // alone.
    f.sim.Set("status all 0");

    // Here the command runs out of time without an answer, which must be told apart from a
    // refusal, where an answer is present.
    f.sim.Set("fault nak");
    const CHSCommandOutcome late = status();
    EXPECT_EQ(late.status, EDriverStatus::TimedOut);
    EXPECT_FALSE(late.answer.has_value());

    f.sim.Set("fault silent");
    (void)status();
    // The command just before is sent while the driver may not yet have noticed the silence, so
    // its outcome is not checked. Once the link is reported lost, the next command has one
    // possible end, Disconnected.
    ASSERT_TRUE(testsupport::WaitFor([&] { return f.driver.IsDisconnected(); }, 60s));
    const CHSCommandOutcome silent = status();
    EXPECT_EQ(silent.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(silent.answer.has_value());
    EXPECT_STREQ(DriverStatusName(silent.status), "disconnected");
}

}  // namespace
