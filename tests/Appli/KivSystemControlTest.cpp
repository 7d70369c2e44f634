// kiv with an agent at the user-interface peer on the system-control screens:
// the refund mode written into the cash library's synthetic alarm, a static
// address keyed for the network, and the reboot and the power-off the agent
// confirms, each recorded by the platform instead of done.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)

namespace {

using kivwalk::KivMaintenanceWalkTest;

class KivSystemControlTest : public KivMaintenanceWalkTest {
protected:
    // The agent may reach the system menu (4), its device configuration (431, 552, 592 the address,
    // timer 87), its system control (432, 562 reboot, 563 shutdown, timers 71 and 73).
    static testsupport::MaintenanceSetup SystemSetup() {
        testsupport::MaintenanceSetup setup = WalkSetup();
        for (const char* right : {"4", "431", "432", "552", "592", "562", "563", "71", "73", "87"})
            setup.rights.push_back(std::string(right) + "=1,1,300,60");
        return setup;
    }
    // The agent logged on: the system menu, then its `menu` entry.
    void OpenSystemMenu(sim::ControlClient& peer, int menu, const std::string& traced) {
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 4, "BeginSystemMenuMangement - END"));
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", menu, traced));
    }
    // Key 1 on the confirmation screen: kiv ends by itself and the platform recorded `request`.
    void ConfirmAndExpectExit(sim::ControlClient& peer, const std::string& traced, const std::string& request) {
        ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
        ASSERT_TRUE(Traced("Application.txt", traced)) << TraceTail("Application.txt");
        const std::optional<int> code = WaitKivExit(120s);
        ASSERT_TRUE(code.has_value()) << "kiv did not end\n" << KivOutput();
        EXPECT_TRUE(Traced("Mode.txt", "CMode::MainLoop end")) << tracetest::ReadTraceText(LogFile("Mode.txt"));
        const std::string requests = ReadInstallFile("Registry/power-requests.log");
        EXPECT_NE(requests.find("\t" + request + "\t"), std::string::npos) << requests;
    }
};

// An address keyed on the address screen reaches the network request; the reboot confirmed on the
// reboot screen ends the session and kiv; a second run powers off from the shutdown screen.
TEST_F(KivSystemControlTest, AnAddressIsRequestedThenTheRebootAndAFurtherRunsPowerOffAreRecorded) {
    const testsupport::MaintenanceSetup setup = SystemSetup();
    LayOutWalkMachine(setup, "");
    WriteInstallFile("Data/Parameters/IPConfigSetting.ini", "[IPSet]\nIPInterface=eth1\n");
    unsetenv("KIV_NETWORK_COMMAND");
    {
        sim::ControlClient peer;
        ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
        ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
        ASSERT_NO_FATAL_FAILURE(OpenSystemMenu(peer, 431, "BeginDeviceConfManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 552, "BeginLocalConfigManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 592, "BeginNewMMIMaintenanceSetIP - END", ""));
        ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "10.1.2.3", "KeyBoard Key IN [10.1.2.3]"));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                return ReadInstallFile("Registry/network-requests.log").find("\tSETADDRESS\teth1\t10.1.2.3\t") !=
                       std::string::npos;
            },
            60s))
            << ReadInstallFile("Registry/network-requests.log");
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginLocalConfigManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginDeviceConfManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginSystemMenuMangement - END"));
        ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));

        ASSERT_NO_FATAL_FAILURE(OpenSystemMenu(peer, 432, "BeginSystemConfManagement - END"));
        ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 562, "End of CMaintenanceAutomaton::BeginReboot", ""));
        ASSERT_NO_FATAL_FAILURE(ConfirmAndExpectExit(peer, "REBOOT requested by agent. send SESEND to Mode", "REBOOT"));
        EXPECT_TRUE(Traced("Mode.txt", "CMode::SetAgentShutdown - end")) << TraceTail("Mode.txt");
    }

    // The second run's traces alone: the first run's go.
    for (const char* trace : {"Application.txt", "Mode.txt"}) fs::remove(LogFile(trace));
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(OpenSystemMenu(peer, 432, "BeginSystemConfManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 563, "End of CMaintenanceAutomaton::BeginShutdown", ""));
    ASSERT_NO_FATAL_FAILURE(ConfirmAndExpectExit(peer, "SHUTDOWN requested by agent. send SESEND to Mode", "POWEROFF"));
    unsetenv("KIV_MMI_PORT");
}

#ifdef KIV_CASH_ON_SIMULATORS
// Refund mode 3 keyed on the refund mode screen: the cash library raises its coin change alarm 121,
// the screen reads the mode back from the alarms.
TEST_F(KivSystemControlTest, RefundMode3KeyedAtThePeerRaisesTheCashLibrarysCoinChangeAlarm) {
    testsupport::MaintenanceSetup setup;
    setup.agent.sessionValue = 1;
    for (const char* right : {"1", "401", "481", "572", "290"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    m_agentList = {testsupport::AgentListEntry(setup.agent, kAgentStation)};
    m_moreFareProducts = ",430";
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer, [&] {
        InstallSaleableTokens();
        const std::string sounds = ReadInstallFile("Data/Parameters/Parameters.ini");
        testsupport::WriteMaintenanceSettings(m_install, setup);
        WriteInstallFile("Data/Parameters/Parameters.ini", ReadInstallFile("Data/Parameters/Parameters.ini") + sounds);
    }));
    ASSERT_NO_FATAL_FAILURE(LogOnByTicket(peer, setup.agent));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 401, "BeginModeManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 481, "BeginKIVUserModeManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 572, "BeginNewMMIMaintenanceSetRefundMode - END", ""));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "3", "KeyBoard Key IN [3]"));
    EXPECT_TRUE(Traced("AlarmManager.txt", "RaiseAlarm          ( 13:121, 1 )"))
        << tracetest::ReadTraceText(LogFile("AlarmManager.txt"));
    EXPECT_EQ(Occurrences("AlarmManager.txt", "RaiseAlarm          ( 13:117, 1 )"), 0u);
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginKIVUserModeManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginModeManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}
#endif

}  // namespace

#endif
