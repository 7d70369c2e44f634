// The sales automaton: its course of a sale, its handlers, entries and screens, with scripted sub-automatons.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeTokenDispenser.h"
#include "tests/support/NullAlarmManager.h"

namespace {

using saletest::TraceRecorder;

// A sub-automaton whose starts and transaction the test sets.
class ScriptedSub : public ISubAutomaton {
public:
    // Returned by every start until a test changes it, while Activate ignores it. AUTOMATON_FAILED
    // makes this sub-automaton refuse its next start, which is how the tests reach the payment
    // error and the refused card write.
    int startResult = AUTOMATON_OK;
    // While this is true, the automaton forwards events to the sub-automaton it is running instead
    // of handling them itself. Nothing in this class changes the flag, so a test has to clear it
    // before it sends an end event.
    bool active = true;
    std::vector<std::string> calls;
    std::vector<CKIVEvent> forwarded;

    int Activate() override {
        calls.push_back("Activate");
        return 0;
    }
    int StartSelection() override { return Started("StartSelection"); }
    int StartReplacement() override { return Started("StartReplacement"); }
    int StartPreSalesSelection() override { return Started("StartPreSalesSelection"); }
    int StartPayment() override { return Started("StartPayment"); }
    int StartDistribution() override { return Started("StartDistribution"); }
    int StartRefund() override { return Started("StartRefund"); }
    int StartPayback() override { return Started("StartPayback"); }
    int StartRefundDeposit() override { return Started("StartRefundDeposit"); }
    int ForwardEvent(const CKIVEvent& event) override {
        // Keeps a copy, so a test can tell an event that was passed on from one the automaton
        // acted on itself.
        forwarded.push_back(event);
        return 0;
    }
    bool IsActiveTransaction() override { return active; }
    int SetNewMode(EMode) override { return 0; }

private:
    int Started(const char* name) {
        // Recorded before the result is returned, so calls.back() shows what was last asked even
        // when the start was refused.
        calls.push_back(name);
        return startResult;
    }
};

// The application as plain fields: flags and time-outs hold what the test sets, posted events are
// stored instead of delivered, and armed timers don't expire by themselves. A test plays the
// missing part by sending a stored event or a Timer event to the automaton.
class FakeApplication : public ISalesApplication {
public:
    std::vector<CKIVEvent> posted;
    std::map<int, std::uint32_t> armed;  // timer id -> delay
    int machineType = 1;
    bool prePrepare = false;
    bool preSalesMode = false;
    bool stopRequested = false;
    bool prepareInProgress = false;
    bool prepared = false;
    bool selectionIncident = false;
    bool testMode = false;
    std::array<bool, 15> unavailable{};
    std::int32_t quantity = 1;
    // Three different values, so the armed delay tells which time-out was used: 4000 for the error
    // screens, 5000 for the transaction end and 6000 for an invalid add-value card.
    std::int32_t errorTimeout = 4000, warningTimeout = 5000, cancelTimeout = 6000;
    std::vector<std::int32_t> counted;

    void Post(const CKIVEvent& event) override { posted.push_back(event); }
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override { armed[id] = delayMs; }
    // Erasing an id that isn't armed does nothing, and arming an id twice keeps the last delay.
    // The map therefore shows which timers run now, not how often they were armed.
    void DisarmTimer(std::uint16_t id) override { armed.erase(id); }
    int GetMachineType() const override { return machineType; }
    bool IsTestMode() const override { return testMode; }
    bool IsPrePrepareToken() const override { return prePrepare; }
    bool IsPreSalesMode() const override { return preSalesMode; }
    void SetPreSalesMode(bool on) override { preSalesMode = on; }
    bool IsPreSalesStopRequested() const override { return stopRequested; }
    void ClearPreSalesStopRequest() override { stopRequested = false; }
    bool IsCardPrepareInProgress() const override { return prepareInProgress; }
    void SetCardPrepareInProgress(bool on) override { prepareInProgress = on; }
    bool IsCardPrepared() const override { return prepared; }
    void SetSelectionIncident(bool on) override { selectionIncident = on; }
    // Valid flags are 0 to 14, the size of the array; the index isn't range-checked.
    bool IsUnavailable(int flag) const override { return unavailable[static_cast<std::size_t>(flag)]; }
    std::int32_t GetSelectionQuantity() const override { return quantity; }
    std::int32_t GetSelectionValue1() const override { return 7; }
    std::int32_t GetSelectionValue2() const override { return 8; }
    std::int32_t GetErrorMsgTimeOut() const override { return errorTimeout; }
    std::int32_t GetWarningMsgTimeOut() const override { return warningTimeout; }
    std::int32_t GetCancelTimeOut() const override { return cancelTimeout; }
    void IncrementTransactionsCount(std::int32_t amount) override { counted.push_back(amount); }
};

// Turns each display call into one string, a short name followed by its numbers. A whole screen,
// its voice and its actions can then be compared as one list, in the order of the calls.
class FakeScreens : public ISalesScreens {
public:
    std::vector<std::string> calls;
    int DisplayInformation(int a, int b, int c, int d) override { return Rec("Information", {a, b, c, d}); }
    int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) override {
        // Puts the code first and then each pair flattened: code 11 with the pairs (1, 4) and (2,
        // 6) becomes "Help 11 1 4 2 6".
        std::vector<int> values{code};
        for (const auto& [k, v] : pairs) {
            values.push_back(k);
            values.push_back(v);
        }
        return Rec("Help", values);
    }
    int DisplayAction(const std::list<int>& actions, bool) override {
        // The flag isn't recorded. An empty list gives plain "Action" without a number, which is
        // how the screen rows expect a screen that offers no action.
        return Rec("Action", std::vector<int>(actions.begin(), actions.end()));
    }
    void PlayVoice(int sequence) override { (void)Rec("Voice", {sequence}); }
    int DisplayTransactionEnd(int p, int s, int u, int q, int n, int c) override {
        return Rec("End", {p, s, u, q, n, c});
    }
    int DisplayTransactionEndKind32(int p, int s, int u, int l, int n, int c) override {
        return Rec("End32", {p, s, u, l, n, c});
    }
    int DisplayTransactionEndKind27(int p, int s, int a, int b, int c) override {
        return Rec("End27", {p, s, a, b, c});
    }
    int DisplayTransactionEndKind28(int p, int s, int a, int b, int c) override {
        return Rec("End28", {p, s, a, b, c});
    }
    int DisplayTicketManagePayment(int a, int b, int c, int d, int e) override {
        return Rec("TicketManagePayment", {a, b, c, d, e});
    }
    int DisplayPreSalesDistribution(int n, int q) override { return Rec("PreSales", {n, q}); }
    int DisplayPreSalesDistributionEnd(int n, int q) override { return Rec("PreSalesEnd", {n, q}); }
    int DisplayPreSalesDistributionError(int n, int q) override { return Rec("PreSalesError", {n, q}); }
    int DisplayAddValueCardMessage(int index) override { return Rec("CardMessage", {index}); }

private:
    int Rec(const std::string& name, const std::vector<int>& values) {
        std::string text = name;
        for (int v : values) text += " " + std::to_string(v);
        calls.push_back(text);
        return 0;
    }
};

class FakeCash : public ISalesCash {
public:
    std::vector<std::string> calls;
    // Result of PrepareRefund; the other two calls return 0 whatever this holds.
    int prepareResult = 0;
    int PrepareRefund(std::int32_t amount) override {
        calls.push_back("PrepareRefund " + std::to_string(amount));
        return prepareResult;
    }
    int StartDIOSignal(std::uint32_t output, bool on) override {
        calls.push_back("StartDIOSignal " + std::to_string(output) + " " + std::to_string(on ? 1 : 0));
        return 0;
    }
    int RefreshHopperInformation() override {
        calls.push_back("RefreshHopperInformation");
        return 0;
    }
};

class FakeServitude : public ISalesServitude {
public:
    int IndicStartSoundSignal(int, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
};

class AlarmState : public testsupport::NullAlarmManager {
public:
    std::int32_t tokenDispenser = 0;
    int GetAlarmState(std::int16_t component, std::int16_t alarm, SAlarmRecord& record) override {
        // Just alarm 16 of ALARM_COMP reads the field above; any other component or number reads
        // 0. The return value is 0 in both cases, so the state has to be taken from the record.
        record.value = component == ALARM_COMP && alarm == 16 ? tokenDispenser : 0;
        return 0;
    }
};

// A token fare product with the price as the first and third of its five prices. The price is that
// of one token: Tokens(3, 150) is a sale of three tokens that are later counted as 150 each.
CFareProduct Tokens(std::uint32_t quantity, std::int32_t price) {
    CFareTicket model(kMediaKindSaleToken, CST_DISPENSER_COMP);
    model.SetProductCode(310);
    model.SetPrices(price, 0, price, 0, 0);
    return CFareProduct(model, quantity);
}

// An automaton event with APPLICATION_COMP as its source, the same id that Make gives the
// automaton as sourceId. The status carries the outcome: on machine type 1 a payment end with 1
// leads on to the distribution, with 0 or 2 back to idle.
CKIVEvent Auto(std::int16_t userType, std::int16_t status = 0) {
    CKIVEvent event(APPLICATION_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// The default type fits the answers of the dispenser, the user interface, the cash component and
// the card reader; timers and alarms pass their own.
CKIVEvent From(EComponentId source, std::int16_t userType, std::int16_t status = 0, EEventType type = RETURN_EVENT) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// An expiry is an event from SELF_COMP that carries the timer's id as its user type. Sending one
// leaves app.armed as it is.
CKIVEvent Timer(std::uint16_t id) { return From(SELF_COMP, static_cast<std::int16_t>(id), 0, TIMER_EVENT); }

// Drives one CSalesAutomaton against the doubles declared below. The usual path is Make, then
// SelectTokens or a card event, then Report for each sub-automaton that finishes. Between the
// steps a test looks at the state, the posted events, the armed timers and the recorded calls.
class SalesAutomatonTest : public ::testing::Test {
protected:
    SalesAutomatonTest() { Make(); }

    // Replaces the automaton and its sub-automatons but leaves the other doubles alone: posted
    // events, screen calls, flags and the transaction stay as the test left them. With filledSlots
    // false no factory is passed, and the automaton runs with its own placeholders.
    void Make(bool filledSlots = true) {
        // The map holds plain pointers to objects that the previous automaton owns, so they are
        // dropped before it is replaced; the factory below enters the new ones.
        subs.clear();
        CSalesAutomaton::Links links;
        links.application = &app;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        links.ticketTrace = &ticketTrace;
        links.sourceId = APPLICATION_COMP;
        // Hands out a copy of the components as they are at the time of the call. A test can
        // therefore set a member to null and see the effect at the next Activate.
        links.resolve = [this] { return components; };
        if (filledSlots) {
            links.subAutomaton = [this](int index) {
                auto sub = std::make_unique<ScriptedSub>();
                // The pointer is noted before ownership passes to the automaton, and it is valid
                // just as long as the automaton keeps the sub-automaton.
                subs[index] = sub.get();
                return sub;
            };
        }
        components.ticketProcessing = &tp;
        components.mmi = &screens;
        // This member and centralProxy are void pointers, so any object can fill them; one double
        // serves both.
        components.frontReader = &tp;
        components.alarmManager = &alarms;
        components.centralProxy = &tp;
        components.servitude = &servitude;
        components.maintenanceCounter = &counters;
        components.cash = &cash;
        components.tokenDispenser = &dispenser;
        components.addValueReader = &addValue;
        sales = std::make_unique<CSalesAutomaton>(links);
        ASSERT_EQ(sales->Activate(), 0);
    }
    // Returns the automaton's own result for the event. Most tests drop it and judge by the state
    // that follows.
    int Send(const CKIVEvent& event) { return sales->ForwardEvent(event); }
    std::vector<int> PostedTypes() const {
        std::vector<int> types;
        for (const CKIVEvent& e : app.posted) types.push_back(e.GetUserType());
        return types;
    }
    // A token sale whose selection runs in the token sale.
    void SelectTokens(std::uint32_t quantity = 1) {
        tx.Reset();
        tx.SetTransactionKind(31);
        tx.AddFareProduct({Tokens(quantity, 150)});
        ASSERT_EQ(sales->StartSelection(), 0);
        // Holds when slot 0 is filled and accepts the start. With the placeholders the same call
        // ends in STATE_SALES_SELECTION_ERROR, so tests that use Make(false) start the selection
        // themselves.
        ASSERT_EQ(sales->GetState(), STATE_SALES_SELECTION_RUN_SUB_AUTO);
    }
    // The sub-automaton's transaction ends and it reports.
    void Report(int index, std::int16_t userType, std::int16_t status = 0) {
        // Cleared while the event is sent, as an event for an active sub-automaton is forwarded to
        // it and moves nothing. It is set again afterwards, so that the slot counts as running
        // once it is started anew. The index must be a slot that Make filled: 0, 1, 4 or 7, since
        // the map gives a null pointer for others.
        subs[index]->active = false;
        (void)Send(Auto(userType, status));
        subs[index]->active = true;
    }
    void PayTokens(std::uint32_t quantity = 1) {
        // Slot 0 ends its selection and slot 1 its payment, both with status 1. The last state
        // isn't checked here because it depends on the preparation: by default the distribution
        // starts at once, while a pending preparation makes the sale wait.
        SelectTokens(quantity);
        Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
        ASSERT_EQ(sales->GetState(), STATE_SALES_PAYMENT);
        Report(1, AUTOMATON_EVT_USERTYPE_PAY_END, 1);
    }

    FakeApplication app;
    saletest::SaleMode mode;
    CTransactionInfo tx{nullptr};
    EventHoldQueue hold;
    TraceRecorder trace;
    TraceRecorder ticketTrace;
    testsupport::FakeTicketProcessing tp;
    FakeScreens screens;
    AlarmState alarms;
    FakeServitude servitude;
    saletest::FakeCounters counters;
    FakeCash cash;
    testsupport::FakeTokenDispenser dispenser;
    testsupport::FakeApplicationAddValue addValue;
    SalesComponents components;
    std::map<int, ScriptedSub*> subs;
    // Declared last and therefore destroyed first, while the doubles that its links point to still
    // exist.
    std::unique_ptr<CSalesAutomaton> sales;
};

TEST_F(SalesAutomatonTest, IsIdleWithItsFourSubAutomatonsAndRefusesAPayment) {
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_FALSE(sales->IsActiveTransaction());
    EXPECT_EQ(sales->StartPayment(), AUTOMATON_FAILED);
    // Of the slots 0 to 7 the factory fills four: 0 for the token sale, 1 for the payment
    // dispatcher, 4 for the add-value sale and 7 for its cash payment. The others must stay null.
    for (int index = 0; index < 8; ++index) {
        const bool filled = index == 0 || index == 1 || index == 4 || index == 7;
        EXPECT_EQ(sales->SubAutomaton(index) != nullptr, filled) << index;
    }
    EXPECT_EQ(subs[0]->calls, (std::vector<std::string>{"Activate"}));
}

TEST_F(SalesAutomatonTest, ActivateStopsAtTheFirstMissingRequiredComponent) {
    // Both members have the type void*, so one array of member pointers covers them. Each round
    // sets one to null and then puts the whole set back, so that just one component is missing at
    // a time.
    void* SalesComponents::*opaque[] = {&SalesComponents::frontReader, &SalesComponents::centralProxy};
    for (auto member : opaque) {
        SalesComponents saved = components;
        components.*member = nullptr;
        EXPECT_EQ(sales->Activate(), AUTOMATON_FAILED);
        components = saved;
    }
    components.cash = nullptr;
    // Make has already activated slot 0. Without the clear, the check for an empty list below
    // couldn't show that Activate gave up before it reached the sub-automatons.
    subs[0]->calls.clear();
    EXPECT_EQ(sales->Activate(), AUTOMATON_FAILED);
    EXPECT_TRUE(trace.Has(1, "Activate() - RORORODUZ_COMP Not Present"));
    EXPECT_TRUE(subs[0]->calls.empty());
    components.cash = &cash;
    // The dispenser is optional: its absence is traced at the same level as that of the cash
    // component, yet Activate goes on and returns 0.
    components.tokenDispenser = nullptr;
    EXPECT_EQ(sales->Activate(), 0);
    EXPECT_TRUE(trace.Has(1, "Activate() - CST_DISPENSER_COMP Not Present"));
}

TEST_F(SalesAutomatonTest, WithThePlaceholdersASelectionShowsTheErrorScreenAndTimerThreeCancels) {
    Make(false);
    tx.Reset();
    tx.SetTransactionKind(31);
    // The start returns 0 although the selection can't run; the failure shows in the state, the
    // incident flag and the screen, so a caller can't rely on the result alone.
    EXPECT_EQ(sales->StartSelection(), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_SELECTION_ERROR);
    EXPECT_TRUE(app.selectionIncident);
    EXPECT_EQ(screens.calls,
              (std::vector<std::string>{"Information 0 0 0 39", "Voice 24", "Help 11 1 4 2 6", "Action 4"}));
    EXPECT_EQ(app.armed.at(SALES_TIMER_STATE), 4000u);
    // Puts a coin insertion on hold. The cancel has to end the holding and drop the stored event,
    // or a coin event from this sale could turn up in the next one.
    hold.SetHolding(1);
    hold.Observe(From(RORORODUZ_COMP, RORORODUZ_EVT_USERTYPE_COIN_INSERTION));
    EXPECT_EQ(Send(Timer(SALES_TIMER_STATE)), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_FALSE(sales->IsActiveTransaction());
    EXPECT_EQ(PostedTypes(), (std::vector<int>{AUTOMATON_EVT_USERTYPE_CANCEL}));
    // The return to idle stops the card polling and ejects the card even though this was a token
    // sale.
    EXPECT_EQ(addValue.Calls(), (std::vector<std::string>{"StopPollingAddValue", "EjectAddValueCard"}));
    EXPECT_FALSE(hold.IsHolding());
    CKIVEvent held;
    EXPECT_FALSE(hold.TakeNext(held));
    // The test sent the expiry without touching the map, so the entry can only be gone because the
    // automaton disarmed the timer.
    EXPECT_FALSE(app.armed.count(SALES_TIMER_STATE));
}

TEST_F(SalesAutomatonTest, ATokenSaleRunsToTheTransactionEndAndCountsEachTokenAtItsOwnPrice) {
    PayTokens(3);
    // State 6 goes to 7 without a preparation, prepares the change, and state 8 starts the first token.
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE);
    // The test books no payment in the transaction, so the change to prepare is 0. The request is
    // made all the same, and it is the first call the cash component gets.
    EXPECT_EQ(cash.calls.front(), "PrepareRefund 0");
    EXPECT_EQ(subs[0]->calls.back(), "StartDistribution");
    // Each report ends one token. After the third the count is 3 and the application has been
    // given 150 three times, not 450 once.
    for (int token = 0; token < 3; ++token) Report(0, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 1);
    EXPECT_EQ(sales->GetDispensedCount(), 3);
    EXPECT_EQ(app.counted, (std::vector<std::int32_t>{150, 150, 150}));
    // No ticket left: state 9 sends itself the distribution end.
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE_END);
    EXPECT_TRUE(sales->IsSaleSucceeded());
    ASSERT_EQ(PostedTypes().back(), AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END);
    // The application double stores events without delivering them, so the test hands the
    // automaton its own event back. Until then the sale stays in STATE_SALES_DISTRIBUTE_END.
    EXPECT_EQ(Send(app.posted.back()), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_REFUND);
    Report(1, AUTOMATON_EVT_USERTYPE_REFUND_END, 1);
    EXPECT_EQ(sales->GetState(), STATE_SALES_TRANSACTION_END);
    // The end screen stays for the warning time-out of 5000, not for the error time-out of 4000.
    EXPECT_EQ(app.armed.at(SALES_TIMER_STATE), 5000u);
    (void)Send(Timer(SALES_TIMER_STATE));
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_EQ(PostedTypes().back(), AUTOMATON_EVT_USERTYPE_CANCEL);
}

TEST_F(SalesAutomatonTest, AFailedTokenLeadsThroughTheRefundToTheCancel) {
    PayTokens(2);
    // Status 0 on the first of two tokens ends the distribution at once; the second token isn't
    // tried.
    Report(0, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE_END);
    EXPECT_FALSE(sales->IsSaleSucceeded());
    (void)Send(app.posted.back());
    Report(1, AUTOMATON_EVT_USERTYPE_REFUND_END, 1);
    // The refund ends with the same status 1 as in a successful sale, but as IsSaleSucceeded is
    // false the automaton passes over the transaction-end state and goes straight to idle.
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_EQ(PostedTypes().back(), AUTOMATON_EVT_USERTYPE_CANCEL);
}

// One payment end: the machine type and transaction kind it meets, its status, and the state the
// automaton must be in afterwards.
struct PayEndRow {
    int machine;
    int kind;
    std::int16_t status;
    int expected;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a failing
// row instead of printing the bytes of the struct. It has to stay in the namespace of PayEndRow
// for that.
void PrintTo(const PayEndRow& row, std::ostream* out) {
    *out << "machine " << row.machine << " kind " << row.kind << " status " << row.status;
}

class PayEndTest : public SalesAutomatonTest, public ::testing::WithParamInterface<PayEndRow> {};

TEST_P(PayEndTest, ThePaymentEndLeadsByStatusMachineAndKind) {
    const PayEndRow row = GetParam();
    app.machineType = row.machine;
    SelectTokens();
    Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    // Changed only after the selection, so that every row reaches the payment by the same token
    // road and the kind has its effect on the payment end alone.
    tx.SetTransactionKind(row.kind);
    // With the dispatcher still active the payment end would be forwarded to it, and the sale
    // would stay in the payment state.
    subs[1]->active = false;
    subs[0]->startResult = AUTOMATON_OK;
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_PAY_END, row.status));
    if (row.expected == STATE_SALES_DISTRIBUTE)
        EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE);
    else
        EXPECT_EQ(sales->GetState(), row.expected);
}

// On machine type 1, kind 31 goes idle with status 0 and with status 2, and status 1 leads to the
// distribution. Kind 33 with status 1 waits for a card instead, and kind 27 on machine type 2
// reaches the end of the encoding. Machine type 3 has no way on for kind 31, so the sale stays in
// STATE_SALES_PAYMENT.
INSTANTIATE_TEST_SUITE_P(Rows, PayEndTest,
                         ::testing::Values(PayEndRow{1, 31, 0, STATE_SALES_IDLE}, PayEndRow{1, 31, 2, STATE_SALES_IDLE},
                                           PayEndRow{1, 31, 1, STATE_SALES_DISTRIBUTE},
                                           PayEndRow{1, 33, 1, STATE_SALES_ADDVALUE_WAIT_FOR_CSCCARD},
                                           PayEndRow{2, 27, 1, STATE_SALES_ENCODE_END},
                                           PayEndRow{3, 31, 1, STATE_SALES_PAYMENT}));

// The rows of the finished sub-automatons' end events after the payment: the refund's end by status
// and the sale's success, and the add-value rows (payment end, card write, refund, payback).
enum class Road {
    // The single token was dispensed and the refund runs in slot 1.
    RefundAfterTokens,
    // Also stops in the refund, but after a token that ended with status 0, so the sale doesn't
    // count as succeeded.
    RefundAfterAFailedToken,
    // Stops before the payment end, with 100 paid for a price of 100.
    AddValuePayment,
    // The same point with 110 paid for 100, which leaves 10 to pay back.
    AddValueOverpaid,
    // Paid, with slot 4 asked to write the card; the status of the row's event decides what
    // follows.
    CardWrite,
    // The card write ended with status 1.
    AddValueRefund,
    // The card write ended with status 0, so the money goes back.
    AddValuePayback
};

// One row first takes its road and then sends a single event of this user type and status.
struct EndRow {
    Road road;
    std::int16_t userType;
    std::int16_t status;
    int expected;         // the state the sale settles in
    const char* started;  // what the payment sub-automaton `sub` was last asked, or nullptr
    // The slot whose last call is compared with started. It matters just for rows that name a
    // start; the overpaid row sets the payment dispatcher, because its payback runs there.
    int sub = CSalesAutomaton::kAddValueCashPayment;
};

void PrintTo(const EndRow& row, std::ostream* out) {
    *out << "road " << static_cast<int>(row.road) << " event " << row.userType << "/" << row.status;
}

class EndRowTest : public SalesAutomatonTest, public ::testing::WithParamInterface<EndRow> {
protected:
    // Brings a new sale to the point where the row's event is due, checking the state at each
    // stage. The two token roads return from the switch; the others share one add-value course and
    // leave it at the stage they are named for.
    void Take(Road road) {
        switch (road) {
            case Road::RefundAfterTokens:
            case Road::RefundAfterAFailedToken:
                PayTokens(1);
                // The status of the one token is the whole difference between these two roads: 1
                // makes the sale succeed, 0 makes it fail, and both still pass through the refund.
                Report(0, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, road == Road::RefundAfterTokens ? 1 : 0);
                ASSERT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE_END);
                (void)Send(app.posted.back());
                ASSERT_EQ(sales->GetState(), STATE_SALES_REFUND);
                return;
            default:
                break;
        }
        // A zeroed record is enough to start an add-value sale, provided it is whole: data item 0
        // must have the full size of AddValueCardRecord.
        AddValueCardRecord record{};
        CKIVEvent card = From(ADDVALUE_CSC_COMP, 0);
        card.AddData(0, &record, sizeof record);
        (void)Send(card);
        Report(4, AUTOMATON_EVT_USERTYPE_SELECTION_END, 1);
        ASSERT_EQ(sales->GetState(), STATE_ADDVALUE_PAYMENT);
        tx.SetPaymentPrice(100);
        tx.SetPaidAmount(road == Road::AddValueOverpaid ? 110 : 100);
        // These two roads stop here because the payment end is the very event that their rows send
        // or replace.
        if (road == Road::AddValuePayment || road == Road::AddValueOverpaid) return;
        Report(7, AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END, 1);
        ASSERT_EQ(sales->GetState(), STATE_SALES_ADDVALUE_DISTRIBUTION);
        if (road == Road::CardWrite) return;
        // Status 1 means the card was written, and the refund follows; status 0 leads to the
        // payback. The check below relies on this split.
        Report(4, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, road == Road::AddValueRefund ? 1 : 0);
        ASSERT_EQ(sales->GetState(), road == Road::AddValueRefund ? STATE_ADDVALUE_REFUND : STATE_ADDVALUE_PAYBACK);
    }
};

TEST_P(EndRowTest, TheFinishedSubAutomatonsEndLeadsOn) {
    const EndRow& row = GetParam();
    // A failed assertion inside Take leaves just that function. This wrapper stops the test as
    // well, so the row's event isn't sent from a wrong state.
    ASSERT_NO_FATAL_FAILURE(Take(row.road));
    // The road itself may already have posted events; the count lets the check below require a new
    // one.
    const std::size_t posted = app.posted.size();
    // The event must reach the automaton itself whichever of these slots runs on this road, and an
    // active one would take it instead.
    subs[1]->active = subs[4]->active = subs[7]->active = false;
    (void)Send(Auto(row.userType, row.status));
    EXPECT_EQ(sales->GetState(), row.expected);
    if (row.expected == STATE_SALES_IDLE) {
        ASSERT_GT(app.posted.size(), posted);
        EXPECT_EQ(app.posted.back().GetUserType(), AUTOMATON_EVT_USERTYPE_CANCEL);
    }
    // A null pointer means that the row says nothing about which start was made last.
    if (row.started != nullptr) {
        EXPECT_EQ(subs[row.sub]->calls.back(), row.started);
    }
}

// After dispensed tokens, a refund end with status 1 or 0 shows the transaction end, while 2 goes
// idle; after a failed token even status 1 goes idle. An end event that doesn't belong to the
// state leaves it alone, such as a payback end during the token refund. With 110 paid for 100, the
// add-value payment end starts the payback in slot 1. In the add-value payment a refund end moves
// the sale with status 2 but not with 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, EndRowTest,
    ::testing::Values(
        EndRow{Road::RefundAfterTokens, AUTOMATON_EVT_USERTYPE_REFUND_END, 1, STATE_SALES_TRANSACTION_END, nullptr},
        EndRow{Road::RefundAfterTokens, AUTOMATON_EVT_USERTYPE_REFUND_END, 0, STATE_SALES_TRANSACTION_END, nullptr},
        EndRow{Road::RefundAfterTokens, AUTOMATON_EVT_USERTYPE_REFUND_END, 2, STATE_SALES_IDLE, nullptr},
        EndRow{Road::RefundAfterAFailedToken, AUTOMATON_EVT_USERTYPE_REFUND_END, 1, STATE_SALES_IDLE, nullptr},
        EndRow{Road::RefundAfterTokens, AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1, STATE_SALES_REFUND, nullptr},
        EndRow{Road::AddValueOverpaid, AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END, 1, STATE_SALES_PAYBACK, "StartPayback",
               CSalesAutomaton::kPaymentDispatcher},
        EndRow{Road::AddValuePayment, AUTOMATON_EVT_USERTYPE_REFUND_END, 2, STATE_SALES_IDLE, nullptr},
        EndRow{Road::AddValuePayment, AUTOMATON_EVT_USERTYPE_REFUND_END, 1, STATE_ADDVALUE_PAYMENT, nullptr},
        EndRow{Road::AddValuePayment, AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1, STATE_SALES_IDLE, nullptr},
        EndRow{Road::CardWrite, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 1, STATE_ADDVALUE_REFUND, "StartRefund"},
        EndRow{Road::CardWrite, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 0, STATE_ADDVALUE_PAYBACK, "StartPayback"},
        EndRow{Road::AddValueRefund, AUTOMATON_EVT_USERTYPE_REFUND_END, 1, STATE_ADDVALUE_TRANSACTION_END, nullptr},
        EndRow{Road::AddValueRefund, AUTOMATON_EVT_USERTYPE_REFUND_END, 2, STATE_SALES_IDLE, nullptr},
        EndRow{Road::AddValuePayback, AUTOMATON_EVT_USERTYPE_PAYBACK_END, 1, STATE_SALES_IDLE, nullptr},
        EndRow{Road::AddValuePayback, AUTOMATON_EVT_USERTYPE_REFUND_END, 2, STATE_SALES_IDLE, nullptr}));

TEST_F(SalesAutomatonTest, AnEventForAnActiveSubAutomatonIsForwardedAndMovesNothing) {
    // Slot 0 is active from the start, so the cancel that follows ends up in its forwarded list
    // and the sale goes on.
    SelectTokens();
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_CANCEL));
    EXPECT_EQ(sales->GetState(), STATE_SALES_SELECTION_RUN_SUB_AUTO);
    ASSERT_EQ(subs[0]->forwarded.size(), 1u);
    Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    // An add-value card during the payment goes to the payment dispatcher.
    (void)Send(From(ADDVALUE_CSC_COMP, 0));
    EXPECT_EQ(sales->GetState(), STATE_SALES_PAYMENT);
    EXPECT_EQ(subs[1]->forwarded.size(), 1u);
    // The dispatcher is inactive during this event, so the automaton now acts on it: the abort
    // ends the sale and is passed to the application as an abort, not turned into a cancel.
    Report(1, AUTOMATON_EVT_USERTYPE_ABORT);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_EQ(PostedTypes().back(), AUTOMATON_EVT_USERTYPE_ABORT);
}

TEST_F(SalesAutomatonTest, CancelIsTakenOncePerSaleAndIgnoredWhileWaitingForTheToken) {
    app.prePrepare = true;
    SelectTokens();
    // The token is prepared as soon as the selection starts, well before anything is paid.
    EXPECT_EQ(dispenser.calls, (std::vector<std::string>{"PrepareCard 3"}));
    Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    Report(1, AUTOMATON_EVT_USERTYPE_PAY_END, 1);
    // The payment is complete but the prepared token isn't reported yet, so the sale waits instead
    // of starting the distribution.
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
    (void)Send(From(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL));
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
    // The prepared token: on to the distribution.
    app.prepareInProgress = false;
    // Both flags are set before the dispenser's event is sent, because the automaton can ask the
    // application for them while it handles that event.
    app.prepared = true;
    (void)Send(From(CST_DISPENSER_COMP, 23));
    EXPECT_EQ(sales->GetState(), STATE_SALES_DISTRIBUTE);
    // The answered preparation must leave the queue, or it would still stand there for the next
    // sale.
    EXPECT_TRUE(sales->PrepareCardQueue().empty());
}

TEST_F(SalesAutomatonTest, ASecondCancelInOneSaleIsIgnored) {
    // With the placeholders the selection fails at once and stays on the error screen, where the
    // automaton handles the user's action itself.
    Make(false);
    tx.SetTransactionKind(31);
    (void)sales->StartSelection();
    (void)Send(From(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_RETURN));
    // The return action ends the sale just as the cancel action does.
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    // The cancel entry cleared the flag: the next sale takes its cancel.
    (void)sales->StartSelection();
    (void)Send(From(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL));
    // The list isn't cleared between the sales, so the two entries are one for each sale; a cancel
    // flag left over from the first would suppress the second.
    EXPECT_EQ(PostedTypes(), (std::vector<int>{8, 8}));
}

TEST_F(SalesAutomatonTest, TimerTwelveCancelsOnlyTheErrorStates) {
    SelectTokens();
    Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    subs[1]->startResult = AUTOMATON_FAILED;
    Make();
    // Make has built new sub-automatons that accept every start, so the refusal has to be set on
    // the new slot 1.
    subs[1]->startResult = AUTOMATON_FAILED;
    SelectTokens();
    Report(0, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END, 1);
    // The selection end is accepted, but slot 1 refuses StartPayment, and that takes the sale to
    // the payment error.
    EXPECT_EQ(sales->GetState(), STATE_SALES_PAYMENT_ERROR);
    EXPECT_EQ(screens.calls.back(), "Action 4");
    // The error screen runs on its own timer rather than on SALES_TIMER_STATE, with the error
    // time-out of 4000.
    EXPECT_EQ(app.armed.at(SALES_TIMER_ERROR_SCREEN), 4000u);
    (void)Send(Timer(SALES_TIMER_ERROR_SCREEN));
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    // Elsewhere timer 12 runs the entry of the state again.
    Make();
    SelectTokens();
    subs[0]->active = true;
    (void)Send(Timer(SALES_TIMER_ERROR_SCREEN));
    EXPECT_EQ(sales->GetState(), STATE_SALES_SELECTION_RUN_SUB_AUTO);
}

TEST_F(SalesAutomatonTest, AForcedModeAbortsAndAnOutOfServiceModeDoesNothing) {
    SelectTokens();
    // The mode change is accepted with 0 but the running sale continues.
    EXPECT_EQ(sales->SetNewMode(OUT_OF_SERVICE), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_SELECTION_RUN_SUB_AUTO);
    tx.SetTransactionKind(31);
    app.prePrepare = true;
    EXPECT_EQ(sales->SetNewMode(OUT_OF_ORDER_FORCED), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    // Exactly one event is posted: the abort, with no cancel before or after it. The earlier
    // change to OUT_OF_SERVICE left nothing behind either.
    EXPECT_EQ(PostedTypes(), (std::vector<int>{AUTOMATON_EVT_USERTYPE_ABORT}));
}

TEST_F(SalesAutomatonTest, AReplacementWithoutItsSubAutomatonEnds) {
    tx.SetTransactionKind(27);
    // The start returns 0 although nothing can run the replacement; the application learns of the
    // end from the posted cancel.
    EXPECT_EQ(sales->StartReplacement(), 0);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_EQ(PostedTypes(), (std::vector<int>{AUTOMATON_EVT_USERTYPE_CANCEL}));
}

TEST_F(SalesAutomatonTest, PrepareCardQueue) {
    app.prePrepare = true;
    app.prepareInProgress = true;
    SelectTokens();
    // Already in progress: nothing sent, the type waits at the front.
    EXPECT_TRUE(dispenser.calls.empty());
    EXPECT_EQ(sales->PrepareCardQueue().size(), 1u);
    (void)Send(Timer(SALES_TIMER_STATE));  // forwarded to the token sale
    // With slot 0 inactive the automaton handles the cancel itself and ends the sale. The queue
    // entry outlives that sale, since the dispenser is still at work on it.
    subs[0]->active = false;
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_CANCEL));
    EXPECT_EQ(sales->PrepareCardQueue().size(), 1u) << "a preparation still runs";
    // The dispenser answered but the queue was not treated yet: the second sale's equal type is dropped.
    app.prepareInProgress = false;
    subs[0]->active = true;
    SelectTokens();
    EXPECT_EQ(sales->PrepareCardQueue().size(), 1u);
    EXPECT_TRUE(dispenser.calls.empty());
    // Treating the queue takes out its single entry and returns 0. A second call finds the queue
    // empty and reports AUTOMATON_FAILED, a result that the pre-sales wait depends on.
    EXPECT_EQ(sales->TreatPrepareCard(), 0);
    EXPECT_TRUE(sales->PrepareCardQueue().empty());
    EXPECT_EQ(sales->TreatPrepareCard(), AUTOMATON_FAILED);
}

TEST_F(SalesAutomatonTest, AnAddValueCardTakesTheAddValueRoad) {
    // A record that is not whole is not used.
    const std::vector<std::uint8_t> part(sizeof(AddValueCardRecord) - 1, 0);
    CKIVEvent partial = From(ADDVALUE_CSC_COMP, 0);
    // One byte short of a full record, which must neither start a sale nor set the transaction
    // kind.
    partial.AddData(0, part.data(), part.size());
    (void)Send(partial);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_NE(tx.GetTransactionKind(), 33);

    AddValueCardRecord record{};
    CKIVEvent card = From(ADDVALUE_CSC_COMP, 0);
    card.AddData(0, &record, sizeof record);
    (void)Send(card);
    EXPECT_EQ(sales->GetState(), STATE_SALES_SELECTION_RUN_SUB_AUTO);
    // The card itself turns the transaction into kind 33; the test never sets it.
    EXPECT_EQ(tx.GetTransactionKind(), 33);
    Report(4, AUTOMATON_EVT_USERTYPE_SELECTION_END, 1);
    EXPECT_EQ(sales->GetState(), STATE_ADDVALUE_PAYMENT);
    // The card write refused: the money is paid back.
    subs[4]->startResult = AUTOMATON_FAILED;
    // The payment succeeds, but slot 4 refuses StartDistribution. That has the same effect as a
    // card write that ends with status 0: slot 7 is asked to pay back.
    Report(7, AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END, 1);
    EXPECT_EQ(sales->GetState(), STATE_ADDVALUE_PAYBACK);
    EXPECT_EQ(subs[7]->calls.back(), "StartPayback");
    // A payback that became a claim ends with the refund's end.
    Report(7, AUTOMATON_EVT_USERTYPE_REFUND_END, 2);
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
}

TEST_F(SalesAutomatonTest, AnInvalidAddValueCardShowsItsMessageForTheCancelTimeOut) {
    // Each pair is the code in the event and the message expected on the screen: code 4 must
    // record "CardMessage 10". Every round ends in idle, so the next one starts from the same
    // state.
    const std::pair<std::int32_t, int> rows[] = {{4, 10}, {3, 9}, {7, 8}};
    for (const auto& [code, message] : rows) {
        CKIVEvent invalid = From(ADDVALUE_CSC_COMP, 1);
        // Status 1 marks the card as invalid, and the reason travels as the long in data item 1.
        invalid.AddLong(1, code);
        (void)Send(invalid);
        EXPECT_EQ(sales->GetState(), STATE_ADDVALUE_CARD_ERROR);
        EXPECT_EQ(screens.calls.back(), "CardMessage " + std::to_string(message));
        // This message uses the cancel time-out of 6000, unlike the selection error with its 4000.
        EXPECT_EQ(app.armed.at(SALES_TIMER_STATE), 6000u);
        (void)Send(Timer(SALES_TIMER_STATE));
        EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    }
}

TEST_F(SalesAutomatonTest, PreSalesTurnsTheBoxAfterEveryTenthTokenAndEndsWithTimerFifteen) {
    tx.Reset();
    tx.SetTransactionKind(31);
    tx.AddFareProduct({Tokens(12, 100)});
    // Has to agree with the twelve tokens in the transaction, as the application's quantity is the
    // total shown on the pre-sales screens.
    app.quantity = 12;
    app.preSalesMode = true;
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR));
    // The pre-sales selection runs in slot 0 while the automaton itself still reports idle; the
    // state changes when the selection ends.
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_EQ(subs[0]->calls.back(), "StartPreSalesSelection");
    app.prepared = true;
    app.prepareInProgress = false;
    subs[0]->active = false;
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_PRESALES_END, 1));
    EXPECT_EQ(sales->GetState(), STATE_PRESALES_DISTRIBUTION);
    for (int token = 1; token <= 12; ++token) {
        Report(0, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 1);
        // Tokens 1 to 9 follow each other directly. The tenth stops the run until the dispenser
        // answers that the box has turned, and only then can token 11 be reported.
        if (token == 10) {
            EXPECT_EQ(sales->GetState(), STATE_PRESALES_TURN_TOKEN_BOX);
            (void)Send(From(CST_DISPENSER_COMP, 38, 1));
        }
    }
    // Nothing left at 12: one more turn, then the end.
    EXPECT_EQ(sales->GetState(), STATE_PRESALES_TURN_TOKEN_BOX);
    (void)Send(From(CST_DISPENSER_COMP, 38, 1));
    // Twelve dispensed out of twelve; the screen is shown after the dispenser's answer to the last
    // turn.
    EXPECT_EQ(screens.calls.back(), "PreSalesEnd 12 12");
    // The result screen has a timer of its own with the error time-out. The pre-sales mode ends
    // and the application is told when this timer expires, not when the last token is out.
    EXPECT_EQ(app.armed.at(SALES_TIMER_PRESALES_END), 4000u);
    (void)Send(Timer(SALES_TIMER_PRESALES_END));
    EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
    EXPECT_FALSE(app.preSalesMode);
    EXPECT_EQ(PostedTypes().back(), AUTOMATON_EVT_USERTYPE_PRESALES_DISTRIBUTION_END);
}

TEST_F(SalesAutomatonTest, AFailedPreparationInPreSalesEndsInThePreSalesError) {
    tx.Reset();
    tx.SetTransactionKind(31);
    tx.AddFareProduct({Tokens(2, 100)});
    // Makes the automaton wait for a token even though it has queued no preparation of its own.
    app.prepareInProgress = true;
    (void)Send(Auto(AUTOMATON_EVT_USERTYPE_PRESALES_END, 1));
    EXPECT_EQ(sales->GetState(), STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD);
    app.prepareInProgress = false;  // and an empty queue: the treatment fails
    (void)Send(From(CST_DISPENSER_COMP, 23));
    // No token was dispensed. The total is the 1 from the application's default quantity, not the
    // 2 tokens in the transaction.
    EXPECT_EQ(screens.calls.back(), "PreSalesError 0 1");
    // Pre-sales take no payment, so a failure must not prepare a refund.
    EXPECT_TRUE(cash.calls.empty());
}

// One screen number, the transaction kind and change it is shown with, and the complete list of
// calls expected, in order.
struct ScreenRow {
    int screen;
    int kind;
    std::int32_t change;
    std::vector<std::string> calls;
};

void PrintTo(const ScreenRow& row, std::ostream* out) {
    *out << "screen " << row.screen << " kind " << row.kind << " change " << row.change;
}

class ScreenTest : public SalesAutomatonTest, public ::testing::WithParamInterface<ScreenRow> {};

TEST_P(ScreenTest, ShowsItsContent) {
    const ScreenRow& row = GetParam();
    // Fixed figures of 300 paid for two tokens at 150; just the kind and the change differ from
    // row to row.
    tx.SetTransactionKind(row.kind);
    tx.SetPaidAmount(300);
    tx.SetChangeAmount(row.change);
    tx.SetUnitPrice(150);
    tx.SetQuantity(2);
    // Drops whatever was shown before, so the whole list can be compared and a surplus call fails
    // the row too.
    screens.calls.clear();
    (void)sales->DisplayScreen(row.screen);
    EXPECT_EQ(screens.calls, row.calls);
}

// The end screen lists paid sum, change, unit price and quantity: a change of 50 gives "End 300 50
// 150 2 0 0", and also another voice and help text than no change. Kind 32 uses its own display,
// with 0 in the place of the quantity. Screen 9 repeats the paid 300 as its second figure although
// the change is 0. Screens 1, 6 and 8 show nothing.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenTest,
    ::testing::Values(ScreenRow{0, 33, 0, {"Voice 24", "Help 11 1 3 2 6", "Action 4"}}, ScreenRow{1, 31, 0, {}},
                      ScreenRow{6, 31, 0, {}}, ScreenRow{8, 31, 0, {}},
                      ScreenRow{2, 31, 0, {"Information 47 0 0 0", "Help 11 1 4 2 6", "Action 4"}},
                      ScreenRow{3, 31, 0, {"Information 25 0 0 0", "Help 11 1 4 2 8"}},
                      ScreenRow{4, 31, 0, {"Information 34 0 0 0"}},
                      ScreenRow{5, 31, 0, {"End 300 0 150 2 0 0", "Voice 9", "Help 11 1 4 2 7", "Action 4"}},
                      ScreenRow{5, 31, 50, {"End 300 50 150 2 0 0", "Voice 10", "Help 11 1 4 2 5", "Action 4"}},
                      ScreenRow{5, 32, 0, {"End32 300 0 150 0 0 0", "Voice 9", "Help 11 1 3 2 7", "Action"}},
                      ScreenRow{7, 34, 20, {"TicketManagePayment 20 0 0 0 0", "Help 11 1 3 2 20", "Action 4"}},
                      ScreenRow{9, 31, 0, {"End 300 300 150 2 0 64", "Action"}}));

TEST_F(SalesAutomatonTest, OnAnUnknownMachineTypeTheEndScreenTracesAndShowsTheRest) {
    // Types 1 and 2 are the ones the payment rows lead on from; type 3 has no end display here,
    // but the help and action part still has to appear.
    app.machineType = 3;
    tx.SetTransactionKind(31);
    (void)sales->DisplayScreen(5);
    EXPECT_TRUE(trace.Has(1, "DisplayScreenSelection : No machine Type"));
    EXPECT_EQ(screens.calls.back(), "Action 4");
}

// The end event a sub-automaton sends once what it was last started for is over.
std::optional<CKIVEvent> EndOf(int index, const std::string& start) {
    // Keyed by slot and by the name that ScriptedSub records, because the same start ends
    // differently from slot to slot: StartSelection gives a token selection end from slot 0 but a
    // selection end from slot 4.
    static const std::map<std::pair<int, std::string>, std::int16_t> kEnds = {
        {{0, "StartSelection"}, AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END},
        {{0, "StartPreSalesSelection"}, AUTOMATON_EVT_USERTYPE_PRESALES_END},
        {{0, "StartDistribution"}, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END},
        {{4, "StartSelection"}, AUTOMATON_EVT_USERTYPE_SELECTION_END},
        {{4, "StartDistribution"}, AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END},
        {{1, "StartPayment"}, AUTOMATON_EVT_USERTYPE_PAY_END},
        {{7, "StartPayment"}, AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END},
        {{1, "StartRefund"}, AUTOMATON_EVT_USERTYPE_REFUND_END},
        {{7, "StartRefund"}, AUTOMATON_EVT_USERTYPE_REFUND_END},
        {{1, "StartPayback"}, AUTOMATON_EVT_USERTYPE_PAYBACK_END},
        {{1, "StartRefundDeposit"}, AUTOMATON_EVT_USERTYPE_REFUND_END},
        {{7, "StartPayback"}, AUTOMATON_EVT_USERTYPE_PAYBACK_END},
    };
    const auto found = kEnds.find({index, start});
    // Nothing to answer, for example when the last recorded call is "Activate".
    if (found == kEnds.end()) return std::nullopt;
    // Always status 1, so the closing phase of the random test follows the successful way out of
    // each part.
    return Auto(found->second, 1);
}

// The three events that tell the application a sale is over, whether cancelled, aborted or
// finished as pre-sales.
bool TellsTheApplicationTheSaleEnded(const CKIVEvent& event) {
    const std::int16_t type = event.GetUserType();
    return type == AUTOMATON_EVT_USERTYPE_CANCEL || type == AUTOMATON_EVT_USERTYPE_ABORT ||
           type == AUTOMATON_EVT_USERTYPE_PRESALES_DISTRIBUTION_END;
}

// Random user-interface, cash, dispenser, alarm, timer and automaton events with scripted
// sub-automatons; then the sub-automatons end what they were started for, the dispenser answers and
// the armed timers expire: every sale returns to idle, and each time a sale ends the application is
// told (cancel, abort or the pre-sales end), so it goes back to its sale state.
TEST_F(SalesAutomatonTest, RandomSequencesAlwaysReturnToIdle) {
    // The fixed seed gives the same sequences on every run, so a failing round can be repeated.
    std::mt19937 random(69);
    for (int round = 0; round < 200; ++round) {
        // Adds the round number to every failure message inside the loop.
        SCOPED_TRACE(round);
        // Replaces just the automaton and its sub-automatons; the transaction, the flags, the
        // posted events and the timers are set again by hand below.
        Make();
        tx.Reset();
        tx.SetTransactionKind(random() % 2 == 0 ? 31 : 33);
        tx.AddFareProduct({Tokens(1 + random() % 3, 100)});
        app.prePrepare = random() % 2 == 0;
        app.prepareInProgress = false;
        app.prepared = random() % 2 == 0;
        app.posted.clear();
        app.armed.clear();
        // Each slot refuses its starts in about one round out of four, and keeps to that for the
        // whole round.
        for (auto& [index, sub] : subs) sub->startResult = random() % 4 == 0 ? AUTOMATON_FAILED : AUTOMATON_OK;
        std::map<int, std::size_t> starts;  // calls of each sub-automaton already answered
        for (auto& [index, sub] : subs) starts[index] = sub->calls.size();
        std::string path;  // source/user type -> state, for the failure message
        // Runs one event; a sale that ends in it must have told the application.
        const auto run = [&](const CKIVEvent& event) {
            // Marks where this event's posts begin, so that an end told for an earlier sale can't
            // satisfy the check below.
            const std::size_t before = app.posted.size();
            const bool wasActive = sales->IsActiveTransaction();
            (void)Send(event);
            // One step reads like " 5/23->7(0)": source 5, user type 23, then state 7 with slot 0
            // active.
            path += " " + std::to_string(event.GetSource()) + "/" + std::to_string(event.GetUserType()) + "->" +
                    std::to_string(sales->GetState()) + "(" + std::to_string(sales->GetActiveIndex()) + ")";
            // The pre-sales result screen tells it at its end (timer 15).
            if (wasActive && !sales->IsActiveTransaction() && app.armed.count(SALES_TIMER_PRESALES_END) == 0) {
                EXPECT_TRUE(std::any_of(app.posted.begin() + static_cast<std::ptrdiff_t>(before), app.posted.end(),
                                        TellsTheApplicationTheSaleEnded))
                    << "the sale ended in state " << sales->GetState() << " on " << event.GetSource() << "/"
                    << event.GetUserType() << " without telling the application:" << path;
            }
        };
        // The automaton's own events come back to it.
        const auto loopBack = [&] {
            // Copied out first because running an event can post new ones and so change the list
            // being read.
            std::vector<CKIVEvent> own;
            for (const CKIVEvent& e : app.posted)
                if (e.GetUserType() == AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END) own.push_back(e);
            // Removed before the copies are run: an end posted meanwhile stays in the list and is
            // taken by the next call.
            app.posted.erase(std::remove_if(app.posted.begin(), app.posted.end(),
                                            [](const CKIVEvent& e) {
                                                return e.GetUserType() == AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END;
                                            }),
                             app.posted.end());
            for (const CKIVEvent& e : own) run(e);
        };
        (void)sales->StartSelection();
        for (int step = 0; step < 30; ++step) {
            // A slot is active in about a third of the steps, so the same event is sometimes
            // forwarded and sometimes handled by the automaton.
            for (auto& [index, sub] : subs) sub->active = random() % 3 == 0;
            switch (random() % 6) {
                case 0:
                    run(From(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL));
                    break;
                case 1:
                    run(From(RORORODUZ_COMP, static_cast<std::int16_t>(random() % 10)));
                    break;
                case 2:
                    // The two dispenser answers, 23 for a preparation and 38 for a turn of the
                    // box, come whether or not the automaton is waiting for one.
                    run(From(CST_DISPENSER_COMP, random() % 2 ? 23 : 38, 1));
                    break;
                case 3:
                    run(From(ALARM_COMP, 0, 0, ALARM_EVENT));
                    break;
                case 4:
                    run(Timer(random() % 2 ? SALES_TIMER_STATE : SALES_TIMER_ERROR_SCREEN));
                    break;
                default: {
                    auto type = static_cast<std::int16_t>(random() % 20);
                    // The maintenance asks for pre-sales only while no passenger sale runs.
                    if (type == AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR && sales->IsActiveTransaction())
                        type = AUTOMATON_EVT_USERTYPE_PRESALES_END;
                    // The status runs from 0 to 2, which covers the outcomes told apart in the row
                    // tests above.
                    run(Auto(type, static_cast<std::int16_t>(random() % 3)));
                }
            }
            loopBack();
        }
        // What runs now still has to end.
        for (auto& [index, sub] : subs)
            starts[index] = sub->calls.size() - (index == sales->GetActiveIndex() && !sub->calls.empty() ? 1 : 0);
        // The world answers: started sub-automatons end, the dispenser answers, timers expire.
        for (int step = 0; step < 100 && sales->IsActiveTransaction(); ++step) {
            // With no slot active, each answer below is handled by the automaton itself.
            for (auto& [index, sub] : subs) sub->active = false;
            std::optional<CKIVEvent> next;
            for (auto& [index, sub] : subs) {
                // Answers one start per step, the one in the lowest slot. Other slots keep their
                // old count and get their turn in a later step.
                if (sub->calls.size() > starts[index] && !next) {
                    // A refused start has no end event, but it is still marked as answered below
                    // so that it isn't looked at again.
                    if (sub->startResult == AUTOMATON_OK) next = EndOf(index, sub->calls.back());
                    starts[index] = sub->calls.size();
                }
            }
            const int state = sales->GetState();
            if (next) {
                run(*next);
            } else if (state == STATE_SALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD ||
                       state == STATE_PRESALES_DISTRIBUTE_WAIT_FOR_PREPARE_CARD) {
                // The preparation has to be over before its answer arrives, as it would be with a
                // real dispenser.
                app.prepareInProgress = false;
                run(From(CST_DISPENSER_COMP, 23, 1));
            } else if (state == STATE_SALES_TURN_TOKEN_BOX || state == STATE_PRESALES_TURN_TOKEN_BOX) {
                run(From(CST_DISPENSER_COMP, 38, 1));
            } else if (!app.armed.empty()) {
                const auto timer = app.armed.begin()->first;
                // An expired timer is no longer armed. It is removed before the event runs,
                // because the automaton may arm the same id again while handling it, and that
                // entry must stay.
                app.armed.erase(app.armed.begin());
                run(Timer(timer));
            } else {
                // Nothing runs and nothing is armed: the passenger gives up.
                run(From(KIVMMI_COMP, MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL));
            }
            loopBack();
        }
        // After pre-sales the automaton can be inactive while the result screen is still up. The
        // loop above then stops early, so the last timer is run here.
        if (app.armed.count(SALES_TIMER_PRESALES_END) != 0) {
            const std::size_t before = app.posted.size();
            run(Timer(SALES_TIMER_PRESALES_END));
            // An assertion rather than an expectation, since the next line reads the last posted
            // event.
            ASSERT_GT(app.posted.size(), before);
            EXPECT_EQ(app.posted.back().GetUserType(), AUTOMATON_EVT_USERTYPE_PRESALES_DISTRIBUTION_END);
        }
        // Also catches a sale that used up all 100 answers without ending; the path then shows the
        // steps that led there.
        EXPECT_FALSE(sales->IsActiveTransaction()) << "stuck in state " << sales->GetState() << ":" << path;
        EXPECT_EQ(sales->GetState(), STATE_SALES_IDLE);
        // State, activity and active slot must agree; an idle state with a slot still selected
        // would leave part of the old sale behind.
        EXPECT_EQ(sales->GetActiveIndex(), CSalesAutomaton::kNone);
    }
}

}  // namespace
