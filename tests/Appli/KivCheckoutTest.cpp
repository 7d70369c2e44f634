// kiv on the cash library and its devices' simulators: after a token sale an agent checks the
// machine out from the cash and token manager: the change module's coins go into the coin box, the
// token dispenser dumps, the boxes are pulled out at their simulators, the checkout record goes into
// the checkout history, the trash-box reset and checkout receipts print, and the checkout history
// prints the record again.
#include "KivMaintenanceWalk.h"

#if defined(KIV_MMI_PEER) && defined(SIMCASH_LIBRARY) && defined(KIV_SIGNING_LIBRARY) && defined(KIV_CASH_ON_SIMULATORS)
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Data/CCheckoutHistoryProcessing.h"

namespace {

using kivwalk::Holds;
using kivwalk::Joined;
using kivwalk::KivMaintenanceWalkTest;
using kivwalk::PageTexts;

// The receipt texts of the checkout's receipts (one part each: a text with its values).
const std::map<std::string, std::string> kCheckoutTexts = {
    {"TitleMaintenanceEnd", "Checkout"},
    {"TitleTrashBoxReset", "Trash box reset"},
    {"TrashBoxResetInitialQty", "Tokens before"},
    {"TrashBoxResetFinalQty", "Tokens after"},
    {"TrashBoxResetItem", "%d"},
    {"OperatorId", "Operator %d"},
    {"TotalCoinReceiveAmount", "Coins received %.1f"},
    {"TotalTokenSaleAmount", "Token sales %.1f"},
};

class KivCheckoutTest : public KivMaintenanceWalkTest {
protected:
    // The sale machine on the cash simulators with saleable tokens, the receipt printer and the
    // agent's checkout rights; the agent's tickets are a fare product.
    void StartCheckoutMachine(sim::ControlClient& peer) {
        m_setup.agent.sessionValue = 1;
        for (const char* right :
             {"1=1,1,300,60", "400=1,1,300,60", "402=1,1,300,60", "465=1,1,300,60", "493=1,1,300,60", "84=1,1,600,600"})
            m_setup.rights.emplace_back(right);
        m_agentList = {testsupport::AgentListEntry(m_setup.agent, kAgentStation)};
        m_moreFareProducts = ",430";
        ASSERT_NO_FATAL_FAILURE(StartTokenSaleOnCashSimulators(peer, [this] {
            InstallSaleableTokens();
            const std::string sounds = ReadInstallFile("Data/Parameters/Parameters.ini");
            testsupport::WriteMaintenanceSettings(m_install, m_setup);
            WriteInstallFile("Data/Parameters/Parameters.ini",
                             ReadInstallFile("Data/Parameters/Parameters.ini") + sounds);
            WriteInstallFile("Data/Parameters/Hardware.ini",
                             ReadInstallFile("Data/Parameters/Hardware.ini") + "Receipt Printer Present=1\n");
            WriteInstallFile("Data/Parameters/ReceiptPrinter.ini",
                             "[COMP_RECEIPTPRINTER]\nDllPath=SimPeripherals.dll\n");
            // The checkout group's registers (group 3, counted from 1 in the rules): the token sales and
            // the coins received.
            WriteInstallFile("Data/Parameters/FinancialCounter.ini",
                             "[AUDIT_REGISTER_RULES]\nAR012=4, s, Token amount, 0\nAR121=4, s, Coins received, 0\n");
            std::string texts;
            for (const auto& [key, text] : kCheckoutTexts) texts += key + "=" + text + "\n";
            WriteInstallFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                             "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\n" + texts + "[Chinese]\n" + texts);
        }));
    }
    // The number of pages the simulated printer printed.
    int Pages() const {
        int n = 0;
        while (fs::exists(m_install / ("Run/sim/ReceiptPrinter-page-" + std::to_string(n + 1) + ".txt"))) ++n;
        return n;
    }
    // The first page from `from` on whose texts hold `text`; 0 when none came.
    int PageWith(int from, const std::string& text) const {
        int found = 0;
        (void)testsupport::WaitFor(
            [&] {
                for (int n = from; n <= Pages(); ++n)
                    if (Holds(PageTexts(m_install, n), text)) {
                        found = n;
                        return true;
                    }
                return false;
            },
            60s);
        return found;
    }
    // The checkout's queued actions, from its trace.
    std::set<int> QueuedActions() const {
        std::set<int> actions;
        static const std::regex kPush(R"(CheckoutQueue - Push - ECheckoutAction: (\d+))");
        const std::string trace = tracetest::ReadTraceText(LogFile("Application.txt"));
        for (auto it = std::sregex_iterator(trace.begin(), trace.end(), kPush); it != std::sregex_iterator(); ++it)
            actions.insert(std::stoi((*it)[1]));
        return actions;
    }

    // The coin module's counts named `what` ("box", "hoppers"), summed.
    int CoinSum(const std::string& what) const {
        const std::string counts = m_coinModule->Control("counts");
        std::smatch match;
        if (!std::regex_search(counts, match, std::regex(what + R"(((?: \d+)+))"))) return -1;
        std::istringstream values(match[1].str());
        int sum = 0;
        for (int value = 0; values >> value;) sum += value;
        return sum;
    }

    testsupport::MaintenanceSetup m_setup;
};

TEST_F(KivCheckoutTest, AfterATokenSaleTheCheckoutDumpsReleasesTheBoxesBooksAndPrintsItsReceipts) {
    sim::ControlClient peer;
    ASSERT_NO_FATAL_FAILURE(StartCheckoutMachine(peer));

    // One token of 20 paid with two coins of 10.
    ASSERT_NO_FATAL_FAILURE(ChooseStationFour(peer, 20));
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(PayloadSeen("\"Paid_Show\":1")) << Payloads();
    ASSERT_EQ(m_coinModule->Control("coin 10"), "ok");
    ASSERT_TRUE(Traced("Application.txt", "In BeginDistribution_End() - new state = STATE_IDLE"))
        << TraceTail("Application.txt");
    ASSERT_TRUE(PayloadSeen(kFirstSelection, 2)) << Payloads();

    ASSERT_NO_FATAL_FAILURE(LogOnByTicket(peer, m_setup.agent));
    ASSERT_TRUE(Traced("Mode.txt", "CMode::OnAutoEvent SESBEG received")) << TraceTail("Mode.txt");
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 1, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 400, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(
        Choose(peer, "1001", 465, "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintCheckoutRecepit", "353"));

    // Key 2: the checkout with the token dispenser.
    const int pagesBefore = Pages();
    const int coinsInHoppers = CoinSum("hoppers");
    ASSERT_GT(coinsInHoppers, 0) << m_coinModule->Control("counts");
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "2", "CheckoutQueue - Push - ECheckoutAction: 0"));
    // The coin dump moves every coin of the change module's stores into the coin box; then the token
    // dispenser dumps.
    EXPECT_TRUE(Traced("Application.txt", "CheckoutQueue - Pop - ECheckoutAction: 2 "))
        << TraceTail("Application.txt") << m_coinModule->Control("counts");
    EXPECT_TRUE(Traced("Application.txt", "CheckoutQueue - Pop - ECheckoutAction: 3 ")) << TraceTail("Application.txt");
    EXPECT_NE(ReadInstallFile("Run/sim-TokenDispenser.calls").find("DumpAll"), std::string::npos);
    // Every box in place was released: the coin box, the bill box, both bill cassettes, the bill
    // trash box and the first coin hopper.
    EXPECT_EQ(QueuedActions(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << TraceTail("Application.txt");
    EXPECT_EQ(CoinSum("hoppers"), 0) << m_coinModule->Control("counts");
    EXPECT_TRUE(Traced("Application.txt", "NbDumped[" + std::to_string(coinsInHoppers) + "]"))
        << TraceTail("Application.txt");

    // The boxes pulled out at their simulators, each ending its step.
    sim::ControlClient dio;
    ASSERT_TRUE(dio.Connect(m_install / "Run/dio.sock", 30000));
    sim::ControlClient recycler;
    ASSERT_TRUE(recycler.Connect(m_install / "Run/bnr.sock", 30000));
    sim::ControlClient cassettes;
    ASSERT_TRUE(cassettes.Connect(m_install / "Run/f56-COM10.sock", 30000));
    // The cash door opened first (physical input 7), as the agent does.
    ASSERT_EQ(dio.Send("input 7 1"), "ok");
    ASSERT_TRUE(Traced("Application.txt", "TreatAllServitudeAll - DOOR_OPEN")) << TraceTail("Application.txt");
    const std::vector<std::pair<std::function<std::string()>, int>> pulls = {
        // The till's sensor (physical input 0).
        {[&] { return dio.Send("input 0 1"); }, CHECKOUT_COIN_BOX_EXTRACTION},
        {[&] { return recycler.Send("box out"); }, CHECKOUT_BANKNOTE_BOX_EXTRACTION},
        {[&] { return cassettes.Send("present 1 0"); }, CHECKOUT_BILL_HOPPER0_EXTRACTION},
        {[&] { return cassettes.Send("present 2 0"); }, CHECKOUT_BILL_HOPPER1_EXTRACTION},
        {[&] { return cassettes.Send("present trash 0"); }, CHECKOUT_BILL_TRASH_BOX_EXTRACTION},
        // The first change hopper is the coin module's store 2; the module reports its state change.
        {[&] {
             const std::string out = m_coinModule->Control("hopper-out 2");
             return out + m_coinModule->Control("state 0");
         },
         CHECKOUT_COIN_HOPPER0_EXTRACTION},
    };
    for (const auto& [pull, action] : pulls) {
        SCOPED_TRACE(action);
        ASSERT_EQ(pull().rfind("ok", 0), 0u);
        EXPECT_TRUE(Traced("Application.txt", "CheckoutQueue - Pop - ECheckoutAction: " + std::to_string(action) + " "))
            << TraceTail("Application.txt");
    }
    // The checkout ends: its result, the trash-box reset and the checkout receipts with the sale's
    // amounts (2.0 paid in coins).
    EXPECT_TRUE(PayloadSeen("<Panel ID=\"354\">")) << TraceTail("Application.txt");
    const int trash = PageWith(pagesBefore + 1, "Trash box reset");
    const int checkout = PageWith(pagesBefore + 1, "Checkout");
    ASSERT_GT(trash, 0) << TraceTail("Application.txt");
    ASSERT_GT(checkout, 0) << TraceTail("Application.txt");
    const std::vector<std::string> reset = PageTexts(m_install, trash);
    for (const char* text : {"Tokens before", "Tokens after", "Operator 5"})
        EXPECT_TRUE(Holds(reset, text)) << text << "\n" << Joined(reset);
    const std::vector<std::string> totals = PageTexts(m_install, checkout);
    for (const char* text : {"Operator 5", "Token sales 2.0", "Coins received 2.0"})
        EXPECT_TRUE(Holds(totals, text)) << text << "\n" << Joined(totals);

    // The checkout history prints the record again: its print key, then row 1.
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginCashTokenMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 402, "BeginReceiptManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "1001", 493, "End of CMaintenanceAutomaton::BeginCheckoutHistory", ""));
    ASSERT_NO_FATAL_FAILURE(
        KeyAndWait(peer, "PRINT", "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn"));
    ASSERT_NO_FATAL_FAILURE(KeyAndWait(peer, "1", "End of CMaintenanceAutomaton::BeginCheckoutHistory"));
    const int reprint = PageWith(checkout + 1, "Checkout");
    ASSERT_GT(reprint, 0) << TraceTail("Application.txt");
    const std::vector<std::string> again = PageTexts(m_install, reprint);
    for (const char* text : {"Operator 5", "Token sales 2.0", "Coins received 2.0"})
        EXPECT_TRUE(Holds(again, text)) << text << "\n" << Joined(again);

    // The door closed; after a checkout the leave ends the intervention at once.
    ASSERT_EQ(dio.Send("input 7 0"), "ok");
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginReceiptManagement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, "BeginOperactionMenuMangement - END"));
    ASSERT_NO_FATAL_FAILURE(Escape(peer, kPeripheralStates, "102"));
    const std::size_t sales = Occurrences("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE");
    ASSERT_NO_FATAL_FAILURE(Choose(peer, "102", 6, "BeginEndOfIntervention - END", ""));
    EXPECT_TRUE(Traced("Application.txt", "In BeginStateSale() - new state = STATE_MAIN_SALE", sales + 1))
        << TraceTail("Application.txt");
    StopKiv();
    unsetenv("KIV_MMI_PORT");

    // The checkout history's record: the agent, the checkout's time and the sale's amounts among the registers.
    EXPECT_TRUE(fs::exists(m_install / "Data/Context/CheckoutHistory.bin"));
    InInstallation([&] {
        std::vector<CheckoutHistoryRecord> records;
        CCheckoutHistoryProcessing().GetAll(records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].m_agentId, m_setup.agent.id);
        EXPECT_GT(records[0].m_checkoutTime, 0u);
        for (const int reg : {12, 121}) {
            std::int64_t amount = 0;
            std::memcpy(&amount, records[0].m_checkout.data() + 8 * reg, sizeof amount);
            EXPECT_EQ(amount, 20) << reg;
        }
    });
}

}  // namespace
#endif
