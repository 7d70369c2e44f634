// kiv's history and data screens at the user-interface peer: a second
// intervention's event history shows the first one's logon and logout, and the
// chosen event row and the accounting registers are printed on the simulated
// printer and read from its pages.
#include <regex>
#include <vector>

#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY)
namespace {

class KivHistoryScreensTest : public kivwalk::KivMaintenanceWalkTest {
protected:
    static constexpr int kOperationMenu = 1;
    static constexpr int kDataMenu = 403;
    static constexpr int kAccountingChoice = 503;
    static constexpr int kEventHistoryChoice = 505;
    static constexpr const char* kDataMenuShown = "BeginDataManagement - END";

    fs::path Page(int n) const { return m_install / ("Run/sim/ReceiptPrinter-page-" + std::to_string(n) + ".txt"); }
    int Pages() const {
        int n = 0;
        while (fs::exists(Page(n + 1))) ++n;
        return n;
    }
    // The first page after page `after` that holds `title`, once the printer wrote it; its number in `number`.
    std::string WaitForPage(int after, const std::string& title, int& number) const {
        std::string text;
        const bool printed = testsupport::WaitFor(
            [&] {
                for (number = after + 1; fs::exists(Page(number)); ++number)
                    if ((text = tracetest::ReadBytes(Page(number))).find(title) != std::string::npos) return true;
                return false;
            },
            60s);
        if (!printed)
            ADD_FAILURE() << "no page with \"" << title << "\" after page " << after << "\n"
                          << TraceTail("Application.txt");
        return printed ? text : std::string{};
    }
    // The event kinds of the last event history the peer received, row by row.
    std::vector<int> EventKinds() const {
        const std::string text = LastPanel("302");
        static const std::regex kRow(
            R"re(<Row>\s*(?:\\n)?\s*<Col Text="\d+"\s*/>\s*(?:\\n)?\s*<Col CaptionID="(\d+)")re");
        std::vector<int> kinds;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kRow); it != std::sregex_iterator(); ++it)
            kinds.push_back(std::stoi((*it)[1]));
        return kinds;
    }
};

// `lines` in this order in `text`.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << line << "\" after " << at << " of:\n" << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(KivHistoryScreensTest, ASecondInterventionShowsTheFirstOnesLogonAndLogoutAndPrintsTheRowAndTheAccounting) {
    testsupport::MaintenanceSetup setup = WalkSetup();
    for (int right : {kOperationMenu, kDataMenu, kAccountingChoice, kEventHistoryChoice, 18, 25})
        setup.rights.push_back(std::to_string(right) + "=1,1,300,60");
    setup.generalConfigLines = "AllowEventHistoryPrinting=1\nAllowAccountingRatesPrinting=1\n";
    LayOutWalkMachine(setup, "");
    // Two registers of the checkout group (4 in the rules) and one of another group.
    WriteInstallFile("Data/Parameters/FinancialCounter.ini",
                     "[AUDIT_REGISTER_RULES]\nAR005=4, c, Tokens sold, 0\nAR042=4, s, Token amount, 0\n"
                     "AR007=1, c, Cards sold, 0\n");
    // The receipt's texts, in the printer's language (Chinese until a screen chooses another).
    const std::string texts =
        "TitleEventHistory=Event history\nTitleAccounting=Accounting\nTransactionNumberLabel=Event tx %d-%d\n"
        "ArLabel=Register %s, 0\nArValue=%I64d, 300\n";
    WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                     "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartMaintenanceMachine(peer));

    // A first intervention: its logon and its logout.
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));

    // The second one's event history: its own logon, then the first one's logout and logon.
    ASSERT_NO_FATAL_FAILURE(LogOn(peer, setup));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", kOperationMenu, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", kDataMenu, kDataMenuShown));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", kEventHistoryChoice, "End of CMaintenanceAutomaton::BeginEventHistory", "302"));
    EXPECT_EQ(EventKinds(), (std::vector<int>{32, 33, 32})) << LastPanel("302");
    EXPECT_NE(LastPanel("302").find("<Col Text=\"5\""), std::string::npos) << LastPanel("302");

    // The print key, then row 2 (the first intervention's logout): the event row on a new page.
    const int before = Pages();
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "PRINT", "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "2", "KeyBoard Key IN [2]", "302"));
    int events = 0;
    EXPECT_TRUE(InOrder(WaitForPage(before, "Event history", events), {"Event history", "Event tx 0-0"}));

    // Back to the data menu, the accounting state: its print key prints at once.
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kDataMenuShown));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", kAccountingChoice,
                                   "End of CMaintenanceAutomaton::BeginConsultAccountingState - 0", "305"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(
        peer, "PRINT", "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. The agent has clicked on PRINT button!"));
    int page = 0;
    const std::string accounting = WaitForPage(events, "Accounting", page);
    EXPECT_TRUE(InOrder(accounting, {"Accounting", "Register 005", "Register 042"}));
    // Only the checkout group, and the event row printed before is not printed again.
    EXPECT_EQ(accounting.find("Register 007"), std::string::npos) << accounting;
    EXPECT_EQ(accounting.find("Event tx"), std::string::npos) << accounting;

    ASSERT_NO_FATAL_FAILURE(Escape(peer, kDataMenuShown));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    ASSERT_NO_FATAL_FAILURE(LeaveIntervention(peer));
    StopKiv();
    unsetenv("KIV_MMI_PORT");
}

}  // namespace
#endif
