/*
 * Lets a test drive one cash payment event by event, with no devices and no real clock. The
 * fixture links the payment to the fakes, and its helpers turn a coin, a timer or a key into an
 * event that goes through Feed to ForwardEvent. What the payment does in return is kept in the
 * fakes: posted events and armed timers, drawn lines, receipt counts and cash calls. A basket must
 * be set before the payment starts, since the price requested comes from it. Records pile up until
 * a test clears them.
 */
#pragma once
// The cash payment automaton on scripted neighbours: an application, a
// user-interface bridge and a claim receipt printer that record what they are
// asked, and the scripted cash service.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/ScriptedCashPayment.h"

namespace cashtest {

// Answers come from public fields that a test sets directly. Timers are merely noted here; none
// expires until the test sends its event.
class FakeApplication : public ICashPaymentApplication {
public:
    void Post(const CKIVEvent& event) override { posted.push_back(event); }
    // armed keeps the latest delay for each id and loses it on disarming, while armings keeps the
    // full history, from which a test can work out deadlines.
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override {
        armed[id] = delayMs;
        armings.emplace_back(id, delayMs);
    }
    void DisarmTimer(std::uint16_t id) override { armed.erase(id); }
    std::int32_t GetMaxCoinInsertionPerTx() const override { return maxCoins; }
    std::int32_t GetMaxBanknoteInsertionPerTx() const override { return maxBanknotes; }
    std::int32_t GetErrorMsgTimeOut() const override { return errorMs; }
    std::int32_t GetAfterReceiptTimeout() const override { return afterReceiptMs; }
    std::int32_t GetCancelTimeOut() const override { return cancelMs; }
    int GetMachineType() const override { return machineType; }
    bool IsTestMode() const override { return testMode; }
    bool IsUnavailable(int flag) const override { return unavailable.count(flag) != 0; }
    std::int32_t GetSaleValue1() const override { return 7; }
    std::int32_t GetSaleValue2() const override { return 9; }
    // Reading the choice clears it: after qrSelected is set, the first call gives true and the
    // next false.
    bool TakeQrPaymentSelected() override { return std::exchange(qrSelected, false); }
    void StartIncidentAlarmWatch() override { ++alarmWatches; }

    std::vector<CKIVEvent> posted;
    std::map<std::uint16_t, std::uint32_t> armed;
    // Every arming, in order.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> armings;
    std::int32_t maxCoins = 15;
    std::int32_t maxBanknotes = 15;
    // The three delays differ, so the value found in armed tells which setting was used.
    std::int32_t errorMs = 5000;
    std::int32_t afterReceiptMs = 8000;
    std::int32_t cancelMs = 30000;
    int machineType = 1;
    bool testMode = false;
    std::set<int> unavailable;
    bool qrSelected = false;
    int alarmWatches = 0;
};

// Each call as one line of text.
class FakeBridge : public ICashPaymentScreens {
public:
    int DisplayInformation(int message) override { return Add("Info " + std::to_string(message)); }
    int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) override {
        std::string line = "Help " + std::to_string(code);
        for (const auto& [kind, value] : pairs) line += " (" + std::to_string(kind) + "," + std::to_string(value) + ")";
        return Add(line);
    }
    int DisplayAction(const std::list<int>& actions, bool mode) override {
        return Add("Action" + List(actions) + " mode " + std::to_string(mode ? 1 : 0));
    }
    int DisplayTicketManageAction(const std::list<int>& actions) override { return Add("Manage" + List(actions)); }
    void PlayVoice(int sequence) override { (void)Add("Voice " + std::to_string(sequence)); }
    // The voice is the last parameter but stands before the icons in the text: "Pay 60 40 50 2 101
    // icons 8,-1 (1,1)" has voice 101.
    int DisplayPaymentScreen(int remaining, int paid, int unit, int count, const PaymentMeanIcons& icons,
                             int voice) override {
        return Add(Values("Pay", {remaining, paid, unit, count, voice}) + Icons(icons));
    }
    int DisplayPaymentScreenKind32(int remaining, int paid, int unit, int line, const PaymentMeanIcons& icons,
                                   int voice) override {
        return Add(Values("Pay32", {remaining, paid, unit, line, voice}) + Icons(icons));
    }
    int DisplayPaymentScreenKind27(int remaining, int paid, int v1, int v2, const PaymentMeanIcons& icons,
                                   int voice) override {
        return Add(Values("Pay27", {remaining, paid, v1, v2, voice}) + Icons(icons));
    }
    int DisplayPaymentScreenKind28(int remaining, int paid, int v1, int v2, const PaymentMeanIcons& icons,
                                   int voice) override {
        return Add(Values("Pay28", {remaining, paid, v1, v2, voice}) + Icons(icons));
    }
    int DisplayPaidAmount(int paid) override { return Add("Paid " + std::to_string(paid)); }
    int DisplayTransactionEnd(int paid, int change, int unit, int quantity, int delivered, int code) override {
        return Add(Values("End", {paid, change, unit, quantity, delivered, code}));
    }
    int DisplayTransactionEndKind32(int paid, int change, int unit, int line, int delivered, int code) override {
        return Add(Values("End32", {paid, change, unit, line, delivered, code}));
    }
    // Kinds 27 and 28 get no delivered count, so their lines have five numbers where the others
    // have six.
    int DisplayTransactionEndKind27(int paid, int change, int v1, int v2, int code) override {
        return Add(Values("End27", {paid, change, v1, v2, code}));
    }
    int DisplayTransactionEndKind28(int paid, int change, int v1, int v2, int code) override {
        return Add(Values("End28", {paid, change, v1, v2, code}));
    }

    // Hands over the lines and leaves the list empty, so two calls in a row never return the same
    // line twice.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;

private:
    int Add(std::string line) {
        lines.push_back(std::move(line));
        return 0;
    }
    static std::string List(const std::list<int>& values) {
        std::string text = " [";
        // The text starts as " [", two characters long, so a longer one already holds a value and
        // needs a comma: 1 and 4 give " [1,4]", an empty list " []".
        for (int value : values) text += (text.size() > 2 ? "," : "") + std::to_string(value);
        return text + "]";
    }
    static std::string Values(const char* head, std::initializer_list<int> values) {
        std::string text = head;
        for (int value : values) text += " " + std::to_string(value);
        return text;
    }
    static std::string Icons(const PaymentMeanIcons& icons) {
        std::string text = " icons " + std::to_string(icons.first) + "," + std::to_string(icons.second);
        for (const auto& [mean, on] : icons.entries)
            text += " (" + std::to_string(mean) + "," + std::to_string(on) + ")";
        return text;
    }
};

// Kept apart from the receipts because each Create makes a new one that its holder may destroy;
// the counts have to outlast it.
struct ReceiptLog {
    int created = 0;
    int events = 0;
    int claims = 0;
    int prints = 0;
    bool printResult = true;
};

class FakeReceipt : public ICashClaimReceipt {
public:
    explicit FakeReceipt(ReceiptLog& log) : m_log(log) {}
    void AddEventAction(const CKIVEvent&) override { ++m_log.events; }
    void AddClaimAction() override { ++m_log.claims; }
    // Counts the attempt before giving the result, so a failed print that is tried again shows as
    // 2.
    bool Print() override {
        ++m_log.prints;
        return m_log.printResult;
    }

private:
    ReceiptLog& m_log;
};

class FakeReceipts : public ICashClaimReceipts {
public:
    std::unique_ptr<ICashClaimReceipt> Create() override {
        ++log.created;
        return std::make_unique<FakeReceipt>(log);
    }
    ReceiptLog log;
};

class CashPaymentFixture : public ::testing::Test {
protected:
    void SetUp() override { Make(); }

    // Builds a new payment on the same fakes, which keep their records and settings; a test that
    // calls it again must reset what it needs. Without cash, Activate is expected to fail.
    void Make(bool withCash = true) {
        CRororoduzPayment::Links links;
        links.application = &app;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        links.clock = [this] { return tick; };
        links.sourceId = 27;
        // withCash is captured by value because the function is stored in the links and must not
        // refer to a parameter of a finished call.
        links.resolve = [this, withCash] {
            CashPaymentComponents c;
            c.mmi = &bridge;
            c.cash = withCash ? &cash : nullptr;
            c.receipts = &receipts;
            c.alarmManager = &alarms;
            return c;
        };
        payment = std::make_unique<CRororoduzPayment>(links);
        ASSERT_EQ(payment->Activate(), withCash ? AUTOMATON_OK : AUTOMATON_FAILED);
    }

    // `count` tokens at `price` each.
    void Basket(std::int32_t price, std::uint32_t count) {
        // The reset comes first so that the values set after it stand. It also forgets earlier
        // deliveries, but inserted is left as it was.
        tx.Reset();
        tx.SetTransactionKind(TRANSACTION_KIND_TOKENS);
        CFareTicket token(kMediaKindSaleToken, CST_DISPENSER_COMP);
        token.SetProductCode(310);
        token.SetPrices(price, 0, price, 0, 0);
        tx.AddFareProduct({CFareProduct(token, count)});
        tx.SetUnitPrice(price);
        tx.SetQuantity(static_cast<std::int32_t>(count));
    }
    void Deliver(int count) {
        for (int i = 0; i < count; ++i) {
            // Asking for more tokens than the basket still has fails the test here; the ASSERT
            // leaves Deliver, not the test body.
            ASSERT_TRUE(tx.LocateNextFareProduct());
            ASSERT_TRUE(tx.SetCurrentTicketIssued(true));
        }
    }
    int Feed(const CKIVEvent& event) { return payment->ForwardEvent(event); }
    // An insertion as the cash library reports it, a second after the last one.
    void Insert(std::int32_t value, std::int32_t type = 1) {
        tick += 1000;
        inserted += value;
        // Reports what is still due after this coin: with 100 requested, 20 gives 80 and then 10
        // gives 70. An overpayment goes negative, as 50 and then 100 give -50.
        Feed(testsupport::cashevents::Coin(payment->GetRequestedPrice() - inserted, value, type));
    }
    // The end of the acceptance as the cash library reports it.
    void EndAcceptance(bool changePossible = true) {
        // The report with the total comes before the answer that closes the acceptance, so the
        // amount is known when the payment is ended.
        Feed(testsupport::cashevents::Report(static_cast<std::uint32_t>(payment->GetRequestedPrice()),
                                             static_cast<std::uint32_t>(inserted), changePossible));
        Feed(testsupport::cashevents::AcceptAnswer(true));
    }
    // Sends the expiry whether or not the timer is armed, and leaves app.armed as it is.
    void Timer(std::uint16_t id) {
        CKIVEvent event(SELF_COMP, TIMER_EVENT);
        event.SetUserType(static_cast<std::int16_t>(id));
        Feed(event);
    }
    void Mmi(std::int16_t userType, std::int16_t status) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(status);
        Feed(event);
    }
    // The events sent to the owner, as (user type, status).
    std::vector<std::pair<int, int>> Sent() const {
        std::vector<std::pair<int, int>> sent;
        for (const CKIVEvent& event : app.posted) sent.emplace_back(event.GetUserType(), event.GetStatus());
        return sent;
    }
    int State() const { return payment->GetState(); }

    FakeApplication app;
    CTransactionInfo tx{nullptr};
    EventHoldQueue hold;
    saletest::TraceRecorder trace;
    FakeBridge bridge;
    testsupport::ScriptedCash cash;
    FakeReceipts receipts;
    testsupport::NullAlarmManager alarms;
    std::uint32_t tick = 100000;
    // Running total of Insert, which neither Make nor Basket sets back to 0.
    std::int32_t inserted = 0;
    // Declared last and so destroyed first, while the fakes it points to still exist.
    std::unique_ptr<CRororoduzPayment> payment;
};

}  // namespace cashtest
