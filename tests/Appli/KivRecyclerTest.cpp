// kiv with an agent at the user-interface peer: on the cash library's stand-in a
// box screen left idle goes back one level and locks what it opened; on the cash
// library and its devices' simulators the coin recyclers are replenished from the
// cash-management menu and the receipt printed.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
#include "Data/CEventHistoryProcessing.h"

namespace {

using kivwalk::Joined;
using kivwalk::KivMaintenanceWalkTest;
using kivwalk::PageTexts;
using KivRecyclerTest = KivMaintenanceWalkTest;

// The coin action screen (function 76) with a time-out of two seconds: the agent keys nothing, the
// screen times out back to the cash and token menu (142) and the coin box and both hoppers it let out
// are locked again, in order.
TEST_F(KivRecyclerTest, AnAgentLeftOnTheCoinActionScreenIsTakenBackAndItsBoxesLockedAgain) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    setup.agent.sessionValue = 1;
    for (const char* right : {"1=1,1,300,60", "400=1,1,300,60", "463=1,1,300,60", "76=1,1,2,2"})
        setup.rights.emplace_back(right);
    LayOutWalkMachine(setup, "");
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 400, "BeginCashTokenMenuMangement - END"));
    const std::size_t menus = Occurrences("Application.txt", "BeginCashTokenMenuMangement - END");
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 463, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction", ""));
    ASSERT_TRUE(CashCalled("Hopper_AcceptExtraction(3)")) << CashCalls();
    const std::size_t calls = CashCalls().size();

    // Nothing keyed: the time-out brings the menu back and locks the three boxes.
    ASSERT_TRUE(Traced("Application.txt", "BeginCashTokenMenuMangement - END", menus + 1))
        << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(ExpectCoinBoxesDeniedInOrder(calls));
    EXPECT_TRUE(PayloadSeen("<Panel ID=\"1001\">", 1)) << PeerPayloads();

    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
}

#ifdef KIV_CASH_ON_SIMULATORS
// The maintenance counters of the recyclers' coins.
constexpr int kRecyclerCoins = 607;

// The drum rows "Drum <n> of <face value>: <count>" after the line `title` of a replenishment
// receipt, as (face value, count) per drum.
std::vector<std::pair<int, int>> DrumRows(const std::vector<std::string>& page, const std::string& title) {
    static const std::regex kRow(R"(Drum (\d) of (\d+): (-?\d+))");
    std::vector<std::pair<int, int>> rows;
    auto at = std::find(page.begin(), page.end(), title);
    if (at == page.end()) return rows;
    std::smatch row;
    for (++at; at != page.end() && std::regex_match(*at, row, kRow); ++at)
        rows.emplace_back(std::stoi(row[2]), std::stoi(row[3]));
    return rows;
}

// The agent reaches the equipment-management menu from the reboot screen (4, 432, 562, a key other
// than 1), chooses the cash management (97) and its recycler replenishment (230). The filling opens
// the coin module simulator's acceptor and a coin of 10 is poured; nothing is keyed, so the
// replenishment's time-out (80, 30 s) stops the filling, and the stop's report prints the receipt
// and brings the menu back. The cash library takes the coin as no payment and reports no drum
// counts while filling, so the receipt's drums keep their counts (inserted 0).
TEST_F(KivRecyclerTest, ARecyclerReplenishmentFromTheCashManagementMenuTakesACoinAndPrintsItsReceipt) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (const char* right :
         {"4=1,1,300,60", "432=1,1,300,60", "562=1,1,300,60", "97=1,1,300,60", "230=1,1,300,60", "80=1,1,30,30"})
        setup.rights.emplace_back(right);
    LayOutWalkMachine(setup, "");
    const std::string texts =
        "TitleRecyclerReplenishment=Replenishment\nReplenishmentRecyclerInitial=Initial\n"
        "ReplenishmentRecyclerInserted=Inserted\nReplenishmentRecyclerTotal=Total\n"
        "ReplenishmentRecycler=Drum %d of %d: %d\n";
    WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
    ASSERT_NO_FATAL_FAILURE(InstallCashOnSimulators());
    // Drums 1 to 4 hold 40, 30, 20 and 10 coins. The coin module's status polls report the stores of
    // drums 1 and 2 at whatever time they come, so the simulator's stores hold the same counts.
    const std::vector<int> held = {40, 30, 20, 10};
    m_coinModule->Set("hopper-count 0 40");
    m_coinModule->Set("hopper-count 1 30");
    InInstallation([&] {
        CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
        ASSERT_EQ(counters.Start(), 0);
        for (int drum = 0; drum < 4; ++drum)
            ASSERT_EQ(counters.SetValue(kRecyclerCoins + drum, held[static_cast<std::size_t>(drum)], true),
                      IMaintenanceCounter::kOk);
    });
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 4, "BeginSystemMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 432, "BeginSystemConfManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 562, "End of CMaintenanceAutomaton::BeginReboot", ""));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "2", "ShowMaintenanceKivManagementMenu - END", "200"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "200", 97, "End of CMaintenanceAutomaton::BeginCashMangement", "201"));
    const std::size_t menus = Occurrences("Application.txt", "ShowMaintenanceKivManagementMenu - END");
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "201", 230, "BeginRecyclerReplenishment - END - state 78", "206"));

    // The acceptor open: the coin goes in and its report reaches the library, which counts no payment.
    ASSERT_TRUE(Traced("Application.txt", "TreatAllRororoduzEvtDuringRecyclerReplenishment - acceptor open - 78"))
        << TraceTail("Application.txt");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_coinModule->Control("counts").find("acceptor open") != std::string::npos; }, 60s))
        << m_coinModule->Control("counts");
    m_coinModule->Set("coin 10");
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_coinModule->Number("pending") == 0; }, 60s));
    EXPECT_TRUE(Traced("Rororoduz.txt", "CHS_EVENT_COIN_INSERT Log: Error case")) << TraceTail("Rororoduz.txt");

    // The time-out stops the filling; its report prints the receipt and brings the menu back.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Occurrences("Application.txt", "ShowMaintenanceKivManagementMenu - END") > menus; }, 120s))
        << TraceTail("Application.txt");
    // The library closes the acceptor on its own thread.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_coinModule->Control("counts").find("acceptor closed") != std::string::npos; }, 60s))
        << m_coinModule->Control("counts");
    ASSERT_TRUE(testsupport::WaitFor([&] { return DrumRows(PageTexts(m_install, 1), "Total").size() == 4; }, 60s))
        << tracetest::ReadBytes(m_install / "Run/sim/ReceiptPrinter-page-1.txt");
    const std::vector<std::string> page = PageTexts(m_install, 1);
    const auto initial = DrumRows(page, "Initial");
    const auto inserted = DrumRows(page, "Inserted");
    ASSERT_EQ(initial.size(), 4u) << Joined(page);
    ASSERT_EQ(inserted.size(), 4u) << Joined(page);
    for (std::size_t drum = 0; drum < 4; ++drum) {
        EXPECT_EQ(initial[drum].second, held[drum]) << Joined(page);
        EXPECT_EQ(inserted[drum].second, 0) << Joined(page);
    }
    EXPECT_EQ(DrumRows(page, "Total"), initial) << Joined(page);

    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
    // The replenishment in the event history: kind 2, the drums' counts and face values of the receipt.
    InInstallation([&] {
        std::vector<EventHistoryRecord> events;
        CEventHistoryProcessing().GetAll(events);
        const auto replenishment =
            std::find_if(events.begin(), events.end(), [](const EventHistoryRecord& e) { return e.recordType == 3; });
        ASSERT_NE(replenishment, events.end());
        EXPECT_EQ(replenishment->eventKind, 2);
        for (std::size_t drum = 0; drum < 4; ++drum) {
            EXPECT_EQ(replenishment->drumInitialCounts[drum], held[drum]) << drum;
            EXPECT_EQ(replenishment->drumFinalCounts[drum], held[drum]) << drum;
            EXPECT_EQ(replenishment->drumFaceValues[drum], initial[drum].first) << drum;
        }
    });
}
#endif

}  // namespace

#endif
