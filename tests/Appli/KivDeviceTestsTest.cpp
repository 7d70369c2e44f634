// kiv with an agent at the user-interface peer running the device tests of the
// newer menus: the token dispenser's test on its simulator, booked when the
// dispenser reports its end, and the input/output board's test on the cash
// library and the board's stand-in.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace {

// The agent at the peer walks 2 and 412 to the hardware maintenance menu and back out.
class KivDeviceTestsTest : public kivwalk::KivMaintenanceWalkTest {
protected:
    void OpenHardwareMaintenance(sim::ControlClient& peer) {
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 2, "BeginMaintenMenuMangement - END"));
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 412, "BeginHWMaintenMAnagement - END"));
    }
    // From a device's menu (its entry's end traced `menu`) back to the peripheral states, then the leave.
    void LeaveFromDeviceMenu(sim::ControlClient& peer, const std::string& menu) {
        ASSERT_NO_FATAL_FAILURE(Escape(peer, menu));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginHWMaintenMAnagement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginMaintenMenuMangement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
        ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    }
};

constexpr int kTestedTokens = 173;
constexpr int kTokensToOutlet = 174;

// The maintenance counter's stored value, read after kiv ended.
std::int64_t StoredCounter(int index) {
    CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
    if (counters.Start() != 0) return -1;
    std::int64_t value = -1;
    return counters.GetValue64(index, value) == IMaintenanceCounter::kOk ? value : -1;
}

TEST_F(KivDeviceTestsTest, TheTokenDispenserTestOfTheKeyboardScreensRunsOnTheDispenserAndItsEndBooksTheTokens) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (const char* right : {"2", "412", "534", "722", "34"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    LayOutWalkMachine(setup, "");
    // Container 1 holds 100 tokens.
    InInstallation([&] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        ASSERT_EQ(counters.SetValue(140, 100, true), IMaintenanceCounter::kOk);
    });
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));

    // 2, 412, 534 and 722 open the test; container 1, 3 tokens, the outlet.
    ASSERT_NO_FATAL_FAILURE(OpenHardwareMaintenance(peer));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 534, "BeginTDMaintenMenu - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 722, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest", "104"));
    EXPECT_NE(LastPanel("104").find("TokenSelection"), std::string::npos) << LastPanel("104");
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "1", "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckHopper", "104"));
    EXPECT_NE(LastPanel("104").find("NumberSelection"), std::string::npos) << LastPanel("104");
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "3", "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorCheckAmount", "104"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "TestDispenser return COMPONENT_OK"));

    // The 16-byte request: 3 tokens of container 1, none of container 2, 0, destination 1 (the outlet).
    const std::string request = "TestFunctionRecord 2 03000000000000000000000001000000 16";
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return tracetest::ReadBytes(m_install / "Run/sim-TokenDispenser.calls").find(request) != std::string::npos;
        },
        60s))
        << tracetest::ReadBytes(m_install / "Run/sim-TokenDispenser.calls");

    // The dispenser reports 3 asked, 3 distributed, none failed, then the end of the test.
    SimControlClient dispenser("TokenDispenser");
    const std::size_t results = PayloadCount("ResultSelection");
    // Peripheral 0 is the dispenser's card dispenser.
    ASSERT_EQ(dispenser.Send("event auto 0 703 1905 data 03000000030000000000000000000000000000000000000000000000")
                  .rfind("OK", 0),
              0u);
    ASSERT_TRUE(Traced("Application.txt", "uiItemCardDistributed: 3,uiItemFailed: 0")) << TraceTail("Application.txt");
    ASSERT_EQ(dispenser.Send("event return 0 703 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(PayloadSeen("ResultSelection", results + 1)) << PeerPayloads();
    // Container, asked, distributed and failed on the result screen (captions 13 to 16).
    const std::string result = LastPanel("104");
    std::map<int, int> shown;
    static const std::regex kRow(R"re(CaptionID="(\d+)"[^<]*/>\s*(?:\\n)?\s*<Col Text="(-?\d+)")re");
    for (auto it = std::sregex_iterator(result.begin(), result.end(), kRow); it != std::sregex_iterator(); ++it)
        shown[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    EXPECT_EQ(shown, (std::map<int, int>{{13, 1}, {14, 3}, {15, 3}, {16, 0}})) << result;

    ASSERT_NO_FATAL_FAILURE(LeaveFromDeviceMenu(peer, "BeginTDMaintenMenu - END"));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    InInstallation([&] {
        EXPECT_EQ(StoredCounter(kTestedTokens), 3);
        EXPECT_EQ(StoredCounter(kTokensToOutlet), 3);
    });
}

#ifdef KIV_CASH_ON_SIMULATORS
TEST_F(KivDeviceTestsTest, TheInputOutputTestsFirstKeySwitchesOutputTwoOnAtTheBoard) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (const char* right : {"2", "412", "537", "741", "57"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    LayOutWalkMachine(setup, "");
    ASSERT_NO_FATAL_FAILURE(InstallCashOnSimulators());
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(OpenHardwareMaintenance(peer));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 537, "BeginIOMaintenMenu - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 741, "BeginNewMMIMaintenanceTestDio - END", ""));

    sim::ControlClient board;
    ASSERT_TRUE(board.Connect(m_install / "Run/dio.sock", 30000));
    ASSERT_EQ(board.Send("clear").rfind("ok", 0), 0u) << board.Send("status");
    // Key 1: output 2 on (the bank-note module's light); key 11 drives nothing.
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "KeyBoard Key IN [1]"));
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return board.Send("outputs").find("SendOnBnaLight") != std::string::npos; }, 60s))
        << board.Send("outputs");
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "11", "KeyBoard Key IN [11]"));
    EXPECT_EQ(board.Send("outputs").find("SendOnBnaLight,"), std::string::npos) << board.Send("outputs");

    ASSERT_NO_FATAL_FAILURE(LeaveFromDeviceMenu(peer, "BeginIOMaintenMenu - END"));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}
#endif

}  // namespace
#endif
