// The bill dispenser driver against f56sim over a real pty.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/rororoduz_bna_f56/F56Fixture.h"

namespace f56test {
namespace {

// Starts the driver against the simulator before the test body and checks afterwards that the
// simulator counted no malformed frame. A fatal failure in SetUp keeps the body from running.
class F56Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.Start()); }
    void TearDown() override { EXPECT_EQ(rig.sim.Number("badframes"), 0); }

    F56Fixture rig;
};

TEST_F(F56Test, StartPollsAndAcknowledgesTheLink) {
    EXPECT_FALSE(rig.driver.IsDisconnected());
    EXPECT_TRUE(rig.driver.IsConnected());
    ASSERT_FALSE(rig.sim.Frames().empty());
    // The first frame on the line is the poll sent by the start itself, the same bytes as the Poll
    // entry of Commands.
    EXPECT_EQ(rig.sim.Frames().front(), "00011C");
    // The poll's record is of kind 4 and leaves the other fields alone.
    EXPECT_EQ(rig.Result().kind, 4u);
    EXPECT_EQ(rig.Result().versionMajor, 3);
    EXPECT_EQ(rig.driver.GetVersion(), "3.7");
}

// One driver command with the record kind it must leave and the hex text its request frame must
// begin with.
struct CommandCase {
    const char* name;
    std::function<bool(CBNA_F56&)> send;
    std::uint32_t kind;
    const char* dataStart;
};

// The table is shared by the positive and the negative run, and its order matters: the bill counts
// checked after the positive run depend on the eject following the count. In the expected bytes
// the counts 2 and 1 of BillCount show as 30B2 and 30B1, the 0 and 1 of BillReject as 3030 and
// 30B1.
const std::vector<CommandCase>& Commands() {
    static const std::vector<CommandCase> commands = {
        {"Init", [](CBNA_F56& d) { return d.SendInit(); }, 1, "60020D"},
        {"BillCount", [](CBNA_F56& d) { return d.SendBillCount(2, 1, 3, 3, 2, 2); }, 2, "600315E430B230B1"},
        {"EjectBack", [](CBNA_F56& d) { return d.SendEjectBack(); }, 5, "600501F01C"},
        {"BillCountBack", [](CBNA_F56& d) { return d.SendBillCountBack(1, 0, 0, 0, 0, 0); }, 2, "600A15"},
        {"BillReject", [](CBNA_F56& d) { return d.SendBillReject(0, 1); }, 2, "601115E4303030B1"},
        {"Poll", [](CBNA_F56& d) { return d.SendPoll(); }, 4, "00011C"},
        {"CassetteData", [](CBNA_F56& d) { return d.SendCassetteDataRequest(1); }, 6, "60120101"},
    };
    return commands;
}

TEST_F(F56Test, EachCommandPositive) {
    const std::vector<CommandCase>& cases = Commands();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.send(rig.driver));
        const F56CommandResult r = rig.Result();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.positive, 1);
        EXPECT_EQ(r.errorCode, 0u);
        EXPECT_EQ(r.status1.present, 1);
        // rfind from position 0 can match only at the very start, so this is a prefix test and the
        // rest of the frame stays open.
        EXPECT_EQ(rig.sim.Frames().back().rfind(c.dataStart, 0), 0u) << rig.sim.Frames().back();
    }
    EXPECT_FALSE(rig.driver.IsEjectBackFailed());
    // The count went into the pool, the eject emptied it; the reject counted one more.
    EXPECT_EQ(rig.sim.Control("counts"), "47 48 0 2");
    // The same 48 as the second count of the simulator: BillCount and BillReject each took one
    // bill there, which fits a start of 50. The first one lost 2 to BillCount and 1 to
    // BillCountBack, hence 47.
    EXPECT_EQ(rig.driver.GetCassetteData()[1].words[0], 48);
}

TEST_F(F56Test, CountsAndPoolOfACount) {
    // One bill of the first cassette is to be rejected and none of the second. Rejects are counted
    // apart and do not lessen the result: 3 asked for still gives 3 dispensed, with 1 rejected
    // beside it.
    rig.sim.Set("rejects 1 0");
    ASSERT_TRUE(rig.driver.SendBillCount(3, 2, 3, 3, 2, 2));
    const F56CommandResult r = rig.Result();
    EXPECT_EQ(r.dispensed1, 3);
    EXPECT_EQ(r.rejected1, 1);
    EXPECT_EQ(r.dispensed2, 2);
    EXPECT_EQ(r.rejected2, 0);
    EXPECT_TRUE(rig.driver.IsMediaInPool());
    ASSERT_TRUE(rig.driver.SendEjectBack());
    // The pool flag is read again only after both the eject and a further poll have gone through.
    ASSERT_TRUE(rig.driver.SendPoll());
    EXPECT_FALSE(rig.driver.IsMediaInPool());
}

TEST_F(F56Test, NegativeAnswersCarryTheirClass) {
    // The last two values of the fault come back as errorCodeHigh and errorCodeLow. The send still
    // returns true, because an answer did arrive; that it was a refusal shows in positive and
    // errorCode.
    rig.sim.Set("negative 0x02 0 0x03 0x12 0x34");
    EXPECT_TRUE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
    F56CommandResult r = rig.Result();
    EXPECT_EQ(r.positive, 0);
    EXPECT_EQ(r.errorCode, 1u);
    EXPECT_EQ(r.errorCodeHigh, 0x12);
    EXPECT_EQ(r.errorCodeLow, 0x34);
    EXPECT_EQ(r.dispensed1, 0);
    // Another class of refusal: here errorCode becomes 8, where the fault above gave 1.
    rig.sim.Set("negative 0x01 0 0");
    EXPECT_TRUE(rig.driver.SendInit());
    EXPECT_EQ(rig.Result().errorCode, 8u);
    EXPECT_EQ(rig.Result().kind, 1u);
}

TEST_F(F56Test, PresenceChangesAreRaisedOnce) {
    rig.sim.Set("present 1 0");
    rig.sim.Set("present trash 0");
    ASSERT_TRUE(rig.driver.SendPoll());
    // The second poll meets an unchanged state and must add no event.
    ASSERT_TRUE(rig.driver.SendPoll());
    EXPECT_EQ(rig.Result().status1.present, 0);
    rig.sim.Set("present 1 1");
    rig.sim.Set("present 2 0");
    rig.sim.Set("present trash 1");
    ASSERT_TRUE(rig.driver.SendPoll());
    ASSERT_TRUE(rig.driver.SendPoll());
    // The simulator numbers cassettes from 1 and the events from 0, so "present 1 0" is the
    // extraction of HOPPER0. The first two events belong to the first pair of polls and the last
    // three to the second pair; within a poll the hoppers come before the trash box.
    const std::vector<EBNDispenserEvent> expected = {E_BND_EVENT_EXTRACTION_HOPPER0, E_BND_EVENT_EXTRACTION_TRASHBOX,
                                                     E_BND_EVENT_INSERTION_HOPPER0, E_BND_EVENT_EXTRACTION_HOPPER1,
                                                     E_BND_EVENT_INSERTION_TRASHBOX};
    EXPECT_EQ(rig.owner.Events(), expected);
}

// The poll thread's looks counted through its tick.
std::atomic<int> g_pollLooks{0};

// The counter is never set back, so a test has to compare against a value it read itself.
CBNA_F56::Options CountedLooks() {
    CBNA_F56::Options options = TestOptions();
    options.pollTick = [] { ++g_pollLooks; };
    return options;
}

// Has its own fixture because the tick is part of the options, which the driver takes when it is
// constructed.
class F56PollTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.Start()); }
    void TearDown() override { EXPECT_EQ(rig.sim.Number("badframes"), 0); }

    F56Fixture rig{CountedLooks()};
};

TEST_F(F56PollTest, PollsOnlyWhileTheAutomatonIsIdle) {
    rig.driver.SetPeriph(&rig.owner);
    // Read after SetPeriph, so the looks awaited next are counted from a time when the driver
    // already has its owner.
    const int looks = g_pollLooks;
    ASSERT_TRUE(testsupport::WaitFor([&] { return g_pollLooks >= looks + 3; }, 30s));  // three looks, none polled
    EXPECT_EQ(rig.sim.Frames().size(), 1u);
    // One frame was there from the start, so reaching three proves two polls by the thread itself.
    rig.owner.m_idle = true;
    EXPECT_TRUE(testsupport::WaitFor([&] { return rig.sim.Frames().size() >= 3; }, 30s));
    rig.owner.m_idle = false;
    EXPECT_EQ(rig.driver.GetPollResult(), 1);
}

TEST_F(F56Test, NakEndsTheCommand) {
    rig.sim.Set("nak 1");
    // Unlike a negative answer, a NAK makes the send return false. The fault is used up by one
    // frame, so the same count succeeds right after.
    EXPECT_FALSE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
    EXPECT_EQ(rig.Result().errorCode, F56_ERROR_NAK);
    EXPECT_EQ(rig.Result().kind, 2u);
    EXPECT_TRUE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
}

TEST_F(F56Test, EachCommandNegativeWithItsClassAndEndedByANak) {
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        // Each command goes through three rounds: a negative answer, a NAK, and a plain success
        // which shows that neither fault left anything behind.
        rig.sim.Set("negative 0x02 0 0x03 0x12 0x34");
        EXPECT_TRUE(c.send(rig.driver));
        F56CommandResult r = rig.Result();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.positive, 0);
        EXPECT_EQ(r.errorCode, 1u);
        EXPECT_EQ(r.errorCodeHigh, 0x12);
        EXPECT_EQ(r.errorCodeLow, 0x34);

        rig.sim.Set("nak 1");
        EXPECT_FALSE(c.send(rig.driver));
        r = rig.Result();
        EXPECT_EQ(r.kind, c.kind);
        // A poll's record keeps its other fields, the error among them.
        if (c.kind != 4) {
            EXPECT_EQ(r.errorCode, F56_ERROR_NAK);
        }
        // The link stays up: the next one goes through.
        EXPECT_TRUE(c.send(rig.driver));
        EXPECT_EQ(rig.Result().positive, 1);
    }
}

TEST(F56Driver, FailedLinkRefusesCommandsAndAPollRestoresIt) {
    // The short reply wait keeps the test quick, since the unanswered count has to sit it out in
    // full.
    F56Fixture rig(TestOptions(3000ms));
    ASSERT_TRUE(rig.Start());
    rig.sim.Set("missing");
    EXPECT_FALSE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
    EXPECT_EQ(rig.Result().errorCode, F56_ERROR_NO_ANSWER);
    EXPECT_TRUE(rig.driver.IsDisconnected());
    // Taken after the failure, so that an unchanged number proves the next count never reached the
    // simulator.
    const std::size_t frames = rig.sim.Frames().size();
    EXPECT_FALSE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
    EXPECT_EQ(rig.Result().errorCode, F56_ERROR_NO_ANSWER);
    EXPECT_EQ(rig.sim.Frames().size(), frames);  // refused before the line
    // A poll is let through on a failed link, and its answer is what brings the link back for the
    // count that follows.
    EXPECT_TRUE(rig.driver.SendPoll());
    EXPECT_FALSE(rig.driver.IsDisconnected());
    EXPECT_TRUE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2));
    EXPECT_EQ(rig.sim.Number("badframes"), 0);
}

// Each way a command ends has its own name: answered, refused by an answer or a NAK, its
// wait run out, the link already down.
TEST(F56Driver, EachEndOfACommandHasItsName) {
    F56Fixture rig(TestOptions(3000ms));
    ASSERT_TRUE(rig.Start());
    // Sends one count through Command, which hands back the status and, if there was one, the
    // answer together.
    const auto count = [&] {
        return rig.driver.Command([](IBNA_F56& f56) { return f56.SendBillCount(1, 0, 3, 3, 2, 2); });
    };

    const F56CommandOutcome answered = count();
    EXPECT_EQ(answered.status, EDriverStatus::Ok);
    ASSERT_TRUE(answered.answer.has_value());
    EXPECT_EQ(answered.answer->kind, 2u);
    EXPECT_EQ(answered.answer->dispensed1, 1);

    rig.sim.Set("negative 0x02 0 0x03 0x12 0x34");
    const F56CommandOutcome refused = count();
    EXPECT_EQ(refused.status, EDriverStatus::Refused);
    // Both refusals have the status Refused; has_value tells them apart, since a negative answer
    // is kept and a NAK leaves none.
    ASSERT_TRUE(refused.answer.has_value());
    EXPECT_EQ(refused.answer->errorCodeHigh, 0x12);

    rig.sim.Set("nak 1");
    const F56CommandOutcome nak = count();
    EXPECT_EQ(nak.status, EDriverStatus::Refused);
    EXPECT_FALSE(nak.answer.has_value());
    // Record can be asked without an answer too and then reports a command that was not positive.
    EXPECT_EQ(nak.Record().positive, 0);

    // The timeout has to come last but one: it takes the link down, and the next count then ends
    // as Disconnected with no fault set.
    rig.sim.Set("missing");
    const F56CommandOutcome late = count();
    EXPECT_EQ(late.status, EDriverStatus::TimedOut);
    EXPECT_FALSE(late.answer.has_value());

    const F56CommandOutcome down = count();
    EXPECT_EQ(down.status, EDriverStatus::Disconnected);
    EXPECT_FALSE(down.answer.has_value());
}

// A frame answered NAK is done with: the next command goes on the line at once, not after the
// acknowledgement wait (set far beyond the reply wait here).
TEST(F56Driver, ACommandAfterANakGoesOutWithoutWaitingForTheNakedFramesAck) {
    CBNA_F56::Options options = TestOptions(20000ms);
    // Ten minutes against a reply wait of 20 seconds: a second count held up by the old
    // acknowledgement could not pass unnoticed here.
    options.ackWait = 10min;
    F56Fixture rig(options);
    ASSERT_TRUE(rig.Start());
    const auto count = [&] {
        return rig.driver.Command([](IBNA_F56& f56) { return f56.SendBillCount(1, 0, 3, 3, 2, 2); });
    };
    rig.sim.Set("nak 1");
    EXPECT_EQ(count().status, EDriverStatus::Refused);
    const F56CommandOutcome next = count();
    EXPECT_EQ(next.status, EDriverStatus::Ok);
    EXPECT_FALSE(rig.driver.IsDisconnected());
}

TEST(F56Driver, EjectBackFailureIsFlagged) {
    F56Fixture rig(TestOptions(3000ms));
    ASSERT_TRUE(rig.Start());
    rig.sim.Set("missing");
    // An eject without an answer sets a flag of its own besides the usual error in the record.
    EXPECT_FALSE(rig.driver.SendEjectBack());
    EXPECT_TRUE(rig.driver.IsEjectBackFailed());
    EXPECT_EQ(rig.Result().kind, 5u);
    EXPECT_EQ(rig.Result().errorCode, F56_ERROR_NO_ANSWER);
    // While the link is failed an EjectBack still goes out.
    EXPECT_TRUE(rig.driver.SendEjectBack());
    EXPECT_FALSE(rig.driver.IsEjectBackFailed());
    // The successful eject has just cleared the flag; SetReady(1) raises it again although no
    // eject failed in between.
    rig.driver.SetReady(1);
    EXPECT_TRUE(rig.driver.IsEjectBackFailed());
}

TEST(F56Driver, FrameStillInFlightMakesACommandBusy) {
    F56Fixture rig;
    ASSERT_TRUE(rig.Start());
    // Holds the answer back for four seconds, which leaves time to send a second command while the
    // first one waits.
    rig.sim.Set("late 4000");
    std::thread first([&] { EXPECT_TRUE(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2)); });
    // Two frames are the poll of the start and the count, so from here on the count is known to be
    // on the line.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.sim.Frames().size() == 2; }, 30s));
    // BillCountBack takes no command lock: it finds the count's frame in flight.
    EXPECT_FALSE(rig.driver.SendBillCountBack(1, 0, 0, 0, 0, 0));
    first.join();
    // Still two frames: the busy command was turned away without being sent.
    EXPECT_EQ(rig.sim.Frames().size(), 2u);
    EXPECT_TRUE(rig.driver.SendPoll());
}

TEST(F56Driver, BadRepliesEndByTheReplyWait) {
    F56Fixture rig(TestOptions(4000ms));
    ASSERT_TRUE(rig.Start());
    // Replies with a fault in them count as no answer, and so does "late 6000", which lies beyond
    // the 4000 ms reply wait. "short 12" is accepted without counts and gives 0 dispensed, while
    // "garbage" does not keep the good reply from being taken, so its one bill is counted.
    const struct {
        const char* fault;
        bool answered;
        std::uint16_t dispensed;  // a short reply carries no counts
    } cases[] = {
        {"badcrc", false, 0},    {"badtrailer", false, 0}, {"foreign", false, 0}, {"oversize", false, 0},
        {"late 6000", false, 0}, {"short 12", true, 0},    {"garbage", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        rig.sim.Set(c.fault);
        EXPECT_EQ(rig.driver.SendBillCount(1, 0, 3, 3, 2, 2), c.answered);
        const F56CommandResult r = rig.Result();
        EXPECT_EQ(r.errorCode, c.answered ? 0u : F56_ERROR_NO_ANSWER);
        EXPECT_EQ(r.dispensed1, c.dispensed);
        // The next poll is answered as usual (a late reply is not taken for it).
        EXPECT_TRUE(testsupport::WaitFor([&] { return rig.driver.SendPoll(); }, 30s));
    }
    EXPECT_EQ(rig.Result().kind, 4u);
    // The trace must name the reason for turning replies away: a failed check, an announced length
    // of 3000 bytes, and a reply to another command. 0x03 is the second byte of the count's own
    // request, 6003.
    const std::string trace = rig.Trace();
    EXPECT_NE(trace.find("with a wrong CRC or trailer: not acknowledged"), std::string::npos);
    EXPECT_NE(trace.find("Frame of 3000 bytes announced"), std::string::npos);
    EXPECT_NE(trace.find("while 0x03 waits: not taken"), std::string::npos);
    EXPECT_EQ(rig.sim.Number("badframes"), 0);
}

TEST(F56Driver, ChecksOfRepliesCanBeTurnedOff) {
    F56Fixture rig(TestOptions(), "[Rororoduz]\nVerifyReceivedChecks=0\n");
    ASSERT_TRUE(rig.Start());
    // With the checks off the damaged reply is taken as a good one, and the simulator must find no
    // reply left unacknowledged.
    rig.sim.Set("badcrc");
    EXPECT_TRUE(rig.driver.SendPoll());
    EXPECT_EQ(rig.sim.Number("unacked"), 0);
}

TEST(F56Driver, NeverStartedRefuses) {
    testsupport::TestRoot root;
    // No fixture is used here, so the test makes the log folder itself before it constructs the
    // driver.
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    RecordingOwner owner;
    CBNA_F56 driver(&owner, TestOptions(500ms));
    EXPECT_TRUE(driver.IsDisconnected());
    // A driver that was never started is in the same state as one whose link failed: the command
    // is refused and the record says that no answer came.
    EXPECT_FALSE(driver.SendBillCount(1, 0, 3, 3, 2, 2));
    F56CommandResult r;
    driver.GetCommandResult(&r);
    EXPECT_EQ(r.errorCode, F56_ERROR_NO_ANSWER);
}

// A negative or zero EjectBack wait is not taken: the default, traced.
TEST(F56Driver, EjectBackWaitOutOfRangeFallsBack) {
    for (const char* value : {"-1", "0"}) {
        testsupport::TestRoot root;
        std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
        // The file must be written before the driver is constructed, since the trace is checked
        // straight after that, without a start.
        root.WriteFile("Data/Parameters/Rororoduz.ini", std::string("[Rororoduz]\nWait_SendEjectBack=") + value);
        RecordingOwner owner;
        CBNA_F56 driver(&owner, TestOptions(500ms));
        EXPECT_NE(F56Trace(root).find(std::string("Wait_SendEjectBack ") + value + " is not valid, 20000 used"),
                  std::string::npos);
    }
}

TEST(F56Driver, CassetteConfigurationGoesIntoInit) {
    F56Fixture rig(TestOptions(),
                   "[BankNote_Dispenser]\nCassette_FacialValue_1=100\nCassette_FacialValue_2=200\n"
                   "[BnakNote_100]\nLength_H=418\nLength_L=150\nThickness=12\nDenominationA=1\n"
                   "[BnakNote_200]\nLength_H=160\nLength_L=155\nThickness=11\nDenominationC=3\n");
    ASSERT_TRUE(rig.Start());
    // Filled with 9 so that a value the call left untouched would show. Index 1 is the second
    // cassette, the one with face value 200: its DenominationC of 3 comes back as 1, the absent
    // ones as 0.
    std::uint8_t a = 9, b = 9, c = 9, d = 9;
    rig.driver.GetCassetteDenominations(1, &a, &b, &c, &d);
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{0, 0, 1, 0}));
    ASSERT_TRUE(rig.driver.SendInit());
    // The configured sizes can be read off the frame: 150 is 96, 160 is A0, 155 is 9B, and the
    // thicknesses 12 and 11 are 0C and 0B. The length 418 is 0x1A2, of which just the low byte A2
    // appears.
    EXPECT_EQ(rig.sim.Frames().back(), "60020D00A296A09B000000000C0B00001C");
}

}  // namespace
}  // namespace f56test
