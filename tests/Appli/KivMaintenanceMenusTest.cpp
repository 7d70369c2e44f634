// kiv with an agent logged on at the user-interface peer: the menus walked by
// keyed positions, the LED test, a peripheral's alarms and the end of the
// intervention.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace {

using kivwalk::Menu;
using KivMaintenanceMenusTest = kivwalk::KivMaintenanceWalkTest;

TEST_F(KivMaintenanceMenusTest, TheAgentWalksTheMenusAtThePeerRunsTheLedTestSeesThePrintersAlarmsAndLeaves) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    // State 3 shows 1, 2 and 6; the operation menu 400 and 402, not 401.
    for (const char* right : {"1", "2", "400", "402", "411", "412", "511", "539", "602", "761", "31"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    setup.rights.push_back("401=0,1,300,60");
    LayOutWalkMachine(setup, "[21]\n2=1,0,0,1,2,1,1,10,2,0\n");
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));

    // The peripheral states list only the granted manager menus and the leave.
    EXPECT_EQ(LastMenu("102"), (Menu{{1, 1}, {2, 2}, {3, 6}}));
    // 1: the operation menu with the granted entries only; 400 and back twice.
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    EXPECT_EQ(LastMenu("1001"), (Menu{{1, 400}, {2, 402}})) << PeerPayloads();
    EXPECT_TRUE(PeerReceived("<Label ID=\"Function\" CaptionID=\"39\"")) << PeerPayloads();
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 400, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));

    // 2, 412, 539, 761: the LED test; escape puts the maintenance message back.
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 2, "BeginMaintenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 412, "BeginHWMaintenMAnagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 539, "BeginLEDMaintenMenu - END"));
    const std::size_t maintenanceMessages = LedCalls(7);
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 761, "Display LED E_LED_TEST Success - END", "1002"));
    EXPECT_EQ(LedCalls(8), 1u) << LedLog();
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "Display LED E_LED_IN_MAINTANENCE Success - END"));
    EXPECT_EQ(LedCalls(7), maintenanceMessages + 1) << LedLog();

    // The printer out of paper: 411, 511, 602 and the printer's row show its alarms (state 51).
    ASSERT_EQ(SimControlClient("ReceiptPrinter").Send("alarm set OUT_OF_PAPER").rfind("OK", 0), 0u);
    ASSERT_TRUE(Traced("AlarmManager.txt", "RaiseAlarm          ( 21: 2, 1 )")) << KivOutput();
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginMaintenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 411, "BeginHWStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 511, "BeginKIVStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 602, "End of CMaintenanceAutomaton::BeginCscReceiverManagement", "103"));
    ASSERT_NO_FATAL_FAILURE(
        ChoosePeripheral(peer, kReceiptPrinter, "End of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory"));
    EXPECT_TRUE(Traced("Application.txt", "STATE_MAINTENANCE_PERIPH_ALARM")) << TraceTail("Application.txt");
    // The alarm-history panel carries the out-of-paper alarm 2102.
    EXPECT_TRUE(PeerReceived("2102")) << PeerPayloads();
    EXPECT_NE(LastPanel("105").find("2102"), std::string::npos) << LastPanel("105");

    // Escape leads to the machine status menu, escape twice more to the peripheral states; the leave ends it.
    ASSERT_NO_FATAL_FAILURE(LeaveFromPeripheralAlarms(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

}  // namespace
#endif
