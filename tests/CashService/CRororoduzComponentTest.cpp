// The cash service's start, stop, settings, box ids and box records.
#include <cstring>
#include <filesystem>

#include "Services/Inta/ExecCommands.h"
#include "tests/CashService/RororoduzTestSupport.h"
#include "tests/kivtools/TraceFileReader.h"

using namespace cashtest;

namespace {

// Adds nothing to the shared fixture, so these tests run on its default settings unless they
// change them in their own body.
class CashComponent : public CashServiceTest {};

// Box ids in the order the library lists its boxes.
constexpr int kIds[] = {0, 1, 2, 3, 5, 6, 11, 12, 9, 10, 13, 14};

}  // namespace

TEST_F(CashComponent, StartLocksReadsTheDoorsAndLightsTheMode) {
    // The mode is set before Start because Start is what passes it on: the 4 comes back as
    // IndicUseMode(4).
    m_mode.mode = 4;
    EXPECT_EQ(Service().Start(), 0);
    EXPECT_EQ(Service().GetStartState(), 0);
    const auto calls = Calls();
    const std::vector<std::string> expected = {"CreateInstance(Rororoduz)", "SetSimulationMode(0)", "Start()",
                                               "Lock(0,60000,0,0)", "GetDoorsStatus()"};
    // The whole list is compared, so the order counts and an extra library call inside Start fails
    // the test. The lock comes before the doors are read.
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(m_servitude.Calls(), std::vector<std::string>{"IndicUseMode(4)"});

    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, START_EVENT));
    EXPECT_EQ(m_events.Of(RORORODUZ_COMP, START_EVENT).front().status, 0);
    ASSERT_TRUE(WaitPosted(SERVITUDE_COMP, AUTO_EVENT));  // the doors under the servitude's id
    std::uint8_t doors[12];
    // Filled with 0xff so that the 0 found below must have been written by GetDoorsState.
    std::memset(doors, 0xff, sizeof(doors));
    EXPECT_EQ(Service().GetDoorsState(doors, 12), 0);
    EXPECT_EQ(doors[0], 0);  // closed and locked
    std::uint8_t untouched = 0x55;
    // Any size but the right one must leave the buffer alone: 13 instead of 12 still returns 0,
    // yet the single byte behind the pointer keeps its 0x55.
    EXPECT_EQ(Service().GetDoorsState(&untouched, 13), 0);
    EXPECT_EQ(untouched, 0x55);
    // Alarms 1 and 70 cleared after the start.
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, ALARM_EVENT, 2));
    const auto alarms = m_events.Of(RORORODUZ_COMP, ALARM_EVENT);
    EXPECT_EQ(alarms[0].userType, 1);
    EXPECT_EQ(alarms[1].userType, 70);
    EXPECT_EQ(alarms[1].status, 0);
}

TEST_F(CashComponent, TwelveBoxesTakeTheirIdsInListOrderAndAThirteenthIsNotBound) {
    m_sim->SetInstanceLayout(true, 13);
    CRororoduz& service = Started();
    for (int i = 0; i < 12; ++i) {
        // The caller's id is turned into the position in the library's list. Id 9 stands at
        // position 8 of kIds, so DistributeItem(9,1) reaches the library as DistributeItem(8,1).
        EXPECT_EQ(service.DistributeItem(kIds[i], 1), 0) << kIds[i];
        EXPECT_TRUE(Saw("DistributeItem(" + std::to_string(i) + ",1)")) << kIds[i];
    }
    // 4, 7 and 8 are gaps in the numbering, and -1 and 15 lie outside it. All five get 7, and the
    // total of 12 calls below shows that none was passed to the library.
    for (int id : {4, 7, 8, -1, 15}) EXPECT_EQ(service.DistributeItem(id, 1), 7) << id;
    EXPECT_EQ(CountOf("DistributeItem(12,1)"), 0u);
    EXPECT_EQ(Calls().size(), 12u);
}

TEST_F(CashComponent, LibraryWithoutAcceptorFailsTheStartAndRaisesAlarm1) {
    m_sim->SetInstanceLayout(false, 12);
    EXPECT_EQ(Service().Start(), 5);
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, START_EVENT));
    // The start event carries the same code that Start returned, so a listener learns the reason
    // without having made the call.
    EXPECT_EQ(m_events.Of(RORORODUZ_COMP, START_EVENT).front().status, 5);
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, ALARM_EVENT));
    const auto alarm = m_events.Of(RORORODUZ_COMP, ALARM_EVENT).front();
    EXPECT_EQ(alarm.userType, 1);
    EXPECT_EQ(alarm.status, 1);
    // After a failed start the service refuses work with 7, the same answer a stopped service
    // gives.
    EXPECT_EQ(Service().Encash(), 7);
}

TEST_F(CashComponent, MissingLockReportOrDoorsAnswerEndTheStartWith7) {
    m_answerWait = 100ms;
    m_sim->SetLockAnswer(ESimAnswer::Never);
    EXPECT_EQ(Service().Start(), 7);
    EXPECT_EQ(Service().GetStartState(), 7);
    // The start ends at the missing lock report: the doors are not asked for and the lights are
    // not set.
    EXPECT_FALSE(Saw("GetDoorsStatus()"));
    EXPECT_TRUE(m_servitude.Calls().empty());
}

TEST_F(CashComponent, NoDoorsAnswerStartsTheServiceWithoutLights) {
    m_answerWait = 100ms;
    m_sim->SetDoorsAnswer(ESimAnswer::Never, {});
    EXPECT_EQ(Service().Start(), 7);
    // Return value and start state differ here. Start gives 7 for the missing doors answer, while
    // the state already reads 0 because the lock was reported.
    EXPECT_EQ(Service().GetStartState(), 0);
    EXPECT_TRUE(m_servitude.Calls().empty());
}

TEST_F(CashComponent, DoorsAnswerOfTheWrongSizeKeepsTheDoorStates) {
    // 96 bytes of 0xff do not fit the expected answer, so none of them is taken over: the twelve
    // states stay 0 and the start still succeeds.
    m_sim->SetDoorsAnswer(ESimAnswer::Later, std::vector<std::uint8_t>(96, 0xff));
    EXPECT_EQ(Service().Start(), 0);
    std::uint8_t doors[12];
    EXPECT_EQ(Service().GetDoorsState(doors, 12), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(doors, doors + 12), std::vector<std::uint8_t>(12, 0));
}

TEST_F(CashComponent, SecondStartWaitsForALockReportThatDoesNotCome) {
    EXPECT_EQ(Service().Start(), 0);
    // The wait is shortened after the first start has finished, so that the first start keeps its
    // normal time and the second one gives up after 100 ms.
    m_service->SetTiming({100ms, 1ms});
    m_sim->ClearCalls();
    EXPECT_EQ(Service().Start(), 7);
    // A second Start makes no library call, so nothing prompts a new lock report and the wait runs
    // out with 7.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CashComponent, StopUnlocksAndReportsAndAStoppedServiceRefuses) {
    CRororoduz& service = Started();
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_TRUE(Saw("Unlock(0,0)"));
    EXPECT_TRUE(Saw("Stop()"));
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, STOP_EVENT, 2));  // the unlock report's and Stop's own
    for (const auto& stop : m_events.Of(RORORODUZ_COMP, STOP_EVENT)) EXPECT_EQ(stop.status, 1);
    // Cleared so that the empty list below speaks for the three refused requests alone, without
    // the calls made by Stop.
    m_sim->ClearCalls();
    EXPECT_EQ(service.Encash(), 7);
    EXPECT_EQ(service.DistributeItem(0, 1), 7);
    EXPECT_EQ(service.StartDIOSignal(1, true), 7);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CashComponent, StopOfAServiceNeverStartedReportsSuccess) {
    EXPECT_EQ(Service().Stop(), 0);
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, STOP_EVENT));
    // Status 1 stands for a completed stop, as in the test above, even though there was nothing to
    // stop.
    EXPECT_EQ(m_events.Of(RORORODUZ_COMP, STOP_EVENT).front().status, 1);
}

TEST_F(CashComponent, SettingsAreReadAtStart) {
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     std::string("[RORORODUZ_MODULE]\nTraceLevel=9\nEnableSimulationMode=1\nDllPath=") +
                         KIV_SIMCASH_LIBRARY +
                         "\n[Rororoduz]\nBNA_Available=1\nCnf_Coin_Val0=5\nCnf_Coin_Val15=200\nCnf_Bill_Val15=10000\n");
    // Still false although the file already says 1: the settings are taken over by Start, not when
    // the service is created.
    EXPECT_FALSE(Service().IsSimulationMode());
    EXPECT_EQ(Service().Start(), 0);
    EXPECT_TRUE(Service().IsSimulationMode());
    EXPECT_TRUE(Service().IsBnaAvailable());
    EXPECT_TRUE(Saw("SetSimulationMode(1)"));
    // In simulation the vaults are put into service by the lock report.
    EXPECT_TRUE(Saw("PutIntoService(4,11,1,50,0)"));
    EXPECT_TRUE(Saw("PutIntoService(5,22,2,50,0)"));
    // The face values, the sixteenth of each kind included.
    std::int64_t value = 0;
    // Coin type n is kept at 669 + n, so type 15 lands on 684, and the sixteenth note value
    // follows sixteen places later at 700. Neighbouring expectations differ, so a read that left
    // the variable unchanged would be noticed.
    m_counters.GetValue64(669, value);
    EXPECT_EQ(value, 5);
    m_counters.GetValue64(684, value);
    EXPECT_EQ(value, 200);
    m_counters.GetValue64(700, value);
    EXPECT_EQ(value, 10000);
    m_counters.GetValue64(701, value);  // vault 0 holds coin type 0
    EXPECT_EQ(value, 5);
    const std::string trace = tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/Rororoduz.txt");
    EXPECT_NE(trace.find("From .ini -> RORORODUZ TRACE LEVEL READ TO 9 SO SET TO 5"), std::string::npos);
    EXPECT_NE(trace.find("From .ini -> BNA is available"), std::string::npos);
}

TEST_F(CashComponent, BoxRecordsComeBackFromTheContextAndATornContextStartsZeroed) {
    RororoduzHopperContext image{};
    image.boxes[3].serialNumber = 4711;
    image.boxes[3].totalAmount = 1200;
    image.boxExtracted[3] = 1;
    {
        // The inner block closes this file before the service opens the same context.
        CContextFile earlier("Rororoduz_Hopper", "01.00", &image, sizeof(image));
        ASSERT_EQ(earlier.Open(true), 0);
    }
    {
        CRororoduz restarted;
        EXPECT_EQ(restarted.GetHopperInfo(3).serialNumber, 4711u);
        EXPECT_EQ(restarted.GetHopperInfo(3).totalAmount, 1200);
        // The image holds 0 as the kind of each box, so the 2 and the 1 read here are filled in by
        // the service and do not come from the file.
        EXPECT_EQ(restarted.GetHopperInfo(0).itemKind, 2);
        EXPECT_EQ(restarted.GetHopperInfo(5).itemKind, 1);
        EXPECT_EQ(restarted.GetHopperInfo(11).itemKind, 0);
    }
    for (const char* copy : {"Data/Context/Rororoduz_Hopper.dat", "D/KIV/Data/Rororoduz_Hopper.dat"}) {
        ASSERT_TRUE(std::filesystem::exists(m_root.Path() / copy)) << copy;
        // Both copies are overwritten, so no intact one still holds serial number 4711.
        m_root.WriteFile(copy, "torn");
    }
    CRororoduz fresh;
    EXPECT_EQ(fresh.GetHopperInfo(3).serialNumber, 0u);
    // A zeroed record still gets its box id, so callers can rely on it even after the context was
    // lost.
    EXPECT_EQ(fresh.GetHopperInfo(3).boxId, 3);
}
