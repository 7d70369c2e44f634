// The driver against a module whose line goes wrong.
#include "tests/rororoduz_esm2500/Esm2500Fixture.h"

namespace {

using namespace esm2500test;

// The expectations are independent of each other: nak fails its command without marking the module
// silent, and big-l is the one row whose command is answered.
struct FaultCase {
    const char* fault;
    bool answered;      // the command still gets its answer
    bool disconnects;   // the driver marks the module silent
    const char* trace;  // what the driver's trace shows
};

const FaultCase kFaults[] = {
    {"bad-p", false, false, "TreatDataBlok - wrong P or X"},
    {"bad-x", false, false, "TreatDataBlok - wrong P or X"},
    {"short-l", false, true, "Disconnect"},           // L announces more than comes
    {"big-l", true, false, "CHS_EVENT_STUTAS Push"},  // L of 0x91 is a length, not a negative number
    {"long-block", false, false, "Push"},             // 2000 bytes: drained and dropped
    {"small-long-block", false, false, "Push"},
    {"silent", false, true, "Disconnect"},
    {"nak", false, false, "NAK receive, Do retry"},
    {"eot", false, false, "End of message.."},
    {"garbage", false, false, "Push"},
};

class CESM2500FaultTest : public ::testing::TestWithParam<FaultCase> {};

// Used where commands are meant to fail; the options not set here keep their defaults.
CESM2500::Options Quick() {
    CESM2500::Options options;
    options.commandWait = 3000ms;
    options.link.queue = 2000ms;
    return options;
}

TEST_P(CESM2500FaultTest, ACommandEndsByItsWaitAndTheLinkRecovers) {
    const FaultCase& c = GetParam();
    Esm2500Fixture f(Quick());
    // The fault is set only after a good connection, so the driver starts from a module it has
    // already heard.
    ASSERT_TRUE(f.Connect());
    f.sim.Set(std::string("fault ") + c.fault);
    // An answered row may repeat the command for up to 60 s, while a failing row sends it once and
    // relies on SendStatus to return by itself.
    if (c.answered)
        EXPECT_TRUE(testsupport::WaitFor([&] { return f.driver.SendStatus().Answered(); }, 60s));
    else
        EXPECT_FALSE(f.driver.SendStatus().Answered());
    // A failure also leaves a stored answer for the command's type, carrying E_RESULT_NO_ANSWER.
    EXPECT_EQ(f.Answer(CHS_EVENT_STUTAS).result, c.answered ? E_RESULT_SUCCESS : E_RESULT_NO_ANSWER);
    if (c.disconnects) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return f.driver.IsDisconnected(); }, 60s));
        EXPECT_FALSE(f.driver.SendStatus().Answered());  // at once, nothing sent
    } else {
        EXPECT_FALSE(f.driver.IsDisconnected());
    }
    EXPECT_NE(f.Trace().find(c.trace), std::string::npos) << f.Trace();
    // Only bad-p and bad-x may raise the mismatch counter. Short, overlong or garbled input must
    // leave it at 0, so the counter stays a measure of wrong checks alone.
    if (std::string_view(c.fault).starts_with("bad-")) {
        EXPECT_GE(f.driver.ChecksMismatchCount(), 1u);
        EXPECT_NE(f.Trace().find("dropped"), std::string::npos);
    } else {
        EXPECT_EQ(f.driver.ChecksMismatchCount(), 0u);
    }

    // The driver is neither restarted nor reconnected by the test. The command is repeated because
    // the first ones may still fail while the module counts as silent.
    f.sim.Set("fault none");
    EXPECT_TRUE(testsupport::WaitFor([&] { return f.driver.SendStatus().Answered(); }, 60s));
    EXPECT_EQ(f.Answer(CHS_EVENT_STUTAS).result, E_RESULT_SUCCESS);
    // This count comes from the simulator, so it covers the fault and the recovery together.
    EXPECT_EQ(f.sim.Number("bad-frames"), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, CESM2500FaultTest, ::testing::ValuesIn(kFaults), [](const auto& info) {
    std::string name = info.param.fault;
    // Test names in gtest allow only letters, digits and underscores, so "small-long-block"
    // becomes "small_long_block".
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

TEST(CESM2500FaultTest, EveryFailedCommandStoresItsOwnTypeWithNoAnswer) {
    Esm2500Fixture f(Quick());
    ASSERT_TRUE(f.Connect());
    f.sim.Set("fault nak");
    // All three commands fail before any answer is read, so a later failure must not overwrite the
    // answer stored for an earlier type.
    EXPECT_FALSE(f.driver.SendGetHopperID(1).Answered());
    EXPECT_FALSE(f.driver.SendCollection(1, 2, 3, 4).Answered());
    EXPECT_FALSE(f.driver.SendPrepareRefund(1, 1).Answered());
    for (const std::uint32_t type : {E_GET_HOPPER_ID, CHS_EVENT_COLLECTION, CHS_EVENT_PREPARE_REFUND}) {
        const CHSEvent answer = f.Answer(type);
        EXPECT_EQ(answer.type, type);
        EXPECT_EQ(answer.result, E_RESULT_NO_ANSWER);
    }
    const std::string trace = f.Trace();
    EXPECT_NE(trace.find("CHS_EVENT_PREPARE_REFUND Failed Push"), std::string::npos);
    EXPECT_NE(trace.find("CHS_EVENT_COLLECTION Push"), std::string::npos);
}

TEST(CESM2500FaultTest, UncheckedBlocksAreDecodedWhenTheSettingSaysSo) {
    // The settings file goes in through the setup hook because it must exist before the driver is
    // constructed.
    Esm2500Fixture f({}, {}, [](const testsupport::TestRoot& root) {
        root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nVerifyReceivedChecks=0\n");
    });
    ASSERT_TRUE(f.Connect());
    f.sim.Set("fault bad-x");
    EXPECT_TRUE(f.driver.SendStatus().Answered());
    EXPECT_EQ(f.Answer(CHS_EVENT_STUTAS).result, E_RESULT_SUCCESS);
    // Switching the check off changes only what happens to the block: the mismatch is still traced
    // and counted, and the command succeeds.
    EXPECT_NE(f.Trace().find("TreatDataBlok - wrong P or X"), std::string::npos);
    EXPECT_NE(f.Trace().find(", decoded: "), std::string::npos);
    EXPECT_GE(f.driver.ChecksMismatchCount(), 1u);
}

}  // namespace
