// The token sale: its selection and cash acceptance on scripted cash sequences, its timers, alarms,
// pre-sales chain, screens and the QR-code wait, through fakes of its links.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Appli/src/payment/ICashPaymentDenial.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/Inta/DispenserCodes.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/FakeTokenDispenser.h"
#include "tests/support/RecordingAlarms.h"
#include "TicketProcessing/TpRecords.h"

namespace {

using namespace dispenser;
using saletest::TraceRecorder;
using S = CSalesOnTokenMedia;

// Stands in for the application behind the sale and stores what it is told instead of acting on
// it. Posted events stay in a vector and timers are plain map entries, so nothing expires on its
// own: a test plays an expiry by sending a Timer() event. The public fields are set by the tests
// to steer the sale's next decisions.
class FakeApp : public ITokenSaleApplication {
public:
    std::vector<CKIVEvent> posted;
    // Maps a timer id to its last requested delay in ms. Arming again overwrites the delay and
    // disarming erases the key, so count() tells whether a timer is running. Reading with
    // operator[] inserts a 0 for a missing id, so use count() or at() where absence matters.
    std::map<int, std::uint32_t> armed;
    SelectionRecord selection;
    std::int32_t line = 3;
    std::int32_t pending = -1;
    // Indexed directly by the flag number without a bounds check, so flags must stay within 0 to
    // 14. Setting index 4 is what makes the sale trace "Token is KO !" and refuse to start.
    std::array<bool, 15> unavailable{};
    int sessionEnded = 0;
    int iconUpdates = 0;
    bool testMode = false;

    void Post(const CKIVEvent& event) override { posted.push_back(event); }
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override { armed[id] = delayMs; }
    void DisarmTimer(std::uint16_t id) override { armed.erase(id); }
    SelectionRecord& Selection() override { return selection; }
    std::int32_t GetSelectedLine() const override { return line; }
    void SetSelectedLine(std::int32_t value) override { line = value; }
    void SetPendingSecondSelection(std::int32_t value) override { pending = value; }
    // The price screen's selection timer and the distribution watchdog are both expected with
    // exactly this 6500. The wait after a cancel is expected with 6000 instead, so changing this
    // value moves the expectations of several tests.
    std::int32_t GetCancelTimeOut() const override { return 6500; }
    bool IsUnavailable(int flag) const override { return unavailable[static_cast<std::size_t>(flag)]; }
    bool IsPreSalesMode() const override { return false; }
    void SetAddValueSessionEnded() override { ++sessionEnded; }
    void UpdateIconsAndLights() override { ++iconUpdates; }
    bool IsTestMode() const override { return testMode; }
    int GetMachineType() const override { return 1; }
    // Station 10 must agree with two expectations: it becomes the entry station of the basket's
    // ticket, and it is the dictionary key left out of the destination list.
    std::uint16_t GetStationId() const override { return 10; }
    std::uint16_t GetEquipmentType() const override { return 8; }
    std::uint32_t GetMachineId() const override { return 0x1234; }
    bool CallTpCardInformation(std::uint16_t reader, std::uint8_t flag) override {
        return Tp("CardInformation " + std::to_string(reader) + " " + std::to_string(flag));
    }
    bool CallTpCreateCard() override { return Tp("CreateCard"); }
    bool CallTpAddContract(std::uint8_t flag) override { return Tp("AddContract " + std::to_string(flag)); }
    // This limit drives the retry test: with 5, five tokens may be kept over one sale and the
    // sixth failure raises the reader alarm.
    std::int32_t GetTokenMaxRetry() const override { return maxRetry; }
    // Shared by the three ticket-processing calls: it logs the call with its arguments and answers
    // with tpQueued. True only means that the request was taken; the result comes later as a
    // TpAnswer() event sent by the test. With tpQueued false the sale must take its error exit,
    // and the refused call is still logged.
    bool Tp(const std::string& call) {
        tpCalls.push_back(call);
        return tpQueued;
    }
    std::vector<std::string> tpCalls;
    bool tpQueued = true;
    std::int32_t maxRetry = 5;

    // Packs each posted event into one number, user type times 10 plus status, in posting order. A
    // user type of 7 with status 1 would give 71. This stays unambiguous only for statuses 0 to 9,
    // since a status of 10 would look like the next user type.
    std::vector<int> PostedTypes() const {
        std::vector<int> types;
        for (const CKIVEvent& event : posted) types.push_back(event.GetUserType() * 10 + event.GetStatus());
        return types;
    }
};

// Records each command to the cash service as text with its arguments and returns at once. It
// never answers by itself, so acceptance, coins and paybacks have to be sent as Cash() events.
class FakeCash : public ITokenSaleCash {
public:
    std::vector<std::string> calls;
    // 0 stands for a command that was taken. Any other value simulates a refusal, which makes the
    // sale abort when it comes from AcceptPayment.
    int acceptResult = 0;
    int denyResult = 0;
    std::atomic<bool> qrDone{false};

    int AcceptPayment(std::int32_t amount, std::int32_t seconds) override {
        return Rec("AcceptPayment " + std::to_string(amount) + " " + std::to_string(seconds), acceptResult);
    }
    int DenyPayment(std::int32_t amount, std::int32_t seconds) override {
        return Rec("DenyPayment " + std::to_string(amount) + " " + std::to_string(seconds), denyResult);
    }
    // Only the length of the list is kept, so a test sees how many entries were sent but not which
    // ones.
    int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) override {
        return Rec("SetBillsAcceptationList " + std::to_string(list.size()), 0);
    }
    int Payback() override { return Rec("Payback", 0); }
    int CHSTxnFinish() override { return Rec("CHSTxnFinish", 0); }
    int QrCodePaymentDone(std::uint32_t amount) override {
        return Rec("QrCodePaymentDone " + std::to_string(amount), 0);
    }
    // Deliberately not logged in calls, so the exact comparisons of the call list are not
    // disturbed when the sale clears or sets this flag.
    void SetQrCodePaymentDone(bool done) override { qrDone = done; }
    // Matches the whole text, arguments included: "QrCodePaymentDone 400" does not count a call
    // made with another amount. FakeScreens::Count differs, as it matches a prefix.
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

private:
    int Rec(const std::string& call, int result) {
        calls.push_back(call);
        return result;
    }
};

// Turns every screen command into one line of text, the name followed by its numbers, so that a
// test can compare both the content and the order of what was drawn.
class FakeScreens : public ITokenSaleScreens {
public:
    std::vector<std::string> calls;
    std::vector<SelectionList> lastLists;
    std::vector<VoiceGuidanceItem> voices;
    int DisplayStationPrice(int line, int unit, int total, int quantity, int destination, bool recorded) override {
        return Rec("StationPrice", {line, unit, total, quantity, destination, recorded ? 1 : 0});
    }
    int DisplayDistributionStatus(int s, int a, int b, int c) override { return Rec("Distribution", {s, a, b, c}); }
    int DisplayHelpMessage(const TokenSaleHelp& help) override {
        std::vector<int> values{help.block};
        for (const auto& [l, t] : help.lines) values.insert(values.end(), {l, t});
        return Rec("Help", values);
    }
    int DisplayInformation(int a, int b, int c, int d) override { return Rec("Information", {a, b, c, d}); }
    // Each item is recorded twice: as a structure in voices, where a test can look at single
    // fields, and as text in calls, where its place among the screen commands shows.
    void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) override {
        for (const VoiceGuidanceItem& item : items) {
            voices.push_back(item);
            (void)Rec("Voice", {item.sequence, item.amount, item.quantity});
        }
    }
    // The boolean argument is dropped, so two calls that differ only in it look the same to a
    // test.
    int DisplayAction(const std::list<int>& actions, bool) override {
        return Rec("Action", std::vector<int>(actions.begin(), actions.end()));
    }
    // The text holds only the number of lists. The lists themselves are kept in lastLists for
    // tests that check entries, and each call replaces the previous ones.
    int DisplayPriceSelection(const std::vector<SelectionList>& lists) override {
        lastLists = lists;
        return Rec("PriceSelection", {static_cast<int>(lists.size())});
    }
    int StartDisplayScrollingMessage(int message) override { return Rec("Scrolling", {message}); }
    // Counts by prefix, so trailing arguments can be left out. The match does not stop at a
    // number's end: "Action 1" would count "Action 1 -10" and also "Action 10".
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

private:
    int Rec(const std::string& name, const std::vector<int>& values) {
        std::string text = name;
        for (int v : values) text += " " + std::to_string(v);
        calls.push_back(text);
        return 0;
    }
};

// The flags are atomic because the QR tests write them from a second thread while the sale reads
// them on the test's thread. A flag counts as set only when it is exactly 1.
class QrFlags : public IQrPaymentFlags {
public:
    std::atomic<std::uint8_t> selected{0}, succeeded{0}, cancelled{0};
    bool IsSelected() const override { return selected.load() == 1; }
    bool IsSucceeded() const override { return succeeded.load() == 1; }
    bool IsCancelled() const override { return cancelled.load() == 1; }
    // Selected is cleared apart from the two answers because they have different lifetimes: after
    // a successful payment the answer must be gone while the selection is still 1.
    void ClearSelected() override { selected = 0; }
    // Assigning to an atomic returns the stored value rather than a reference, so the chain writes
    // 0 to cancelled first and then that same 0 to succeeded.
    void ClearAnswers() override { succeeded = cancelled = 0; }
};

// Both fields start at -1, meaning never called. A test can thus tell a sale that explicitly
// passed false, giving 0, from one that did not touch the denial at all.
class Denial : public ICashPaymentDenial {
public:
    int payDenied = -1;
    int deniedBySale = -1;
    void SetPayDenied(bool on) override { payDenied = on ? 1 : 0; }
    void SetDenyPaymentBySalesOnTokenMedia(bool on) override { deniedBySale = on ? 1 : 0; }
};

class Stations : public testsupport::FakeParameters {
public:
    int result = kOk;
    DictionaryMap stations;
    // Only dictionary 0 is served. For another dictionary, or when a test sets result to a
    // failure, it returns kFailed and leaves the output map untouched, which is how the missing
    // station list is simulated.
    int GetProduct(int dictionary, DictionaryMap& out) override {
        if (dictionary != 0 || result != kOk) return kFailed;
        out = stations;
        return kOk;
    }
    int GetTFAList(AcceptedBanknoteMap& out) override {
        // The two entries name three different values on their right-hand sides, 100, 200 and 500,
        // with 200 in both. The start test expects a list of 3 entries to reach the cash service.
        out = {{{0, 1000}, {100, 200}}, {{1000, 5000}, {200, 500}}};
        return 0;
    }
    int GetOperatorCode() override { return 7; }
    // Comes back as the service provider of the ticket that the first coin puts into the basket.
    int GetServiceProviderID() override { return 9; }
};

// Mmi() stores the user type as given and does not encode it, so callers apply MMICode themselves.
// Tests that send the bare number 9 mean a different event from action 9.
constexpr std::int16_t kMmiAction = MMICode(KIVMMI_EVT_USERTYPE_ACTION);

// For an action event the status field carries the action code, for example KIVMMI_ACTION_CANCEL,
// and not a success flag. That is why the default here is 0, while the other builders default to
// 1.
CKIVEvent Mmi(std::int16_t userType, std::int16_t status = 0) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

CKIVEvent Cash(std::int16_t userType, std::int16_t status = 1) {
    // The kind of event follows from the numeric order of the codes: user types from
    // ACCEPT_PAYMENT upwards are answers to a command, lower ones are spontaneous. A new code is
    // classified by its value alone, so check on which side it falls before sending it through
    // this helper.
    CKIVEvent event(RORORODUZ_COMP, userType >= RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT ? RETURN_EVENT : AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// Builds a complete payment report. Both tags are needed, since a report with only the asked price
// must have no effect on the sale.
CKIVEvent Report(std::uint32_t asked, std::uint32_t inserted) {
    CKIVEvent event = Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    event.AddULong(RORORODUZ_EVT_TAG_ASKED_PRICE, asked);
    event.AddULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted);
    return event;
}

// The timer id travels in the user type, narrowed to a signed 16-bit value, so ids above 32767
// would not arrive as a positive number.
CKIVEvent Timer(std::uint16_t id) {
    CKIVEvent event(SELF_COMP, TIMER_EVENT);
    event.SetUserType(static_cast<std::int16_t>(id));
    return event;
}

// The alarm is described by its data and not by its user type: the component under tag 0, the
// alarm number under tag 1, both as shorts, and a long of 1 under tag 2.
CKIVEvent Alarm(std::int16_t component, std::int16_t alarm) {
    CKIVEvent event(ALARM_COMP, ALARM_EVENT);
    event.AddShort(0, component);
    event.AddShort(1, alarm);
    event.AddLong(2, 1);
    return event;
}

// These use the packing of FakeApp::PostedTypes. Cancel and abort are posted with status 0, so
// nothing is added, while a completed selection has status 1 and ends in 1.
const int kCancel = AUTOMATON_EVT_USERTYPE_CANCEL * 10;
const int kAbort = AUTOMATON_EVT_USERTYPE_ABORT * 10;
const int kSelectionEnd = AUTOMATON_EVT_USERTYPE_TOKEN_SELECTION_END * 10 + 1;

// Wires one sale to the fakes, which live as long as the test. Tests drive it through its start
// methods and Send(), then read the state, the recorded calls and the posted events.
class TokenSale : public ::testing::Test {
protected:
    TokenSale() : tx(nullptr) { Make(); }

    // Builds and activates a sale on the current fakes. Calling it again gives a fresh sale but
    // keeps everything the fakes have recorded and every flag a test has set.
    void Make() {
        CSalesOnTokenMedia::Links links;
        links.application = &app;
        // The components are handed over through a callback, and withDispenser is read when the
        // sale runs it. A test that changes withDispenser therefore calls Make() again, so that
        // the new sale looks up its links with the new value.
        links.resolve = [this] {
            TokenSaleComponents c;
            c.ticketProcessing = &tp;
            c.mmi = &screens;
            c.cash = &cash;
            c.parameters = &params;
            c.tokenDispenser = withDispenser ? &dispenser : nullptr;
            c.maintenanceCounter = &counters;
            c.alarmManager = &alarms;
            c.addValueReader = &addValue;
            return c;
        };
        links.qrFlags = &qr;
        links.cashPayment = &denial;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        links.sourceId = APPLICATION_COMP;
        // On a second Make() the new sale is fully constructed before the assignment destroys the
        // old one, so for a moment two sales refer to the same fakes.
        sale = std::make_unique<CSalesOnTokenMedia>(links);
        (void)sale->Activate();
    }

    // A selection of `quantity` tokens at `price` accepted by the cash service: state 5.
    void StartAndAccept(std::int32_t price = 200, std::int32_t quantity = 2) {
        app.selection.unitPrice = price;
        app.selection.quantity = quantity;
        // A failing ASSERT leaves only this helper, not the test that called it. The test would
        // then go on in the wrong state, so look at the first reported failure.
        ASSERT_EQ(sale->StartSelection(), AUTOMATON_OK);
        ASSERT_EQ(sale->GetState(), S::STATE_SELECTION_ACCEPT_PAYMENT);
        // Opening the acceptance is not enough to reach the report state: the sale waits in the
        // accept state until the cash service confirms with this event.
        Send(Cash(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
        ASSERT_EQ(sale->GetState(), S::STATE_SELECTION_REPORT);
    }
    // Tests check the state right after this call, so they rely on the sale handling the event
    // completely before ForwardEvent returns. The result is dropped because the effects are what
    // is tested.
    void Send(const CKIVEvent& event) { (void)sale->ForwardEvent(event); }

    FakeApp app;
    FakeCash cash;
    FakeScreens screens;
    QrFlags qr;
    Denial denial;
    Stations params;
    testsupport::FakeTicketProcessing tp;
    testsupport::FakeTokenDispenser dispenser;
    saletest::FakeCounters counters;
    testsupport::RecordingAlarms alarms;
    testsupport::FakeApplicationAddValue addValue;
    CTransactionInfo tx;
    EventHoldQueue hold;
    TraceRecorder trace;
    bool withDispenser = true;
    // Declared last so that it is destroyed first. Members go in reverse order, and the sale holds
    // pointers to the fakes above, which must still exist while its destructor runs.
    std::unique_ptr<CSalesOnTokenMedia> sale;
};

TEST_F(TokenSale, AStartedSelectionOpensTheAcceptanceForItsTotalOnce) {
    app.selection.unitPrice = 250;
    app.selection.quantity = 3;
    EXPECT_EQ(sale->StartSelection(), AUTOMATON_OK);
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ACCEPT_PAYMENT);
    // Unit price times quantity: 250 x 3 = 750. The same total is the first argument of
    // AcceptPayment below.
    EXPECT_EQ(sale->GetTotalPrice(), 750);
    // The exact list also fixes the order: the accepted bills are set before the acceptance opens,
    // and each command goes out once.
    EXPECT_EQ(cash.calls, (std::vector<std::string>{"SetBillsAcceptationList 3", "AcceptPayment 750 6"}));
    // The value 0, and not the initial -1, shows that starting a selection explicitly withdraws an
    // earlier denial.
    EXPECT_EQ(denial.deniedBySale, 0);
    EXPECT_EQ(addValue.Count("StopPollingAddValue"), 1);
    EXPECT_TRUE(sale->IsActiveTransaction());
}

TEST_F(TokenSale, ATotalBelowOneOpensNoAcceptanceAndShowsThePriceScreen) {
    app.selection.unitPrice = 0;
    EXPECT_EQ(sale->StartSelection(), AUTOMATON_OK);
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ESTABLISH_CONTRACT);
    EXPECT_TRUE(cash.calls.empty());
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"StationPrice 3 0 0 1 -1 0"}));
    EXPECT_EQ(app.armed[TOKEN_SALE_TIMER_SELECTION], 6500U);
    // The confirm action with a total of 0 stays.
    Send(Mmi(kMmiAction, 3));
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ESTABLISH_CONTRACT);
}

TEST_F(TokenSale, WithoutTokenDispenserOrTokensTheSaleStaysInItsStart) {
    // Two separate conditions block the start: no dispenser object among the resolved links, and
    // the token flag reported as unavailable. Both return a failure before the cash service is
    // touched, so no money can be inserted for tokens that cannot be issued.
    withDispenser = false;
    Make();
    EXPECT_EQ(sale->StartSelection(), AUTOMATON_FAILED);
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_START);
    EXPECT_TRUE(trace.Has(1, "BeginSelection_Start - m_pTokenDispenser NULL Pointer"));
    withDispenser = true;
    Make();
    app.unavailable[4] = true;
    EXPECT_EQ(sale->StartSelection(), AUTOMATON_FAILED);
    EXPECT_TRUE(trace.Has(1, "BeginSelection_Start - Token is KO !"));
    EXPECT_TRUE(cash.calls.empty());
}

// One scripted cash sequence after an accepted selection of 2 x 200.
struct CashCase {
    // Also serves as the suffix of the generated test name, so it may hold only letters, digits
    // and underscores and must be unique in its table.
    const char* name;
    // Sent one after the other to a sale that is already in the report state.
    std::vector<CKIVEvent> events;
    int state;
    std::vector<std::string> cashCalls;  // after AcceptPayment
    std::vector<int> posted;             // user type * 10 + status
};

// GoogleTest prints the parameter of a failing case through this operator. Without it the output
// would be a raw dump of the structure.
std::ostream& operator<<(std::ostream& out, const CashCase& c) { return out << c.name; }

class TokenSaleCash : public TokenSale, public ::testing::WithParamInterface<CashCase> {};

TEST_P(TokenSaleCash, FollowsTheCashService) {
    const CashCase& c = GetParam();
    StartAndAccept();
    // Drops the commands that opened the acceptance, so a case lists only what its own events
    // caused. The posted events are not cleared, so a post made during the start would show up as
    // a mismatch.
    cash.calls.clear();
    for (const CKIVEvent& event : c.events) Send(event);
    EXPECT_EQ(sale->GetState(), c.state);
    EXPECT_EQ(cash.calls, c.cashCalls);
    EXPECT_EQ(app.PostedTypes(), c.posted);
}

// The status is the action code. In the report state this event closes the acceptance with
// "DenyPayment 0 0" and sends the sale to idle.
const CKIVEvent kCancelAction = Mmi(kMmiAction, KIVMMI_ACTION_CANCEL);
const CKIVEvent kCoin = Cash(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
// Status 1 means that the acceptance ended normally. The case of a failed acceptance builds the
// same event with status 0.
const CKIVEvent kAcceptEnd = Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT);
const CKIVEvent kPaidBack = Cash(RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT);

// Neighbouring cases show which event does what. A cancel alone gives "DenyPayment 0 0" and goes
// idle but posts nothing; only with the end of the acceptance after it is kCancel posted. If a
// coin slips in between, the money is returned first: Payback, then CHSTxnFinish, and still a
// single kCancel. A coin after the payment time-out is also paid back, but without CHSTxnFinish
// and without a post. In Report(400, 100), 400 is the total of 2 x 200.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TokenSaleCash,
    ::testing::Values(
        CashCase{"FirstCoinEndsTheSelection", {kCoin}, S::STATE_IDLE, {}, {kSelectionEnd}},
        CashCase{"ReportBelowThePriceThenTheEndCancels", {Report(400, 100), kAcceptEnd}, S::STATE_IDLE, {}, {kCancel}},
        CashCase{"PaymentTimeOutParksIn28",
                 {Cash(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT)},
                 S::STATE_TIMEOUT_PROCESS,
                 {},
                 {}},
        CashCase{"PaymentTimeOutThenItsEndCancelsAtOnce",
                 {Cash(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT), Report(400, 0), kAcceptEnd},
                 S::STATE_IDLE,
                 {},
                 {kCancel}},
        CashCase{"CoinDuringTimeOutIsPaidBack",
                 {Cash(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT), kCoin, kAcceptEnd, kPaidBack},
                 S::STATE_IDLE,
                 {"Payback"},
                 {}},
        CashCase{"CancelAfterAcceptPaymentDeniesAndWaits", {kCancelAction}, S::STATE_IDLE, {"DenyPayment 0 0"}, {}},
        CashCase{"CancelThenTheEndOfTheAcceptanceCancels",
                 {kCancelAction, kAcceptEnd},
                 S::STATE_IDLE,
                 {"DenyPayment 0 0"},
                 {kCancel}},
        CashCase{
            "ASecondCancelIsIgnored", {kCancelAction, kCancelAction, Mmi(9)}, S::STATE_IDLE, {"DenyPayment 0 0"}, {}},
        CashCase{"CancelThenCoinIsPaidBack",
                 {kCancelAction, kCoin, kAcceptEnd, kPaidBack},
                 S::STATE_IDLE,
                 {"DenyPayment 0 0", "Payback", "CHSTxnFinish"},
                 {kCancel}},
        CashCase{"ACoinAfterTheTimersCancelIsPaidBackToo",
                 {Timer(TOKEN_SALE_TIMER_SELECTION), kCoin, kAcceptEnd, kPaidBack},
                 S::STATE_IDLE,
                 {"DenyPayment 0 0", "Payback", "CHSTxnFinish"},
                 {kCancel}},
        CashCase{"TheTimersCancelEndsWhenTheAcceptanceEnds",
                 {Timer(TOKEN_SALE_TIMER_SELECTION), kAcceptEnd},
                 S::STATE_IDLE,
                 {"DenyPayment 0 0"},
                 {kCancel}},
        CashCase{"AFailedAcceptanceShowsTheErrorAndCancels",
                 {Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 0)},
                 S::STATE_IDLE,
                 {"DenyPayment 0 0"},
                 {}},
        CashCase{"UnexpectedEventsMoveNothing",
                 {Cash(RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION), Cash(RORORODUZ_EVT_USERTYPE_ENCASH)},
                 S::STATE_SELECTION_REPORT,
                 {},
                 {}}),
    [](const ::testing::TestParamInfo<CashCase>& info) { return std::string(info.param.name); });

TEST_F(TokenSale, TheFirstCoinIsHeldAndTheSelectionBecomesTheBasket) {
    StartAndAccept(150, 3);
    Send(kCoin);
    // From the first coin on, events are held back, and the coin itself is already in the queue.
    // It is kept for later instead of being lost when the selection ends.
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_EQ(hold.HeldCount(), 1U);
    const CFareProduct* product = tx.GetCurrentFareProduct();
    ASSERT_NE(product, nullptr);
    // The three tokens form one product with a count of 3. The ticket carries the unit price of
    // 150, not the total of 450.
    EXPECT_EQ(tx.GetRequestedTicketCount(), 3U);
    IFareTicket* ticket = tx.GetCurrentFareTicket();
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->GetProductCode(), 310U);
    EXPECT_EQ(ticket->GetFinalPrice(), 150);
    EXPECT_EQ(ticket->GetEntryStation(), 10);
    EXPECT_EQ(ticket->GetServiceProviderId(), 9U);
    // The selection timer must be gone once money is in, otherwise a late expiry could cancel a
    // sale that is being paid.
    EXPECT_TRUE(app.armed.empty());
}

TEST_F(TokenSale, APassengerEventWhileAcceptingSendsTheCurrentTotalAfterTheAcceptance) {
    app.selection.unitPrice = 200;
    app.selection.quantity = 2;
    (void)sale->StartSelection();
    app.selection.quantity = 3;
    // The quantity changed while the cash service had not yet confirmed, so nothing can be sent at
    // this point. The sale catches up as soon as the confirmation arrives.
    Send(Mmi(MMICode(KIVMMI_EVT_USERTYPE_SELECTION)));
    Send(Cash(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_REPORT);
    // DenyPayment has two uses. With an amount above 0 it passes a new total to the running
    // acceptance, here 3 x 200 = 600, and the sale stays in the report state. With "0 0" it closes
    // the acceptance.
    EXPECT_EQ(cash.calls.back(), "DenyPayment 600 6");
    // A new selection in the report state sends the new total again.
    app.selection.quantity = 1;
    Send(Mmi(MMICode(KIVMMI_EVT_USERTYPE_SELECTION)));
    // The acceptance is already confirmed here, so the new total of 1 x 200 goes out directly with
    // the passenger's event.
    EXPECT_EQ(cash.calls.back(), "DenyPayment 200 6");
}

TEST_F(TokenSale, ACancelWhileWaitingForTheAcceptanceIsOnlyTracedButARequestCancels) {
    app.selection.unitPrice = 200;
    (void)sale->StartSelection();
    // The cancel key has no effect while the confirmation is pending. The bare user type 9 sent
    // further down does cancel in the same state.
    Send(kCancelAction);
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ACCEPT_PAYMENT);
    EXPECT_TRUE(trace.Has(2, "TreatAllMMIAll - CancelSelection but accept not finish yet"));
    Send(Mmi(9));
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_EQ(cash.calls.back(), "DenyPayment 0 0");
    // Both denial flags went from untouched to set: payment is refused, and the refusal is marked
    // as coming from this sale.
    EXPECT_EQ(denial.payDenied, 1);
    EXPECT_EQ(denial.deniedBySale, 1);
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_TRUE(tx.IsCancelled());
    // The sale is idle but not finished: it still waits for the end of the acceptance, and this
    // timer limits that wait.
    EXPECT_EQ(app.armed[TOKEN_SALE_TIMER_SELECTION], 6000U);
    EXPECT_EQ(app.sessionEnded, 1);
}

// With a total of 0 no acceptance was opened, so there is nothing to deny and no answer to wait
// for. The cancel is posted at once and the selected line goes from 3 back to 0.
TEST_F(TokenSale, ACancelBeforeAnyPriceEndsAtOnce) {
    app.selection.unitPrice = 0;
    (void)sale->StartSelection();
    Send(kCancelAction);
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_TRUE(cash.calls.empty());
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kCancel});
    EXPECT_EQ(app.line, 0);
}

// Covers a cash service that never reports the end of the acceptance after a cancel. The idle
// timer then posts the cancel in its place, so the application is not left waiting.
TEST_F(TokenSale, TheIdleWaitSendsTheCancelOnItsTimerEvenAfterAPassengerEvent) {
    StartAndAccept();
    Send(kCancelAction);
    Send(kCancelAction);  // a second press does not stop the wait
    EXPECT_EQ(app.armed.count(TOKEN_SALE_TIMER_SELECTION), 1U);
    Send(Timer(TOKEN_SALE_TIMER_SELECTION));
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kCancel});
}

// Runs twenty cancelled sales on one sale object, which shows that the counter survives the start
// of a new selection. The loop variable has a trailing underscore so that it does not hide the
// fixture's sale.
TEST_F(TokenSale, CHSTxnFinishGoesWithEveryTenthIdleCancel) {
    int finishes = 0;
    for (int sale_ = 0; sale_ < 20; ++sale_) {
        StartAndAccept();
        cash.calls.clear();
        Send(kCancelAction);
        Send(kAcceptEnd);
        finishes += cash.Count("CHSTxnFinish");
        EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    }
    // The counter starts at 1 and counts each cancel: 10 and 20 are reached.
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(sale->GetCancelCounter(), 21U);
}

TEST_F(TokenSale, TheCashFlagRaisesAlarm70AndAReportWithoutBothTagsDoesNothing) {
    StartAndAccept();
    CKIVEvent report = Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    report.AddULong(RORORODUZ_EVT_TAG_ASKED_PRICE, 400);
    Send(report);
    // The incomplete report leaves this false. A report with both tags sets it, as the QR test
    // with Report(400, 100) shows.
    EXPECT_FALSE(tx.IsPaymentTimedOut());
    CKIVEvent end = Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 0);
    // The result byte is what raises the alarm here. The cash table has the same failed answer
    // without it.
    end.AddByte(RORORODUZ_EVT_TAG_RESULT, 1);
    Send(end);
    EXPECT_EQ(alarms.Get(RORORODUZ_COMP, 70), 1);
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
}

// No selection has been started, yet the answer is stored in the transaction. That it arrived and
// that it succeeded are two separate facts there; status 1 sets both.
TEST_F(TokenSale, APrepareRefundAnswerIsKeptInEveryState) {
    Send(Cash(RORORODUZ_EVT_USERTYPE_PREPARE_REFUND, 1));
    EXPECT_TRUE(tx.IsPrepareRefundAnswered());
    EXPECT_TRUE(tx.IsPrepareRefundSucceeded());
}

struct TimerCase {
    const char* name;
    std::int32_t price;  // 0: state 3; else the accepted state 5
    int state;
    std::vector<int> posted;
};

class TokenSaleTimer : public TokenSale, public ::testing::WithParamInterface<TimerCase> {};

// The same timer ends both states differently. Without an acceptance the cancel is posted
// immediately; in the report state the acceptance has to be closed first, so nothing is posted
// until the cash service answers.
TEST_P(TokenSaleTimer, ActsByState) {
    const TimerCase& c = GetParam();
    app.selection.unitPrice = c.price;
    (void)sale->StartSelection();
    // Needed only when there is a price: with 0 the sale is already waiting in its contract state
    // and no acceptance is open to confirm.
    if (c.price != 0) Send(Cash(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
    Send(Timer(TOKEN_SALE_TIMER_SELECTION));
    EXPECT_EQ(sale->GetState(), c.state);
    EXPECT_EQ(app.PostedTypes(), c.posted);
}

INSTANTIATE_TEST_SUITE_P(States, TokenSaleTimer,
                         ::testing::Values(TimerCase{"ContractCancels", 0, S::STATE_IDLE, {kCancel}},
                                           TimerCase{"ReportCancelsTheSelection", 200, S::STATE_IDLE, {}}),
                         [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST_F(TokenSale, TimersOfOtherIdsOrStatesOnlyTrace) {
    app.selection.unitPrice = 200;
    (void)sale->StartSelection();  // state 4
    // This timer acts in the contract, report and idle states, but in the accept state it is only
    // traced. An id that the sale does not know, such as 99, gets a trace of its own.
    Send(Timer(TOKEN_SALE_TIMER_SELECTION));
    Send(Timer(99));
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ACCEPT_PAYMENT);
    EXPECT_TRUE(trace.Has(2, "In TreatAllSelfTimer() - Timer not considered because our state isn't listed"));
    EXPECT_TRUE(trace.Has(2, "In TreatAllSelfTimer() - Timer not understood (timer ID is 99)"));
}

TEST_F(TokenSale, TheDispenserDisconnectedBeforeThePaymentEndsTheSaleAfterItOnlyTraces) {
    StartAndAccept();
    // Before the first coin a disconnected dispenser ends the sale: the acceptance is closed and
    // information 39 is shown. The same alarm sent again meets an idle sale and must not close or
    // cancel anything a second time.
    Send(Alarm(CST_DISPENSER_COMP, 1));
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_EQ(cash.calls.back(), "DenyPayment 0 0");
    EXPECT_EQ(screens.Count("Information 39"), 1);
    Send(Alarm(CST_DISPENSER_COMP, 1));
    EXPECT_TRUE(trace.Has(3, "TreatAllAlarmAll - DISPENSER_ALARM_DISCONNECTED: AFTER payment finished"));
    Send(Alarm(ALARM_COMP, 12));
    EXPECT_EQ(screens.Count("StationPrice"), 1);
}

// The first abort is posted although no sale was started, so the application gets its answer to a
// forced mode in any case. A plain SHUTDOWN is only traced: the number of posted events stays at
// 2.
TEST_F(TokenSale, AForcedModeAbortsInEveryStateIdleIncluded) {
    EXPECT_EQ(sale->SetNewMode(OUT_OF_ORDER_FORCED), AUTOMATON_OK);
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kAbort});
    StartAndAccept();
    (void)sale->SetNewMode(SHUTDOWN_FORCED);
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_EQ(app.PostedTypes(), (std::vector<int>{kAbort, kAbort}));
    (void)sale->SetNewMode(SHUTDOWN);
    EXPECT_EQ(app.posted.size(), 2U);
    EXPECT_TRUE(trace.Has(CTrace::kPrintf, "SetNewMode - Mode change  : SHUTDOWN_FORCED/OUT_OF_ORDER_FORCED"));
    EXPECT_TRUE(trace.Has(CTrace::kPrintf, "SetNewMode - m_newState = 16"));
    EXPECT_TRUE(trace.Has(CTrace::kPrintf, "SetNewMode - Mode change : SHUTDOWN"));
}

// A refused AcceptPayment means that no money can have been taken, so the sale goes straight to
// idle. It posts an abort, not the cancel that a passenger's choice gives.
TEST_F(TokenSale, AFailedAcceptPaymentAborts) {
    cash.acceptResult = 7;
    app.selection.unitPrice = 100;
    (void)sale->StartSelection();
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kAbort});
}

// The whole chain runs inside one call: no event is sent, and the sale is idle again with its
// result posted on return. The presale mark and kind 31 have to be set after the transaction is
// reset, because a reset that came later would wipe them.
TEST_F(TokenSale, ThePreSalesChainFillsTheBasketAndMarksThePresaleAfterItsReset) {
    app.selection.unitPrice = 100;
    app.selection.quantity = 5;
    EXPECT_EQ(sale->StartPreSalesSelection(), AUTOMATON_OK);
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
    EXPECT_TRUE(tx.IsPresale());
    EXPECT_EQ(tx.GetTransactionKind(), 31);
    EXPECT_EQ(tx.GetRequestedTicketCount(), 5U);
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{AUTOMATON_EVT_USERTYPE_PRESALES_END * 10 + 1});
    EXPECT_TRUE(cash.calls.empty());
}

TEST_F(TokenSale, TheDestinationChoiceShowsTheListAndComesBackToThePrice) {
    // A trick to keep the sale in its start state: the unavailable token makes the start fail
    // there. The flag is lifted before the destination action is sent.
    app.unavailable[4] = true;
    app.selection.unitPrice = 0;
    EXPECT_EQ(sale->StartSelection(), AUTOMATON_FAILED);
    ASSERT_EQ(sale->GetState(), S::STATE_SELECTION_START);
    app.unavailable[4] = false;
    Send(Mmi(kMmiAction, 9));
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_DESTINATION_START);
    EXPECT_EQ(screens.Count("PriceSelection"), 1);
    // Set to 4 so that the reset can be seen: coming back from the destination list returns the
    // quantity to 1.
    app.selection.quantity = 4;
    Send(Mmi(kMmiAction, 10));
    EXPECT_EQ(app.selection.quantity, 1);
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_ESTABLISH_CONTRACT);
    EXPECT_EQ(screens.calls.back(), "StationPrice 3 0 0 1 -1 0");
}

TEST_F(TokenSale, ScreenNineListsTheDestinationsAndThePaymentMeans) {
    // Of the six stations only 11 and 14 may be listed. Station 10 is the machine's own and 5 has
    // a lower number. Stations 12 and 13 have the word station in label 1, once with a capital and
    // once without, while 14 has it only in label 2 and therefore stays.
    params.stations = {{5, {{1, u"Before"}}},       {10, {{1, u"Here"}}},
                       {11, {{1, u"North"}}},       {12, {{1, u"Station Road"}}},
                       {13, {{1, u"Old station"}}}, {14, {{1, u"South"}, {2, u"Station"}}}};
    app.testMode = true;
    EXPECT_EQ(sale->DisplayScreen(TOKEN_SCREEN_DESTINATIONS), 0);
    ASSERT_EQ(screens.lastLists.size(), 2U);
    std::vector<int> keys;
    for (const SelectionEntry& entry : screens.lastLists[0].entries) keys.push_back(entry.value);
    EXPECT_EQ(keys, (std::vector<int>{11, 14}));
    EXPECT_EQ(screens.lastLists[0].type, 1);
    EXPECT_EQ(screens.lastLists[0].subtype, 17);
    EXPECT_EQ(screens.lastLists[1].type, 8);
    EXPECT_EQ(screens.lastLists[1].entries.at(0).value, 1);  // no accepted means listed
    // The exact list also checks the order, with the selection lists drawn before the help, the
    // actions and the scrolling message.
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"PriceSelection 2", "Help 11 1 1 2 22", "Action 4",
                                                       "Action 1 -10", "Scrolling 10"}));
    EXPECT_EQ(app.iconUpdates, 1);
    // When the dictionary cannot be read, the screen is not drawn at all, not even the parts that
    // need no station names.
    params.result = IParameters::kFailed;
    screens.calls.clear();
    (void)sale->DisplayScreen(TOKEN_SCREEN_DESTINATIONS);
    EXPECT_TRUE(screens.calls.empty());
    EXPECT_TRUE(trace.Has(1, "In WriteGeneratedLabels( void ), error when we get dictionary of type 0"));
}

TEST_F(TokenSale, ScreensTwoAndFour) {
    // Kind 31 is the one that the pre-sales chain leaves in the transaction.
    tx.SetTransactionKind(31);
    (void)sale->DisplayScreen(TOKEN_SCREEN_DISTRIBUTION);
    (void)sale->DisplayScreen(TOKEN_SCREEN_SELECTION_ERROR);
    (void)sale->DisplayScreen(5);
    EXPECT_EQ(screens.calls, (std::vector<std::string>{"Distribution 300 0 0 0", "Help 11 1 4 2 4",
                                                       "Information 39 0 0 0", "Voice 24 0 0", "Action 4"}));
}

TEST_F(TokenSale, ThePriceScreenAnnouncesEachPriceOnce) {
    StartAndAccept(200, 2);
    Send(Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
    Send(Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
    // Both events redraw the price, while the voice below is played only once. The prefix stops
    // after the destination, so the last flag may differ between the two drawings.
    EXPECT_EQ(screens.Count("StationPrice 3 200 400 2 -1"), 2);
    EXPECT_EQ(screens.Count("Voice 6 200 2"), 1);
    struct VoiceCase {
        std::int32_t unit, quantity;
        int sequence;  // 0: none
    };
    // The announcement depends on unit price and quantity. A price with several tokens gave
    // sequence 6 above, a price with one token gives 4, several tokens without a price give 5, and
    // one token without a price gives silence. Each case differs from the one before, so the rule
    // of announcing a price once does not suppress it.
    for (const VoiceCase& v : {VoiceCase{300, 1, 4}, VoiceCase{0, 3, 5}, VoiceCase{0, 1, 0}}) {
        screens.voices.clear();
        tx.SetUnitPrice(v.unit);
        tx.SetQuantity(v.quantity);
        (void)sale->DisplayScreen(TOKEN_SCREEN_PRICE);
        if (v.sequence == 0) {
            EXPECT_TRUE(screens.voices.empty());
        } else {
            ASSERT_EQ(screens.voices.size(), 1U);
            EXPECT_EQ(screens.voices[0].sequence, v.sequence);
        }
    }
}

// The QR-code wait: one look now, one at each expiry of the sale's QR timer.
class TokenSaleQr : public TokenSale {
protected:
    void StartWait() {
        StartAndAccept(200, 2);
        // Set only after the selection has started, because starting one clears the QR flags. The
        // payment-means event that follows makes the sale see the flag and begin its wait.
        qr.selected = 1;
        Send(Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
        ASSERT_TRUE(sale->IsQrWaitRunning());
        // at() throws if the timer was not armed, whereas operator[] would quietly add an entry.
        ASSERT_EQ(app.armed.at(TOKEN_SALE_TIMER_QR_WAIT), 1000U);
    }
    // Sets the flag as an outside thread would. The join makes sure that the write is finished on
    // return, yet the sale notices it only at its next look.
    void FromAnotherThread(std::atomic<std::uint8_t>& flag) {
        std::thread writer([&flag] { flag = 1; });
        writer.join();
    }
    void Look() { Send(Timer(TOKEN_SALE_TIMER_QR_WAIT)); }
};

TEST_F(TokenSaleQr, ASuccessReportsTheSalesTotalOnce) {
    StartWait();
    // A look without an answer keeps the wait running.
    Look();
    FromAnotherThread(qr.succeeded);
    Look();
    EXPECT_FALSE(sale->IsQrWaitRunning());
    // The amount is the sale's total, 2 x 200 = 400, reported once although a further look
    // follows.
    EXPECT_EQ(cash.Count("QrCodePaymentDone 400"), 1);
    EXPECT_TRUE(cash.qrDone);
    // The answer is consumed, so it cannot count for a later payment, while the selected flag
    // stays set.
    EXPECT_EQ(qr.succeeded.load(), 0);
    EXPECT_EQ(qr.selected.load(), 1);
    EXPECT_TRUE(trace.Has(3, "QrCodePaymentDone() - l_qty=2 l_price=200 "));
    Look();  // a stale look does nothing more
    EXPECT_EQ(cash.Count("QrCodePaymentDone 400"), 1);
    // The same price shown again starts no second wait.
    Send(Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS));
    EXPECT_FALSE(sale->IsQrWaitRunning());
}

TEST_F(TokenSaleQr, ACancelEndsTheWaitAndClearsTheDoneFlag) {
    StartWait();
    // Preset to true, so that the false expected below can only come from the sale clearing it.
    cash.qrDone = true;
    FromAnotherThread(qr.cancelled);
    Look();
    EXPECT_FALSE(sale->IsQrWaitRunning());
    EXPECT_FALSE(cash.qrDone);
    EXPECT_EQ(qr.cancelled.load(), 0);
    EXPECT_EQ(cash.Count("QrCodePaymentDone 400"), 0);
}

TEST_F(TokenSaleQr, SixtyLooksWithoutAnAnswerGiveUp) {
    StartWait();
    cash.qrDone = true;
    // Gives 59 expiries, after which the wait must still be running. The 60th, sent separately,
    // ends it, which at 1000 ms each makes about one minute.
    for (int look = 1; look < 60; ++look) Look();
    EXPECT_TRUE(sale->IsQrWaitRunning());
    Look();
    EXPECT_FALSE(sale->IsQrWaitRunning());
    EXPECT_EQ(app.armed.count(TOKEN_SALE_TIMER_QR_WAIT), 0U);
    EXPECT_FALSE(cash.qrDone);
    EXPECT_TRUE(trace.Has(3, "QrCodePaymentDone : Timeout "));
    EXPECT_EQ(cash.Count("QrCodePaymentDone 400"), 0);
}

TEST_F(TokenSaleQr, CashEventsDuringTheWaitAreHandledInTheStateItBeganIn) {
    StartWait();
    Send(Report(400, 100));
    // The wait does not block the sale: a report that arrives meanwhile is recorded in the
    // transaction, and the state does not change.
    EXPECT_TRUE(tx.IsPaymentTimedOut());
    EXPECT_EQ(sale->GetState(), S::STATE_SELECTION_REPORT);
    Send(kCoin);
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kSelectionEnd});
    // A coin settles the choice in favour of cash and stops the QR wait. The success that comes
    // later must therefore not be reported, or the sale would be paid twice.
    EXPECT_FALSE(sale->IsQrWaitRunning());
    FromAnotherThread(qr.succeeded);
    Look();
    EXPECT_EQ(cash.Count("QrCodePaymentDone 400"), 0);
}

TEST_F(TokenSaleQr, TheNextSaleClearsEveryFlag) {
    StartWait();
    Send(kCancelAction);
    Send(kAcceptEnd);
    // The answers are set after the first sale has ended, like late replies. The next start has to
    // remove them, or they would settle a wait that they do not belong to.
    qr.succeeded = 1;
    qr.cancelled = 1;
    cash.qrDone = true;
    (void)sale->StartSelection();
    EXPECT_EQ(qr.selected.load(), 0);
    EXPECT_EQ(qr.succeeded.load(), 0);
    EXPECT_EQ(qr.cancelled.load(), 0);
    EXPECT_FALSE(cash.qrDone);
    EXPECT_FALSE(sale->IsQrWaitRunning());
}

// The distribution of one token on a scripted dispenser and ticket processing.

CKIVEvent Dispenser(std::int16_t userType, std::int16_t status = 1) {
    CKIVEvent event(CST_DISPENSER_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

CKIVEvent DistributeReport(std::int32_t container, std::int32_t items) {
    CKIVEvent event = Dispenser(DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT);
    // The report is a raw block of two 32-bit integers, container first and number of items
    // second. The size is taken from the array itself, so it covers both.
    const std::int32_t block[2] = {container, items};
    event.AddData(DISPENSOR_EVT_TAG_DISTRIBUTE_REPORT, block, sizeof block);
    return event;
}

// A ticket-processing answer; `failureByte` marks a failure of ticket processing itself.
CKIVEvent TpAnswer(std::int16_t operation, std::int16_t status, bool withRecord = true, std::uint8_t failureByte = 0) {
    CKIVEvent event(TT_COMP, RETURN_EVENT);
    event.SetUserType(operation);
    event.SetStatus(status);
    // Gives an answer that has a status but no data, which the sale must ignore even when the
    // status says success.
    if (!withRecord) return event;
    if (operation == TP_OP_CARD_INFORMATION) {
        CardInformationRecord record;
        // The same serial number as in the contract record below, so that the answers to reading
        // and writing speak of one token.
        record.serialNumberLsb = 0x01020304;
        record.serialNumberMsb = 0x0A0B0C0D;
        // The failure byte goes into a different field for each operation: tokenRead here and
        // writeResult for the contract. An answer to creating the card carries no record at all.
        record.tokenRead = failureByte;
        event.AddData(kTpCardAnswerTag, &record, sizeof record);
    } else if (operation == TP_OP_ADD_CONTRACT) {
        ContractRecord record;
        record.card.serialNumberLsb = 0x01020304;
        record.card.serialNumberMsb = 0x0A0B0C0D;
        record.card.productType = 310;
        record.writeResult = failureByte;
        event.AddData(kTpContractAnswerTag, &record, sizeof record);
    }
    return event;
}

const CKIVEvent kTokenOnReader = Dispenser(DISPENSER_EVT_USERTYPE_RW_CARDPRESENT);
const CKIVEvent kTokenKept = Dispenser(DISPENSER_EVT_USERTYPE_RW_KEEPCARD);
const CKIVEvent kDelivered = Dispenser(DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE);
const CKIVEvent kReadOk = TpAnswer(TP_OP_CARD_INFORMATION, 1);
const CKIVEvent kCreateOk = TpAnswer(TP_OP_CREATE_CARD, 1);
const CKIVEvent kCreateFailed = TpAnswer(TP_OP_CREATE_CARD, 0);
const CKIVEvent kWriteOk = TpAnswer(TP_OP_ADD_CONTRACT, 1);
// Delivered and not delivered are the same posted event and differ only in the status, 1 or 0.
const int kDistributed = AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END * 10 + 1;
const int kNotDistributed = AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END * 10;
const std::string kRead = "CardInformation " + std::to_string(CST_DISPENSER_COMP) + " 0";
const std::string kDistribute = "DistributeMedia 1 3 1";

// Starts with a basket already filled with one product of two tokens, so that the distribution can
// be tested without a selection or a payment before it.
class TokenDistribution : public TokenSale {
protected:
    TokenDistribution() {
        CFareTicket ticket(kMediaKindSaleToken, CST_DISPENSER_COMP);
        ticket.SetProductCode(310);
        tx.AddFareProduct({CFareProduct(ticket, 2)});
        // Makes the product current, which adding it does not show by itself. EXPECT is used
        // because the ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(tx.LocateNextFareProduct());
    }
    void Run(const std::vector<CKIVEvent>& events) {
        for (const CKIVEvent& event : events) Send(event);
    }
};

struct DistributionCase {
    const char* name;
    // With simulation on, no command goes to the dispenser and the read starts without a token
    // event; ticket processing is still called as usual.
    bool simulation;
    std::vector<CKIVEvent> events;
    int state;
    std::vector<std::string> dispenserCalls;
    std::vector<std::string> tpCalls;
    std::vector<int> posted;
};

std::ostream& operator<<(std::ostream& out, const DistributionCase& c) { return out << c.name; }

class TokenDistributionCase : public TokenDistribution, public ::testing::WithParamInterface<DistributionCase> {};

TEST_P(TokenDistributionCase, FollowsTheDispenserAndTicketProcessing) {
    const DistributionCase& c = GetParam();
    dispenser.simulation = c.simulation;
    (void)sale->StartDistribution();
    Run(c.events);
    EXPECT_EQ(sale->GetState(), c.state);
    // The recorders are not cleared after the start, so the lists include the opening
    // DistributeMedia command.
    EXPECT_EQ(dispenser.calls, c.dispenserCalls);
    EXPECT_EQ(app.tpCalls, c.tpCalls);
    EXPECT_EQ(app.PostedTypes(), c.posted);
}

// In the plain run each answer triggers the next step: token on reader, read; read done, create;
// created, add contract; written, eject; delivered, post success. A failed step keeps the token
// with RwKeepCard and begins again at the read with the next token on the reader, whether or not
// the kept event came first. A delivery reported before the contract is written ends as not
// distributed. While a token is being kept, deliveries, late reads and ejects are ignored, but a
// failed prepare-card event ends the step.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TokenDistributionCase,
    ::testing::Values(
        DistributionCase{
            "OneToken",
            false,
            {kTokenOnReader, kReadOk, kCreateOk, kWriteOk, Dispenser(DISPENSER_EVT_USERTYPE_RW_EJECTCARD), kDelivered},
            S::STATE_IDLE,
            {kDistribute, "RwEjectMedia"},
            {kRead, "CreateCard", "AddContract 1"},
            {kDistributed}},
        DistributionCase{"AFailedReadThenANewToken",
                         false,
                         {kTokenOnReader, TpAnswer(TP_OP_CARD_INFORMATION, 0), kTokenKept, kTokenOnReader, kReadOk,
                          kCreateOk, kWriteOk, kDelivered},
                         S::STATE_IDLE,
                         {kDistribute, "RwKeepCard", "RwEjectMedia"},
                         {kRead, kRead, "CreateCard", "AddContract 1"},
                         {kDistributed}},
        DistributionCase{"AFailedWriteOfTicketProcessingThenANewToken",
                         false,
                         {kTokenOnReader, kReadOk, kCreateOk, TpAnswer(TP_OP_ADD_CONTRACT, 0, true, 1), kTokenOnReader,
                          kReadOk, kCreateOk, kWriteOk, kDelivered},
                         S::STATE_IDLE,
                         {kDistribute, "RwKeepCard", "RwEjectMedia"},
                         {kRead, "CreateCard", "AddContract 1", kRead, "CreateCard", "AddContract 1"},
                         {kDistributed}},
        DistributionCase{"SimulationSkipsTheDispenser",
                         true,
                         {kReadOk, kCreateOk, kWriteOk},
                         S::STATE_IDLE,
                         {},
                         {kRead, "CreateCard", "AddContract 1"},
                         {kDistributed}},
        DistributionCase{
            "DeliveredBeforeTheToken", false, {kDelivered}, S::STATE_IDLE, {kDistribute}, {}, {kNotDistributed}},
        DistributionCase{"DeliveredBeforeTheRead",
                         false,
                         {kTokenOnReader, kDelivered},
                         S::STATE_IDLE,
                         {kDistribute},
                         {kRead},
                         {kNotDistributed}},
        DistributionCase{"DeliveredBeforeTheWrite",
                         false,
                         {kTokenOnReader, kReadOk, kCreateOk, kDelivered},
                         S::STATE_IDLE,
                         {kDistribute},
                         {kRead, "CreateCard", "AddContract 1"},
                         {kNotDistributed}},
        DistributionCase{"AnAnswerWithoutItsRecordIsIgnored",
                         false,
                         {kTokenOnReader, TpAnswer(TP_OP_CARD_INFORMATION, 1, false), kReadOk, kCreateOk,
                          TpAnswer(TP_OP_ADD_CONTRACT, 1, false)},
                         S::STATE_DISTRIBUTION_ADD_CONTRACT,
                         {kDistribute},
                         {kRead, "CreateCard", "AddContract 1"},
                         {}},
        DistributionCase{"KeepCardOnlyActsOnItsEvents",
                         false,
                         {kTokenOnReader, kReadOk, kCreateFailed, kDelivered, kReadOk,
                          Dispenser(DISPENSER_EVT_USERTYPE_RW_EJECTCARD), kTokenKept,
                          Dispenser(DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD, 0)},
                         S::STATE_IDLE,
                         {kDistribute, "RwKeepCard"},
                         {kRead, "CreateCard"},
                         {kNotDistributed}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs four failures on one sale, which also shows that each error exit leaves it ready for
// another start. The posted events are cleared between the runs, so each comparison sees a single
// result.
TEST_F(TokenDistribution, FailedCommandsAndAnUnavailableDispenserEndInTheErrorExit) {
    dispenser.distributeResult = 1;
    (void)sale->StartDistribution();
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed});
    EXPECT_TRUE(trace.Has(1, "BeginDistribution_Start() - ERROR on MediaDispenser DistributeMedia command"));

    dispenser.distributeResult = 0;
    app.posted.clear();
    // The request itself is refused here, so no answer will come and the sale must end without
    // waiting for one.
    app.tpQueued = false;
    (void)sale->StartDistribution();
    Send(kTokenOnReader);
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed});
    EXPECT_TRUE(trace.Has(1, "BeginDistribution_CardInfo - CallTpCardInformation Failed"));

    app.tpQueued = true;
    app.posted.clear();
    dispenser.ejectResult = 1;
    (void)sale->StartDistribution();
    Run({kTokenOnReader, kReadOk, kCreateOk, kWriteOk});
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed});
    EXPECT_TRUE(trace.Has(1, "BeginDistribution_Eject() - RwEjectMedia failed !"));

    app.posted.clear();
    app.unavailable[4] = true;
    (void)sale->StartDistribution();
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed});
    EXPECT_TRUE(trace.Has(1, "BeginDistribution_Start() - Token is KO !"));
    EXPECT_EQ(sale->GetState(), S::STATE_IDLE);
}

TEST_F(TokenDistribution, FiveKeptTokensThenTheReaderAlarmCountedOverTheSale) {
    app.selection.unitPrice = 200;
    app.selection.quantity = 2;
    (void)sale->StartSelection();
    EXPECT_EQ(sale->GetRetryCount(), 0);
    // Three tokens kept for the first token of the sale, which is then delivered.
    (void)sale->StartDistribution();
    Send(kTokenOnReader);
    // Each round reads a token, fails to create the card, sees the token kept and gets the next
    // one on the reader, which adds 1 to the retry count.
    for (int kept = 0; kept < 3; ++kept) Run({kReadOk, kCreateFailed, kTokenKept, kTokenOnReader});
    Run({kReadOk, kCreateOk, kWriteOk, kDelivered});
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kDistributed});
    // A successful delivery does not reset the count, because the limit applies to the whole sale
    // and not to each token.
    EXPECT_EQ(sale->GetRetryCount(), 3);
    // The second token has two more kept, the sixth failure raises the alarm.
    app.posted.clear();
    dispenser.calls.clear();
    (void)sale->StartDistribution();
    Send(kTokenOnReader);
    for (int kept = 0; kept < 2; ++kept) Run({kReadOk, kCreateFailed, kTokenOnReader});
    // The count stands at 3 + 2 = 5, the limit from FakeApp. This further failure is not counted
    // and keeps no token; it raises the alarm and ends the distribution.
    Run({kReadOk, kCreateFailed});
    EXPECT_EQ(sale->GetRetryCount(), 5);
    EXPECT_EQ(dispenser.calls, (std::vector<std::string>{kDistribute, "RwKeepCard", "RwKeepCard", "RaiseCSCAlarm"}));
    EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed});
    // The pre-sales continue the count; a new selection starts it again.
    (void)sale->StartPreSalesSelection();
    EXPECT_EQ(sale->GetRetryCount(), 5);
    (void)sale->StartSelection();
    EXPECT_EQ(sale->GetRetryCount(), 0);
}

TEST_F(TokenDistribution, TheDistributeReportRecordsOneContainerOnly) {
    (void)sale->StartDistribution();
    Run({kTokenOnReader, kReadOk, kCreateOk, kWriteOk});
    ASSERT_EQ(sale->GetState(), S::STATE_DISTRIBUTION_EJECT);
    // A report is recorded only when it speaks of exactly one item. With 0 or 2 items, container 9
    // must not reach the transaction, whose report stays 0.
    for (const std::int32_t items : {0, 2}) {
        Send(DistributeReport(9, items));
        EXPECT_EQ(tx.GetDispenserReport(), 0);
    }
    EXPECT_TRUE(trace.Has(1, "TreatAllMediaDispenser - Error in Distribute Report, nb items: 2"));
    Send(Dispenser(DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT));
    EXPECT_TRUE(trace.Has(1, "TreatAllMediaDispenser - Get Tag in Distribute Report failed "));
    Send(DistributeReport(10, 1));
    EXPECT_EQ(tx.GetDispenserReport(), 10);
    // The container number is stored on the current ticket as well as in the transaction, so both
    // have to be written.
    EXPECT_EQ(tx.GetCurrentFareTicket()->GetDispenserReportCode(), 10);
}

// The watchdog of every step, 9 and 12 included: nobody answers, the money goes back.
TEST_F(TokenDistribution, AStepNobodyAnswersEndsInTheErrorExit) {
    // Pairs each waiting state with the shortest list of events that leads there. A new
    // distribution state that waits for an answer needs an entry here.
    const std::vector<std::pair<int, std::vector<CKIVEvent>>> steps = {
        {S::STATE_DISTRIBUTION_START, {}},
        {S::STATE_DISTRIBUTION_CARD_INFO, {kTokenOnReader}},
        {S::STATE_DISTRIBUTION_CREATE_CARD, {kTokenOnReader, kReadOk}},
        {S::STATE_DISTRIBUTION_ADD_CONTRACT, {kTokenOnReader, kReadOk, kCreateOk}},
        {S::STATE_DISTRIBUTION_KEEP_CARD, {kTokenOnReader, kReadOk, kCreateFailed}},
        {S::STATE_DISTRIBUTION_EJECT, {kTokenOnReader, kReadOk, kCreateOk, kWriteOk}},
    };
    for (const auto& [state, events] : steps) {
        app.posted.clear();
        // Empties the map so that the delay read below must come from this round and not from the
        // one before.
        app.armed.clear();
        (void)sale->StartDistribution();
        Run(events);
        ASSERT_EQ(sale->GetState(), state);
        EXPECT_EQ(app.armed[TOKEN_SALE_TIMER_DISTRIBUTION], 6500U) << state;
        // Only the watchdog may run during a distribution. count() is used because operator[]
        // would create the entry whose absence is checked.
        EXPECT_EQ(app.armed.count(TOKEN_SALE_TIMER_SELECTION), 0U) << state;
        Send(Timer(TOKEN_SALE_TIMER_DISTRIBUTION));
        EXPECT_EQ(sale->GetState(), S::STATE_IDLE) << state;
        EXPECT_EQ(app.PostedTypes(), std::vector<int>{kNotDistributed}) << state;
        // The fake does not remove a timer when its event is sent, so a count of 0 shows that the
        // sale itself disarmed the watchdog on its way out.
        EXPECT_EQ(app.armed.count(TOKEN_SALE_TIMER_DISTRIBUTION), 0U) << state;
    }
    // A late expiry after the end changes nothing.
    app.posted.clear();
    Send(Timer(TOKEN_SALE_TIMER_DISTRIBUTION));
    EXPECT_TRUE(app.posted.empty());
}

}  // namespace
