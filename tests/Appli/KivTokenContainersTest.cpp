// kiv with an agent at the user-interface peer on the token actions: the
// first token container pulled out and pushed back at the dispenser's
// simulator, its identifier and quantity keyed, its put into service at the
// dispenser and its receipt, then a dump of the second container.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace {

class KivTokenContainersTest : public kivwalk::KivMaintenanceWalkTest {
protected:
    std::string DispenserCalls() const { return tracetest::ReadBytes(m_install / "Run/sim-TokenDispenser.calls"); }
    bool DispenserCalled(const std::string& call) const {
        return testsupport::WaitFor([&] { return DispenserCalls().find(call) != std::string::npos; }, 60s);
    }
    // The simulator's answer to `command` starts with "OK".
    static void Control(const std::string& command) {
        SimControlClient dispenser("TokenDispenser");
        ASSERT_EQ(dispenser.Send(command).rfind("OK", 0), 0u) << command;
    }
};

TEST_F(KivTokenContainersTest, TheFirstContainerPulledAndPushedBackIsPutIntoServiceAndPrintedThenTheSecondDumped) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (const char* right : {"1", "400", "461", "462", "792", "801", "79", "462"})
        setup.rights.push_back(std::string(right) + "=1,1,300,60");
    // The bridge reads the tag of the first token container.
    setup.generalConfigLines =
        "AllowTokenManagementPrinting=1\n[RORORODUZ_MANAGEMENT]\n9=1,0,1,0,1,0,1,Token container 1\n";
    // A maintenance session, so the dispenser's containers count as the agent's operations.
    setup.agent.sessionValue = 1;
    LayOutWalkMachine(setup, "");
    // The receipt texts in both languages: the printer's language is the machine's.
    const std::string texts =
        "TitleTokenInsertion=Token insertion\nIntroducedQtyTitle=Introduced\n"
        "IntroducedQty=Container %d: %d\n";
    WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));

    // 1, 400, 462 and 801: the token actions.
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 400, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 462, "BeginTokenManageMentMenu - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 801, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction", ""));

    // Container 1 (index 0) pulled out: its removal screen; the agent goes back to the token actions.
    const std::size_t taken = Occurrences("Application.txt", "TreatInsertionExtractionToKenDispensorEvent - END - 77");
    ASSERT_NO_FATAL_FAILURE(Control("device 1 extract"));
    ASSERT_TRUE(Traced("Application.txt", "TreatInsertionExtractionToKenDispensorEvent - END - 77", taken + 1))
        << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction", ""));

    // Pushed back: its tag is read, then the agent keys the identifier, the quantity and the confirmation.
    ASSERT_NO_FATAL_FAILURE(Control("device 1 insert"));
    ASSERT_TRUE(Traced("Application.txt", "TreatAllMediaDispenserAll - hopper tag")) << TraceTail("Application.txt");
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "812", "STATE_MAINTENANCE_CST_INSERTION : key at step 1"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "500", "STATE_MAINTENANCE_CST_INSERTION : key at step 6"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "Begin of CMaintenanceAutomaton::EndTokenInsertion"));
    ASSERT_TRUE(DispenserCalled("PutIntoService 812 3 500 0")) << DispenserCalls();
    // The put into service's end prints the token insertion receipt: the pair of containers, the filled one first.
    const auto receipt = [&] {
        for (int page = 1; page <= 4; ++page)
            if (kivwalk::Holds(kivwalk::PageTexts(m_install, page), "Container 1: 500"))
                return kivwalk::PageTexts(m_install, page);
        return std::vector<std::string>{};
    };
    ASSERT_TRUE(testsupport::WaitFor([&] { return !receipt().empty(); }, 60s))
        << kivwalk::Joined(kivwalk::PageTexts(m_install, 1)) << kivwalk::Joined(kivwalk::PageTexts(m_install, 2));
    EXPECT_TRUE(kivwalk::Holds(receipt(), "Container 2: 0")) << kivwalk::Joined(receipt());
    EXPECT_TRUE(kivwalk::Holds(receipt(), "Introduced")) << kivwalk::Joined(receipt());

    // Back to the token management menu, then 461 and 792: the dump of container 2 (key 2, confirmed by 1)
    // reaches the dispenser of container 2.
    ASSERT_NO_FATAL_FAILURE(Control("device 2 stack 120"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginTokenManageMentMenu - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 461, "BeginTokenMoneyEmpty - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 792, "In BeginDumpTokenContainer() - Send command to MMI", ""));
    ASSERT_NO_FATAL_FAILURE(Key(peer, "2"));
    ASSERT_NO_FATAL_FAILURE(Key(peer, "1"));
    ASSERT_TRUE(DispenserCalled("2 Dump 0 0")) << DispenserCalls() << TraceTail("Application.txt");
}

}  // namespace
#endif
