// kiv with the fallback agent on the peripheral-states screen: an alarm of a simulated
// peripheral redraws the screen at the user-interface peer, and the cash service's door and
// box events reach the maintenance automaton, which follows the doors with the audit-register
// reset flag and books the coin box taken out and put back.
#include "KivProgramFixture.h"

namespace {

#if defined(KIV_SIGNING_LIBRARY) && defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY)

constexpr const char* kPeripheralStatesPanel = "<Panel ID=\"102\">";
constexpr const char* kResetAR = "ResetAR() - begin";

class KivServitudeEventsTest : public KivProgramTest {
protected:
    // The flag values the cash service was asked to set, in order.
    std::vector<int> AuditResets() const {
        std::vector<int> values;
        for (const TraceEntry& entry : ReadEntries(LogFile("Rororoduz.txt")))
            if (entry.message == kResetAR) values.push_back(entry.value);
        return values;
    }
    bool AuditResetsEnd(const std::vector<int>& expected) const {
        return testsupport::WaitFor([&] {
            const std::vector<int> values = AuditResets();
            return values.size() >= expected.size() && std::equal(expected.rbegin(), expected.rend(), values.rbegin());
        });
    }
};

TEST_F(KivServitudeEventsTest, OnThePeripheralStatesAnAlarmRedrawsTheScreenAndTheDoorsAndACoinBoxAreFollowed) {
    sim::ControlClient peer;
    // Coins of 10 and 20 (tenths) as types 1 and 2: the coin box's amount is booked from them.
    ASSERT_NO_FATAL_FAILURE(StartFallbackAgentOnPeripheralStates(peer, {}, "servitude", [this] {
        InstallSimCash("TraceLevel=5\n[Rororoduz]\nCnf_Coin_Val1=10\nCnf_Coin_Val2=20\n");
    }));
    const std::int64_t started = platform::NowSeconds();

    // The servitude's temperature alarm changes the peripheral levels: the screen is drawn again.
    const std::size_t screens = PayloadCount(kPeripheralStatesPanel);
    ASSERT_EQ(SimControlClient("Servitude").Send("alarm set ALARM_OUT_OF_RANGE_TEMPERATURE").rfind("OK", 0), 0u);
    EXPECT_TRUE(Traced("Application.txt", "In TreatAllAlarmAutoEvent() - updating peripheral state"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(PayloadSeen(kPeripheralStatesPanel, screens + 1)) << Payloads();
    ASSERT_EQ(SimControlClient("Servitude").Send("alarm clear ALARM_OUT_OF_RANGE_TEMPERATURE").rfind("OK", 0), 0u);
    EXPECT_TRUE(PayloadSeen(kPeripheralStatesPanel, screens + 2)) << Payloads();

    // The door opened: the servitude handler sets the audit-register reset flag.
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    ASSERT_EQ(cash.Send("door 0 opened"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_OPEN: set resetAR to true"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(AuditResetsEnd({1})) << tracetest::ReadTraceText(LogFile("Rororoduz.txt"));

    // The coin box taken out behind the open door: its own extraction flag, its time and amount booked.
    ASSERT_EQ(cash.Send("box extracted 1 serial 77 content 1:4,2:3"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "In TreatAllRororoduzAll - set the hopper extraction"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(
        Traced("Rororoduz.txt", "for information set the hopper index 1 extraction true/false 1 AutoExtraction 0"))
        << tracetest::ReadTraceText(LogFile("Rororoduz.txt"));
    EXPECT_TRUE(Traced("Application.txt", "BookBoxExtraction - box 1 taken out: time counter 1007"))
        << TraceTail("Application.txt");
    ASSERT_EQ(cash.Send("box inserted 1 serial 77"), "OK");
    EXPECT_TRUE(Traced("Application.txt",
                       "In TreatAllRororoduzAll - HOPPER Insertion / extraction event received -> Log evt in files", 2))
        << TraceTail("Application.txt");

    // The door closed: the flag follows it.
    ASSERT_EQ(cash.Send("door 0 closed"), "OK");
    EXPECT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_CLOSED: set resetAR to false"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(AuditResetsEnd({1, 0})) << tracetest::ReadTraceText(LogFile("Rororoduz.txt"));
    StopKiv();
    unsetenv("KIV_MMI_PORT");

    InInstallation([&] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        std::int64_t takenOut = 0;
        std::int64_t amount = 0;
        EXPECT_EQ(counters.GetValue64(1007, takenOut), IMaintenanceCounter::kOk);
        EXPECT_EQ(counters.GetValue64(1031, amount), IMaintenanceCounter::kOk);
        EXPECT_GE(takenOut, started);
        EXPECT_LE(takenOut, platform::NowSeconds());
        EXPECT_EQ(amount, 4 * 10 + 3 * 20);
    });
}

#endif

}  // namespace
