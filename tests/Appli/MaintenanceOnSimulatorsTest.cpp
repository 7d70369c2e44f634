// The maintenance automaton's printer test, transaction history and mode
// change with the real user-interface bridge on the user-interface program's
// stand-in and the real receipt printer service on the simulated printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/reports/EquipmentEventReports.h"
#include "Data/CFinancialCounter.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "mmi/CKIVMMI.h"
#include "platform/Process.h"
#include "SaleTestSupport.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
#include "tests/Data/DataLayerTestSupport.h"
#include "tests/mmi/MmiPeerSupport.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/RecordingAlarms.h"
#include "tests/support/RecordingCentralProxy.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TestService.h"

namespace {

using namespace std::chrono_literals;

// One recorded sale of two tokens, as the transaction report keeps it.
class OneSale : public IMaintenanceHistories {
public:
    // The amounts fit together: two tokens at 30 make the value of 60, and 100 inserted leaves 40
    // of change. Assigning the list replaces whatever the caller's vector held, so exactly one row
    // comes back.
    void GetTransactions(std::vector<TransactionHistoryRecord>& out) override {
        TransactionHistoryRecord sale;
        sale.recorded = 1;
        sale.transactionNumber = 77;
        sale.transactionTime = 1700000000;
        sale.selectedFare = 30;
        sale.transactionValue = 60;
        sale.insertedAmount = 100;
        sale.changeAmount = 40;
        sale.returnFare = 40;
        sale.ticketAttribute5 = 1;
        sale.ticketsIssued = 2;
        sale.ticketsRequested = 2;
        out = {sale};
    }
    // The lists without data are emptied rather than left alone, so a vector the caller reuses
    // brings no old rows along.
    void GetIncidents(std::vector<IncidentRecord>& out) override { out.clear(); }
    void GetBankNotes(std::vector<BNAHistoryRecord>& out) override { out.clear(); }
    void GetEvents(std::vector<EventHistoryRecord>& out) override { out.clear(); }
};

class MaintenanceOnSimulatorsTest : public ::testing::Test {
protected:
    MaintenanceOnSimulatorsTest() {
        std::filesystem::copy_file(KIV_MMI_PEER, root.Bin() / "KIV_MMI");
        root.WriteFile("bin/KIV_MMI.script", "\"ID\":\"Hello\"\t<Sample><Panel ID=\"999\"/></Sample>\n");
        // Set before StartDevices runs, because a child process inherits the environment as it
        // stands when it is launched. The final 1 overwrites a value already present.
        setenv("KIV_MMI_PORT", std::to_string(port).c_str(), 1);
        root.WriteFile("Data/Parameters/ReceiptPrinter.ini",
                       std::string("[COMP_RECEIPTPRINTER]\nDllPath=") + testsupport::SimPeripheralsPath() +
                           "\nTraceLevel=5\nReceiptMinimalSize=400\n[RECEIPT CONF COMPONENT]\n700=1, 2, 30, "
                           "0\n[RECEIPT CONF TYPE]\nReceipt5=7\n");
        CDispatcher::GetInstance().Start();
        // The map takes plain addresses; ownership stays with the fixture's members.
        mode.components[ALARM_COMP] = &alarms;
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
    }
    ~MaintenanceOnSimulatorsTest() override {
        // The stop keeps the driver's instance (a start after a stop is refused); freed for the next test.
        if (printer) {
            (void)printer->Stop();
            (void)printer->DeleteDllInstance();
        }
        // Either device pointer can still be null here: a failed assertion in StartDevices returns
        // early and leaves the later ones unset. Both devices are stopped and released while the
        // dispatcher is still running.
        if (mmi) (void)mmi->Stop();
        printer.reset();
        mmi.reset();
        CDispatcher::GetInstance().Stop();
        // Each pass kills by name and the loop ends at the first call that returns false, with
        // eight passes as the upper limit so that teardown cannot hang.
        for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
        }
        unsetenv("KIV_MMI_PORT");
    }

    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well. The settings text is appended directly
    // after the [GeneralConfig] entries and so belongs to that section; each entry needs its own
    // line end.
    void StartDevices(const std::string& settings = "") {
        CKIVMMI::Options options;
        options.starter.pause = 10ms;
        options.framePause = 0ms;
        mmi = std::make_unique<CKIVMMI>(KIVMMI_COMP, options);
        ASSERT_EQ(mmi->Start(), 0);
        // A successful Start does not yet mean that the program has connected, so the link is
        // polled for up to 20 seconds before anything goes on.
        ASSERT_TRUE(testsupport::WaitFor([&] { return mmi->Link().IsConnected(); }, 20s));
        printer = MakeOwned<CReceiptPrinter>();
        ASSERT_EQ(printer->Start(), 0);
        mode.components[KIVMMI_COMP] = mmi.get();
        mode.components[RECEIPT_COMP] = printer.get();
        // The settings are read when the automaton is made.
        root.WriteFile("Data/Parameters/Maintenance.ini",
                       "[GeneralConfig]\nAllowAccountingRatesPrinting=1\n" + settings);
        MaintenanceOptions maintenance;
        // Two sources are handed over: the fixture's recorded histories through the options, and
        // the fixed sale through SetHistories after activation. The event history test sets the
        // second back to null and then expects the rows recorded in the first.
        maintenance.histories = &histories;
        automaton = std::make_unique<CMaintenanceAutomaton>(nullptr, APPLICATION_COMP, &trace, maintenance);
        ASSERT_EQ(automaton->Activate(), AUTOMATON_OK);
        automaton->SetHistories(&sale);
    }

    // The answer of the agent's menu, handed on as the screen handler hands it.
    int Choose(std::int16_t userType) {
        CKIVEvent answer(KIVMMI_COMP, AUTO_EVENT);
        answer.SetUserType(userType);
        // A menu answer that leads to another screen yields AUTOMATON_NEXT_STATE, and the state is
        // then entered here. AUTOMATON_OK from this helper therefore covers the entry too; other
        // results are passed back unchanged.
        const int result = automaton->TreatAllMMIactionInMenuSelection(answer);
        return result == AUTOMATON_NEXT_STATE ? automaton->EnterState(automaton->GetNextState()) : result;
    }

    // True once the stand-in logged a payload holding every part.
    bool PeerShows(const std::vector<std::string>& parts) {
        return testsupport::WaitFor(
            [&] {
                // The log is read afresh on each poll, and payloads of earlier screens count as
                // well. The parts must all occur in one payload: parts spread over two screens do
                // not match.
                for (const std::string& payload : mmitest::LoggedPayloads(root)) {
                    bool all = true;
                    // A plain substring search, which is why callers include the quotes: ID="320"
                    // cannot match a longer number.
                    for (const std::string& part : parts) all = all && payload.find(part) != std::string::npos;
                    if (all) return true;
                }
                return false;
            },
            20s);
    }

    testsupport::TestRoot root;
    std::uint16_t port = mmitest::FreePort();
    testsupport::FakeModeAccess mode;
    testsupport::RecordingAlarms alarms;
    CMaintenanceCounter counters{MAINTENANCE_COUNTER_COMP};
    testsupport::FakeParameters parameters;
    testsupport::RecordingCentralProxy proxy;
    OneSale sale;
    CHistories histories;
    saletest::TraceRecorder trace;
    std::unique_ptr<CKIVMMI> mmi;
    OwnedPtr<CReceiptPrinter> printer;
    // Declared last and so destroyed first among the members, before the trace, histories and sale
    // whose addresses it was given.
    std::unique_ptr<CMaintenanceAutomaton> automaton;
};

// One automaton walks through four menu choices in a row, so the page numbers run on: the printer
// test makes page 1 and the accounting receipt page 2.
TEST_F(MaintenanceOnSimulatorsTest, ThePrinterTestPrintsItsPageAndTheScreensReachTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartDevices());
    ASSERT_EQ(automaton->EnterState(STATE_MAINTENANCE_MENU_SELECTION), AUTOMATON_OK);

    EXPECT_EQ(Choose(297), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_PRINTER_TEST);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return std::filesystem::exists(root.Path() / "Run/sim/ReceiptPrinter-page-1.txt"); }, 20s));
    // The success screen: panel 320, its message caption 4.
    EXPECT_TRUE(PeerShows({"ID=\"320\"", "CaptionID=\"4\""}));

    EXPECT_EQ(Choose(206), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_TRANSACTION_HISTORY);
    // 77 is the transaction number set in OneSale, and 2/2 fits its two tokens issued out of two
    // requested.
    EXPECT_TRUE(PeerShows({"TransactionDetail", "77", "2/2"}));

    EXPECT_EQ(Choose(232), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_CHANGE_MODE);
    EXPECT_TRUE(PeerShows({"ID=\"202\""}));

    // The accounting screen adds its receipt action, printed on the next page.
    EXPECT_EQ(Choose(207), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_ACCOUNTING_STATE);
    (void)automaton->BuildMaintenanceReceipt(-1, -1);
    EXPECT_EQ(automaton->PrintReceipt(), 0);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return std::filesystem::exists(root.Path() / "Run/sim/ReceiptPrinter-page-2.txt"); }, 20s));
    // Longer than the empty page of the minimal size: the section's lines are on it.
    EXPECT_NE(root.ReadFile("Run/sim/ReceiptPrinter-page-2.txt"), "paper 400 copies 1\n");
}

// The agent and the machine as the equipment event reports read them.
class Agent5 : public IEquipmentEventSource {
public:
    std::int32_t AgentId() override { return 5; }
    std::int32_t AgentType() override { return 2; }
    bool IsAgentSessionOpen() override { return true; }
    std::int32_t StationId() override { return 3; }
    std::int32_t ServiceProviderId() override { return 1; }
    std::array<std::uint32_t, 2> AgentCard() override { return {7, 0}; }
    // The index is ignored, so every counter reads as zero.
    std::int32_t Counter(int) override { return 0; }
};

TEST_F(MaintenanceOnSimulatorsTest, TheEventHistoryShowsAnInterventionAndItsPrintAndTheAccountingPrintAreOnThePages) {
    // The logon and logout of a first intervention, entered in the event history.
    datatest::UseContextFolders();
    Agent5 agent;
    // The writer fills the fixture's own histories, the same object that StartDevices later passes
    // to the automaton. That link is how the logon and logout reach the screen.
    CHistoriesEventWriter history(&histories);
    CEquipmentEventReports reports(nullptr, agent, history, nullptr);
    ASSERT_EQ(reports.TreatLogon(), 0);
    ASSERT_EQ(reports.TreatLogout(), 0);
    // Two registers of the checkout group (group 3, the rules count groups from 1).
    root.WriteFile("Data/Parameters/FinancialCounter.ini",
                   "[AUDIT_REGISTER_RULES]\nAR005=4, c, Tokens sold, 0\nAR042=4, s, Token amount, 0\n");
    // Started only after the rules file is written. The 4 in both rules stands for group 3, since
    // the rules count from 1.
    CFinancialCounter financial(FINANCIAL_COUNTER_COMP);
    ASSERT_EQ(financial.Start(), 0);
    mode.components[FINANCIAL_COUNTER_COMP] = &financial;
    // These labels are what the page checks look for: "Register %s" with AR005 becomes "Register
    // 005", and "Event tx %d-%d" becomes "Event tx 0-0".
    root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                   "[English]\nTitleEventHistory=Event history\nTitleAccounting=Accounting\n"
                   "TransactionNumberLabel=Event tx %d-%d\nArLabel=Register %s, 0\nArValue=%I64d, 300\n");
    ASSERT_NO_FATAL_FAILURE(StartDevices("AllowEventHistoryPrinting=1\n"));
    automaton->SetHistories(nullptr);

    ASSERT_EQ(automaton->EnterState(STATE_MAINTENANCE_EVENT_HISTORY), AUTOMATON_OK);
    // Rows newest first: the logout (33), then the logon (32), agent 5.
    EXPECT_TRUE(PeerShows({"EventHistoryDetail", "\"33\"", "\"32\""})) << mmitest::LoggedPayloads(root).size();

    // The print of row 1 (the answer's last-row field) on the next page.
    CKIVEvent print(KIVMMI_COMP, AUTO_EVENT);
    print.SetUserType(419);
    // A zeroed 496-byte answer record in which only two 32-bit fields are set to 1, at bytes 212
    // and 220. It is filled in before AddData attaches it to the event.
    std::vector<std::uint8_t> record(496, 0);
    const std::int32_t one = 1;
    std::memcpy(record.data() + 212, &one, sizeof one);
    std::memcpy(record.data() + 220, &one, sizeof one);
    ASSERT_EQ(print.AddData(0, record.data(), record.size()), 0);
    // Sent through ForwardEvent, unlike Choose, which calls the menu handler directly. The print
    // must leave the automaton on the event history screen.
    EXPECT_EQ(automaton->ForwardEvent(print), AUTOMATON_OK);
    EXPECT_EQ(automaton->GetState(), STATE_MAINTENANCE_EVENT_HISTORY);
    // Waits for the numbered page file before reading it. A timeout is recorded as a failure
    // naming the file, but the test carries on.
    const auto page = [&](int n) {
        const std::string name = "Run/sim/ReceiptPrinter-page-" + std::to_string(n) + ".txt";
        EXPECT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(root.Path() / name); }, 20s)) << name;
        return root.ReadFile(name);
    };
    const std::string events = page(1);
    EXPECT_NE(events.find("Event history"), std::string::npos) << events;
    EXPECT_NE(events.find("Event tx 0-0"), std::string::npos) << events;

    // The accounting screen queues its section; its print builds the header and prints.
    ASSERT_EQ(automaton->EnterState(STATE_MAINTENANCE_ACCOUNTING_STATE), AUTOMATON_OK);
    print.SetUserType(419);
    EXPECT_EQ(automaton->ForwardEvent(print), AUTOMATON_OK);
    const std::string accounting = page(2);
    EXPECT_NE(accounting.find("Accounting"), std::string::npos) << accounting;
    const std::size_t first = accounting.find("Register 005");
    const std::size_t second = accounting.find("Register 042");
    EXPECT_NE(first, std::string::npos) << accounting;
    EXPECT_NE(second, std::string::npos) << accounting;
    // The registers must print in ascending order. The two checks above are needed as well: a
    // missing second register gives npos, the largest value, and would pass this comparison.
    EXPECT_LT(first, second);
}

}  // namespace
