// kiv with an agent at the user-interface peer on the cash library's stand-in:
// a box screen left idle goes back one level and locks what it opened.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)

namespace {

using kivwalk::KivMaintenanceWalkTest;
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

}  // namespace

#endif
