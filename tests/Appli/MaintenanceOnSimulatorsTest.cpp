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

#include "Appli/src/CMaintenanceAutomaton.h"
#include "Appli/src/IMaintenanceHistories.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "mmi/CKIVMMI.h"
#include "platform/Process.h"
#include "SaleTestSupport.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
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
    void GetIncidents(std::vector<IncidentRecord>& out) override { out.clear(); }
    void GetBankNotes(std::vector<BNAHistoryRecord>& out) override { out.clear(); }
};

class MaintenanceOnSimulatorsTest : public ::testing::Test {
protected:
    MaintenanceOnSimulatorsTest() {
        std::filesystem::copy_file(KIV_MMI_PEER, root.Bin() / "KIV_MMI");
        root.WriteFile("bin/KIV_MMI.script", "\"ID\":\"Hello\"\t<Sample><Panel ID=\"999\"/></Sample>\n");
        setenv("KIV_MMI_PORT", std::to_string(port).c_str(), 1);
        root.WriteFile("Data/Parameters/ReceiptPrinter.ini",
                       std::string("[COMP_RECEIPTPRINTER]\nDllPath=") + testsupport::SimPeripheralsPath() +
                           "\nTraceLevel=5\nReceiptMinimalSize=400\n[RECEIPT CONF COMPONENT]\n700=1, 2, 30, "
                           "0\n[RECEIPT CONF TYPE]\nReceipt5=7\n");
        CDispatcher::GetInstance().Start();
        mode.components[ALARM_COMP] = &alarms;
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        mode.components[PARAM_COMP] = &parameters;
        mode.components[CENTRAL_PROXY_COMP] = &proxy;
    }
    ~MaintenanceOnSimulatorsTest() override {
        if (printer) (void)printer->Stop();
        if (mmi) (void)mmi->Stop();
        printer.reset();
        mmi.reset();
        CDispatcher::GetInstance().Stop();
        for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
        }
        unsetenv("KIV_MMI_PORT");
    }

    void StartDevices() {
        CKIVMMI::Options options;
        options.starter.pause = 10ms;
        options.framePause = 0ms;
        mmi = std::make_unique<CKIVMMI>(KIVMMI_COMP, options);
        ASSERT_EQ(mmi->Start(), 0);
        ASSERT_TRUE(testsupport::WaitFor([&] { return mmi->Link().IsConnected(); }, 20s));
        printer = std::make_unique<CReceiptPrinter>();
        ASSERT_EQ(printer->Start(), 0);
        mode.components[KIVMMI_COMP] = mmi.get();
        mode.components[RECEIPT_COMP] = printer.get();
        // The settings are read when the automaton is made.
        root.WriteFile("Data/Parameters/Maintenance.ini", "[GeneralConfig]\nAllowAccountingRatesPrinting=1\n");
        automaton = std::make_unique<CMaintenanceAutomaton>(nullptr, APPLICATION_COMP, &trace);
        ASSERT_EQ(automaton->Activate(), AUTOMATON_OK);
        automaton->SetHistories(&sale);
    }

    // The answer of the agent's menu, handed on as the screen handler hands it.
    int Choose(std::int16_t userType) {
        CKIVEvent answer(KIVMMI_COMP, AUTO_EVENT);
        answer.SetUserType(userType);
        const int result = automaton->TreatAllMMIactionInMenuSelection(answer);
        return result == AUTOMATON_NEXT_STATE ? automaton->EnterState(automaton->GetNextState()) : result;
    }

    // True once the stand-in logged a payload holding every part.
    bool PeerShows(const std::vector<std::string>& parts) {
        return testsupport::WaitFor(
            [&] {
                for (const std::string& payload : mmitest::LoggedPayloads(root)) {
                    bool all = true;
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
    saletest::TraceRecorder trace;
    std::unique_ptr<CKIVMMI> mmi;
    std::unique_ptr<CReceiptPrinter> printer;
    std::unique_ptr<CMaintenanceAutomaton> automaton;
};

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

}  // namespace
