// The checkout and coin dump in the maintenance automaton: the checkout
// screen's keys and escape, a checkout to its end with its record, times,
// receipts and log files, the checkout history's print through the print
// key-in, the abnormal transactions' escape and the global amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "Data/CHistories.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "MaintenanceTestBench.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "Services/maintenancereceipt/CCheckoutSections.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

constexpr std::int16_t kKeyboard = 534;
constexpr std::int16_t kEscape = 535;
constexpr std::int16_t kPrintKey = 536;
// The six boxes a checkout releases when they are in place: their alarms of a box out.
constexpr std::int16_t kBoxOutAlarms[] = {63, 62, 66, 86, 123, 64};

struct CheckoutAutomaton : maintenancetest::Bench {
    CheckoutAutomaton() {
        // The history files in the installation's context folders.
        (void)CContextFile::SetNormalPath("..\\Data\\Context\\");
        (void)CContextFile::SetBackupPath("D:\\KIV\\Data");
        mode.components[RORORODUZ_COMP] = &cash;
        mode.components[RECEIPT_COMP] = &page;
        EXPECT_EQ(Activate(), AUTOMATON_OK);
    }
    static CKIVEvent Screen(std::int16_t code, const std::string& typed = "") {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(code);
        if (!typed.empty()) {
            EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
        }
        return event;
    }
    static CKIVEvent CashEvent(std::int16_t userType, std::int16_t status) {
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        return event;
    }
    int Forward(const CKIVEvent& event) { return automaton->ForwardEvent(event); }
    void AllBoxesOut() {
        for (std::int16_t alarm : kBoxOutAlarms) alarms.active.insert({RORORODUZ_COMP, alarm});
    }
    testsupport::FakeMaintenanceCash cash;
    testsupport::FakeReceiptPage page;
};

TEST(MaintenanceCheckoutTest, KeyOneRunsACheckoutThatEndsWithTheCoinDumpAndBooksItsRecord) {
    CheckoutAutomaton m;
    m.AllBoxesOut();
    (void)m.counters.Put(53, 321);
    MaintenanceAgentProfile agent;
    agent.agentId = 616;
    m.automaton->SetAgentProfile(agent);
    ASSERT_EQ(m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CHECKOUT);
    EXPECT_EQ(m.mmi.Count("DisplayCheckoutScreen 1 0 0 0 0 0 0 0 0"), 1);
    // Key 3 does nothing.
    EXPECT_EQ(m.Forward(m.Screen(kKeyboard, "3")), AUTOMATON_OK);
    EXPECT_FALSE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.Forward(m.Screen(kKeyboard, "1")), AUTOMATON_OK);
    EXPECT_TRUE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.cash.Count("IsAllowtoDump 5"), 1);
    // The checkout dumps every store at once.
    EXPECT_EQ(m.automaton->CoinDumpState().Current(), 5);
    // Escape and a second key are refused while it runs.
    EXPECT_EQ(m.Forward(m.Screen(kEscape)), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CHECKOUT);
    EXPECT_EQ(m.Forward(m.Screen(kKeyboard, "2")), AUTOMATON_OK);
    EXPECT_FALSE(m.automaton->Checkout().WithTokenDispenser());
    // The move's end closes the checkout.
    (void)m.Forward(m.CashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, 1));
    EXPECT_FALSE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.mmi.Count("DisplayCheckoutResult 3 0 0"), 1);
    EXPECT_EQ(m.proxy.Calls().back(), "ComputeLogFiles 23 0");
    EXPECT_NE(m.counters.Value(1010), 0);
    std::vector<CheckoutHistoryRecord> records;
    m.application.Histories().Checkouts().GetAll(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_transactionNumber[0], 321u);
    EXPECT_EQ(records[0].m_agentId, 616);
    // The trash-box reset and the checkout receipts, the last one's header naming the agent.
    EXPECT_EQ(m.page.Count("PrintPage"), 2);
    EXPECT_EQ(m.automaton->MaintenanceReceiptPrinter()->GetHeader().GetAgentId(), 616);
    // Escape leaves now.
    EXPECT_EQ(m.Forward(m.Screen(kEscape)), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
}

// The agent's timer abandons a running checkout, leaves for the cash and token menu and frees the escape.
TEST(MaintenanceCheckoutTest, TheAgentTimerAbandonsARunningCheckout) {
    CheckoutAutomaton m;
    m.AllBoxesOut();
    ASSERT_EQ(m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT), AUTOMATON_OK);
    (void)m.Forward(m.Screen(kKeyboard, "1"));
    ASSERT_TRUE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.automaton->TreatAllMMIAll(m.Screen(kEscape)), AUTOMATON_OK);
    CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
    expiry.SetUserType(23);
    EXPECT_EQ(m.automaton->TreatAllSelfTimer(expiry), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(m.automaton->GetNextState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    EXPECT_FALSE(m.automaton->Checkout().InProgress());
    ASSERT_EQ(m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->TreatAllMMIAll(m.Screen(kEscape)), AUTOMATON_NEXT_STATE);
    EXPECT_EQ(m.automaton->GetNextState(), STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
}

TEST(MaintenanceCheckoutTest, TheBoxesInPlaceAreReleasedAndStayUnlockedForTheIntervention) {
    CheckoutAutomaton m;
    (void)m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT);
    (void)m.Forward(m.Screen(kKeyboard, "1"));
    for (const int box : {1, 0, 11, 12, 14, 2}) {
        EXPECT_EQ(m.cash.Count("Hopper_AcceptExtraction " + std::to_string(box)), 1) << box;
        EXPECT_EQ(m.automaton->UnlockedBoxes().count(box), 1u) << box;
    }
    EXPECT_EQ(m.automaton->Checkout().Queue().size(), 7u);
    // The coin dump's end leaves the boxes' waits.
    (void)m.Forward(m.CashEvent(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, 1));
    EXPECT_TRUE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.automaton->Checkout().Queue().size(), 6u);
}

TEST(MaintenanceCheckoutTest, ABoxTakenOutEndsItsWaitOnlyWhileTheCheckoutRuns) {
    const auto extracted = [](int box) {
        RororoduzHopperInfo record{};
        record.boxId = box;
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
        (void)event.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, &record, sizeof record);
        return event;
    };
    const auto waits = [](CheckoutAutomaton& m, std::int32_t action) {
        const std::vector<std::int32_t>& queue = m.automaton->Checkout().Queue();
        return std::count(queue.begin(), queue.end(), action);
    };
    const auto stored = [](CheckoutAutomaton& m) {
        std::vector<CheckoutHistoryRecord> records;
        m.application.Histories().Checkouts().GetAll(records);
        return records.size();
    };
    CheckoutAutomaton m;
    const std::size_t before = stored(m);
    (void)m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT);
    (void)m.Forward(m.Screen(kKeyboard, "1"));
    ASSERT_EQ(waits(m, CHECKOUT_COIN_BOX_EXTRACTION), 1);
    (void)m.Forward(extracted(1));
    EXPECT_EQ(waits(m, CHECKOUT_COIN_BOX_EXTRACTION), 0);
    // The progress screen again: the coin dump without error, the boxes as their alarms say.
    EXPECT_EQ(m.mmi.Count("DisplayCheckoutScreen 2 2 0 2 2 2 2 2 2"), 1);
    // The agent timer stops the checkout; its waits stay, and a box taken out now leaves them.
    CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
    expiry.SetUserType(23);
    (void)m.automaton->TreatAllSelfTimer(expiry);
    ASSERT_FALSE(m.automaton->Checkout().InProgress());
    const std::vector<std::int32_t> left = m.automaton->Checkout().Queue();
    ASSERT_EQ(waits(m, CHECKOUT_BANKNOTE_BOX_EXTRACTION), 1);
    (void)m.Forward(extracted(0));
    EXPECT_EQ(m.automaton->Checkout().Queue(), left);
    EXPECT_EQ(stored(m), before);
}

TEST(MaintenanceCheckoutTest, ARefusedMoveEndsTheCheckoutOnTheErrorScreen) {
    CheckoutAutomaton m;
    m.AllBoxesOut();
    m.cash.moveIntoBoxAnswer = 3;
    (void)m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT);
    (void)m.Forward(m.Screen(kKeyboard, "1"));
    EXPECT_FALSE(m.automaton->Checkout().InProgress());
    EXPECT_EQ(m.mmi.Count("DisplayCheckoutResult 2 1 0"), 1);
    // A coin dump not possible now: result 4, nothing queued.
    CheckoutAutomaton refused;
    refused.cash.dumpAllowedAnswer = 3;
    (void)refused.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT);
    (void)refused.Forward(refused.Screen(kKeyboard, "2"));
    EXPECT_EQ(refused.mmi.Count("DisplayCheckoutResult 4 0 0"), 1);
    EXPECT_TRUE(refused.automaton->Checkout().Queue().empty());
    EXPECT_EQ(refused.cash.Count("Hopper_AcceptExtraction 1"), 0);
}

TEST(MaintenanceCheckoutTest, ThePrintKeyOfTheCheckoutHistoryPrintsTheKeyedRow) {
    CheckoutAutomaton m;
    ASSERT_EQ(m.automaton->EnterState(STATE_MAINTENANCE_CHECKOUT_HISTORY), AUTOMATON_OK);
    EXPECT_EQ(m.mmi.Count("DisplayCheckoutHistory"), 1);
    // Escape on the key-in prints nothing.
    EXPECT_EQ(m.Forward(m.Screen(kPrintKey)), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
    EXPECT_EQ(m.mmi.Count("DisplayPrintKeyIn"), 1);
    (void)m.Forward(m.Screen(kEscape));
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CHECKOUT_HISTORY);
    (void)m.Pump();
    EXPECT_EQ(m.page.Count("PrintPage"), 0);
    // Key 3: back in the history, the request posted and printed there.
    (void)m.Forward(m.Screen(kPrintKey));
    (void)m.Forward(m.Screen(kKeyboard, "3"));
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CHECKOUT_HISTORY);
    (void)m.Pump();
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_CHECKOUT_HISTORY);
    EXPECT_EQ(m.page.Count("PrintPage"), 1);
    const auto* printed =
        dynamic_cast<const CCheckoutHistoryAction*>(m.automaton->MaintenanceReceiptPrinter()->GetFirstAction());
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(printed->GetFirstRow(), 3);
    EXPECT_EQ(printed->GetLastRow(), 3);
    // Escape goes back to the receipt menu.
    (void)m.Forward(m.Screen(kEscape));
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_RECEIPT_MANAGER_MENU);
}

TEST(MaintenanceCheckoutTest, EscapeOnTheAbnormalTransactionsReachesTheirMenuInTwoSteps) {
    CheckoutAutomaton m;
    (void)m.automaton->EnterState(STATE_MAINTENANCE_ABNORMAL_TXN);
    EXPECT_EQ(m.Forward(m.Screen(kEscape)), AUTOMATON_OK);
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_ABNORMAL_TXN);
    (void)m.Pump();
    EXPECT_EQ(m.automaton->GetState(), STATE_MAINTENANCE_KIV_TXN_MENU);
}

TEST(MaintenanceCheckoutTest, TheGlobalAmountAddsPositiveRecyclersHopperProductsAndTills) {
    CheckoutAutomaton m;
    const std::pair<int, std::int64_t> values[] = {{607, 3},
                                                   {613, 1},
                                                   {670, 10},  // recycler 1: 3 coins of 10
                                                   {608, 2},
                                                   {614, 2},
                                                   {671, -5},  // recycler 2: a negative face value lowers the total
                                                   {601, 4},
                                                   {604, 3},
                                                   {672, -20},  // hopper 1: a negative product adds nothing
                                                   {602, std::int64_t{3} << 32},
                                                   {605, 1},  // hopper 2: a product beyond 32 bits
                                                   {367, 700},
                                                   {369, -5},
                                                   {1038, 4},
                                                   {1039, 9}};
    for (const auto& [index, value] : values) (void)m.counters.Put(index, value);
    (void)m.automaton->RecalculateGlobalAmount();
    EXPECT_EQ(m.counters.Value(557), 30 - 10 + 700 + (std::int64_t{3} << 32) * 10);
    for (const int index : {369, 1038, 1039}) EXPECT_EQ(m.counters.Value(index), 0) << index;
    (void)m.counters.Put(367, -1);
    (void)m.automaton->RecalculateGlobalAmount();
    EXPECT_EQ(m.counters.Value(367), 0);
}

}  // namespace
