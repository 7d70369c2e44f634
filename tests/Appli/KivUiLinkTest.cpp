// kiv and the link to its user-interface program: a program that dies is started
// again with the link's alarm raised meanwhile, and a listener that never takes
// the link does not hold kiv's end.
#include "KivProgramFixture.h"
#include "mmi/MMICodes.h"
#include "tests/support/FullListener.h"

namespace {

TEST_F(KivProgramTest, ConsoleCloseEndsKivWhileItsLinkWaitsOnAListenerThatNeverTakesIt) {
    LayOut(m_root.Path() / "install");
    testsupport::FullListener listener;
    ASSERT_TRUE(listener.Full());
    setenv("KIV_MMI_PORT", std::to_string(listener.Port()).c_str(), 1);
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "INITIALIZATION DONE")) << KivOutput();
    // The fillers' last connection and kiv's wait in the listener's first step.
    ASSERT_TRUE(testsupport::WaitFor([&] { return listener.Waiting() >= 2; }, 60s)) << KivOutput();
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(m_kiv, SIGHUP), 0);
    const std::optional<int> code = WaitKivExit(60s);
    unsetenv("KIV_MMI_PORT");
    ASSERT_TRUE(code.has_value()) << "kiv still waits on the link";
    EXPECT_EQ(*code, 0) << KivOutput();
    RecordProperty(
        "EndedAfterConsoleCloseMs",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count()));
}

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)
TEST_F(KivProgramTest, AKilledUserInterfaceProgramRaisesItsAlarmIsStartedAgainAndTheAlarmClearsWithTheLink) {
    LayOutSaleMachine(m_root.Path() / "out", "Rororoduz Present=1\n");
    InstallSimCash();
    // The lost link takes the machine out of service.
    WriteInstallFile("Data/Parameters/AlarmManager.ini",
                     "[ALARM_SYNTH_RULES]\n34=25:" + std::to_string(kUiLinkAlarm) + "\n");
    WriteInstallFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nKIVMMI Trace Level=5\nUI Restart Pause=200\n");
    InstallCatalogue();
    StartKiv();
    ASSERT_TRUE(Traced("Mode.txt", "CMode::PostInService - Passage in IN_SERVICE")) << KivOutput();
    ASSERT_TRUE(PayloadSeen(kFirstSelection)) << Payloads();
    const std::vector<pid_t> programs = platform::FindProcessesByName("KIV_MMI.exe");
    ASSERT_EQ(programs.size(), 1u);
    // The program kiv started for this installation.
    ASSERT_EQ(kill(programs.front(), SIGKILL), 0);

    const std::string alarm = std::to_string(kUiLinkAlarm);
    EXPECT_TRUE(Traced("AlarmManager.txt", "Synthetic alarm  [28:34, 1] changed on alarm  [25:" + alarm + ", 1]"))
        << tracetest::ReadTraceText(LogFile("KIVMMI.txt"));
    EXPECT_TRUE(Traced("Mode.txt", "In ProcessAlarms() - ALARM_SYNTHETIC_OOS = 1"));
    // A new program, and the link to it.
    EXPECT_TRUE(PayloadSeen("# connected", 2)) << Payloads();
    const std::vector<pid_t> again = platform::FindProcessesByName("KIV_MMI.exe");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again.front(), programs.front());
    EXPECT_TRUE(Traced("AlarmManager.txt", "Synthetic alarm  [28:34, 0] changed on alarm  [25:" + alarm + ", 0]"))
        << tracetest::ReadTraceText(LogFile("KIVMMI.txt"));
    // Back in service, with the first selection at the new program.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            const std::string log = Payloads();
            const std::size_t reconnected = log.rfind("# connected");
            return log.find(kFirstSelection, reconnected) != std::string::npos;
        },
        60s))
        << Payloads();
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}
#endif

}  // namespace
