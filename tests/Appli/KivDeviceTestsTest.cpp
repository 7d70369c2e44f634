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
#ifdef KIV_CASH_ON_SIMULATORS
    // The cash library on its devices' simulators; the agent, granted `rights` (a function alone gets
    // "1,1,300,60"), logs on at the peer and opens the hardware maintenance menu.
    void OpenHardwareMaintenanceOnCashSimulators(sim::ControlClient& peer, const std::vector<std::string>& rights) {
        testsupport::MaintenanceSetup setup = WalkSetup();
        for (const std::string& right : rights)
            setup.rights.push_back(right.find('=') == std::string::npos ? right + "=1,1,300,60" : right);
        LayOutWalkMachine(setup, "");
        ASSERT_NO_FATAL_FAILURE(InstallCashOnSimulators());
        ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
        ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
        ASSERT_NO_FATAL_FAILURE(OpenHardwareMaintenance(peer));
    }
#endif
};

// The coin module's close-acceptor command (code 0x21) as its simulator logs the frame.
constexpr const char* kCloseAccepterFrame = "05 C2 01 07 00 21 00 04 00 00";

constexpr int kTestedTokens = 173;
constexpr int kTokensToOutlet = 174;

using kivwalk::StoredCounter;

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
// The token test's result screen left idle for the test's time-out brings the peripheral-test menu,
// the way from the keyboard screens to its tests. The coin test: the acceptor tested and opened at key
// 1, a coin of 10 counted on the screen, key 1 giving it back (the close-acceptor command at the coin
// module) and opening again, escape back to the menu. The power supply's status: the simulator's.
TEST_F(KivDeviceTestsTest, TheIdleTokenTestLeadsToThePeripheralTestMenuWithTheCoinTestAndThePowerSupply) {
    // The token test's screens time out after 15 s (34): long for the three keys, short for the wait.
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(OpenHardwareMaintenanceOnCashSimulators(
        peer, {"2", "411", "412", "518", "534", "722", "3", "30", "56", "34=1,1,15,15"}));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 534, "BeginTDMaintenMenu - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 722, "End of CMaintenanceAutomaton::BeginNewMMITokenDispensorTest", "104"));
    for (const char* typed : {"1", "1"}) ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, typed, "KeyBoard Key IN", "104"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "TestDispenser return COMPONENT_OK"));
    SimControlClient dispenser("TokenDispenser");
    const std::size_t menus = PayloadCount("<Panel ID=\"107\">");
    ASSERT_EQ(dispenser.Send("event auto 0 703 1905 data 01000000010000000000000000000000000000000000000000000000")
                  .rfind("OK", 0),
              0u);
    ASSERT_EQ(dispenser.Send("event return 0 703 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(Traced("Application.txt", "uiItemCardDistributed: 1,uiItemFailed: 0")) << TraceTail("Application.txt");

    // The peripheral-test menu lists the coin test (function 30).
    ASSERT_TRUE(testsupport::WaitFor([&] { return PayloadCount("<Panel ID=\"107\">") > menus; }, 120s))
        << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "107", 30, "End of CMaintenanceAutomaton::BeginCoinTest", "108"));
    // The acceptor is tested, then the screen asks to open it.
    ASSERT_TRUE(PayloadSeen("BeginOpenAccepter")) << PeerPayloads();
    // Key 1 opens the acceptor: the insertion screen with no coin yet.
    const std::size_t opened = PayloadCount("CoinInsertMoney");
    ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
    ASSERT_TRUE(PayloadSeen("CoinInsertMoney", opened + 1)) << PeerPayloads();
    const std::size_t counted = PayloadCount("CoinInsertMoney");
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(PayloadSeen("CoinInsertMoney", counted + 1)) << m_coinModule->Control("counts") << "\n"
                                                             << TraceTail("Rororoduz.txt");
    // One coin of 10, none of 5.
    const std::string screen = LastPanel("108");
    EXPECT_NE(screen.find(R"(ID="1_dollars_text" Text="1")"), std::string::npos) << screen;
    EXPECT_NE(screen.find(R"(ID="2_dollars_text" Text="0")"), std::string::npos) << screen;

    // Key 1 gives the coin back: the close-acceptor command reaches the module, the screen waits, then
    // asks to open the acceptor again.
    m_coinModule->Set("clear");
    const std::size_t waits = PayloadCount("CoinWaitInit");
    const std::size_t asks = PayloadCount("BeginOpenAccepter");
    ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return m_coinModule->Control("frames").find(kCloseAccepterFrame) != std::string::npos; }, 60s))
        << m_coinModule->Control("frames");
    ASSERT_TRUE(PayloadSeen("CoinWaitInit", waits + 1)) << PeerPayloads();
    ASSERT_TRUE(PayloadSeen("BeginOpenAccepter", asks + 1)) << PeerPayloads();

    // Escape: the peripheral-test menu again.
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "ESC", "ShowMaintenanceTestPeripheralMenu - START", "107"));

    // The power supply's status (function 56): the simulator's status says available and on mains, and
    // its test record gives the seven readings.
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "107", 56, "BeginNewMMITestUPS - END", "212"));
    const std::string ups = LastPanel("212");
    const std::pair<const char*, const char*> readings[] = {
        {"BatteryVoltage", "27.1"}, {"InputFaultVoltage", "0.0"}, {"InputFrequency", "50.0"}, {"InputVoltage", "230.2"},
        {"OutputCurrent", "1.2"},   {"OutputVoltage", "229.8"},   {"Temperature", "31.5"},
    };
    for (const auto& [reading, text] : readings)
        EXPECT_NE(ups.find(std::string("ID=\"") + reading + "_Text\" Text=\"" + text + "\""), std::string::npos)
            << reading << "\n"
            << ups;
    EXPECT_NE(ups.find(R"(ID="Available" CaptionID="8")"), std::string::npos) << ups;
    EXPECT_NE(ups.find(R"(ID="OnBattery" CaptionID="10")"), std::string::npos) << ups;
    // Back through the power supply's and the hardware status menus to the peripheral states.
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginUPSStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginHWStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginMaintenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

TEST_F(KivDeviceTestsTest, TheInputOutputTestsFirstKeySwitchesOutputTwoOnAtTheBoard) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(OpenHardwareMaintenanceOnCashSimulators(peer, {"2", "412", "537", "741", "57"}));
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
