// kiv printing a maintenance receipt on the simulated printer: the alarm
// history of a pulled-out token container, printed from the token
// dispenser's alarms that the agent opened at the user-interface peer.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace {

using KivMaintenanceReceiptsTest = kivwalk::KivMaintenanceWalkTest;

TEST_F(KivMaintenanceReceiptsTest, APulledOutTokenContainersAlarmIsPrintedFromTheTokenDispensersAlarms) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (const char* right : {"2", "411", "511", "602", "31"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    setup.generalConfigLines = "AllowAlarmHistoryPrinting=1\n";
    // The receipt's texts, in the printer's language (Chinese until a screen chooses another).
    const std::string texts =
        "TitleAlarmHistory=Alarm history\nEquipementId=Equipment %d\nAlarmNumber=Alarm %d\nAlarmDate=Date %s\n"
        "AlarmTime=Time %s\nAlarmSource=%s\nAlarmDescription=%s\nAlarmLevel=Level %s\nAlarmLevelOk=OK\n"
        "AlarmLevelWarning=WARNING\nAlarmLevelNOK=OUT OF ORDER\nAlarmIstatus=Status %s\nAlarmActive=ACTIVE\n";
    // The first container's extraction alarm of the token dispenser, kept in the history, out of order.
    LayOutWalkMachine(setup, "[17]\n50=1,0,0,1,2,7,8,14,201,0\n");
    WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
    // The alarm's texts, in both languages of the alarm manager.
    for (const char* file : {"MMI_Maint_English", "MMI_Maint_LgLocal"})
        WriteInstallFile(std::string("Data/MMI/MMI Agent/") + file + ".ini",
                         "[ALARM_HISTORY_DESCRIPTION_TEXT]\nALARM_HISTORY_DESCRIPTION_TEXT_7=Token container 1 pulled "
                         "out\n[ALARM_HISTORY_SOURCE_TEXT]\nALARM_HISTORY_SOURCE_TEXT_8=Token dispenser\n");
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));

    // The container pulled out before the agent comes.
    SimControlClient dispenser("TokenDispenser");
    std::string answer;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return (answer = dispenser.Send("device 1 extract 2 100")).rfind("OK", 0) == 0; }, 60s))
        << answer;
    ASSERT_EQ(dispenser.Send("alarm set ALARM_EXTRACTED_0").rfind("OK", 0), 0u);
    ASSERT_TRUE(Traced("AlarmManager.txt", "RaiseAlarm          ( 17:50, 1 )")) << KivOutput();

    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 2, "BeginMaintenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 411, "BeginHWStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 511, "BeginKIVStatusManagement - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 602, "End of CMaintenanceAutomaton::BeginCscReceiverManagement", "103"));
    ASSERT_NO_FATAL_FAILURE(
        ChoosePeripheral(peer, kTokenDispenser, "End of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory"));
    EXPECT_NE(LastPanel("105").find("1750"), std::string::npos) << LastPanel("105");

    // The print key, then the first row: the receipt of the alarms.
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "PRINT", "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn"));
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "1", "STATE_MAINTENANCE_PERIPH_ALARM. The agent has clicked on PRINT button!"));
    const fs::path page = m_install / "Run/sim/ReceiptPrinter-page-1.txt";
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(page); }, 60s)) << TraceTail("Application.txt");
    const std::string text = tracetest::ReadBytes(page);
    std::size_t at = 0;
    for (const char* line : {"Alarm history", "Equipment ", "Alarm 1750", "Date ", "Time ", "Token dispenser",
                             "Token container 1 pulled out", "Level OUT OF ORDER", "Status ACTIVE"}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after " << at << ":\n" << text;
        at = found;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(Date \d\d[./]\d\d[./]\d{4})"))) << text;

    ASSERT_NO_FATAL_FAILURE(LeaveFromPeripheralAlarms(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

}  // namespace
#endif
