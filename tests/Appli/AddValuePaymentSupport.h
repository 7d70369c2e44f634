/*
 * Drives a real add-value payment whose screens, cash, receipts, alarms and application are fakes
 * held by the fixture. Make wires them together and activates the payment, and Start opens a sale;
 * the other helpers build the events that the cash library, a timer, the screen or the printer
 * would send and pass them through Feed. What the payment does in return is read from the fakes'
 * records, from Sent and from State. Time stands still except where a test moves `tick`.
 */
#pragma once
// The add-value cash payment on the cash payment's scripted neighbours, with
// a user-interface bridge that records the add-value screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Appli/src/payment/CAddValueRororoduzPayment.h"
#include "Appli/src/sales/SalesLinks.h"
#include "mmi/MMICodes.h"
#include "Services/Inta/ICmdAddValue.h"
#include "tests/Appli/CashPaymentSupport.h"

namespace avpaytest {

// Each call as one line of text.
class FakeAddValueBridge : public IAddValuePaymentScreens {
public:
    int DisplayAddValueInserted(int balance, int inserted, int left) override {
        return Add("Inserted " + std::to_string(balance) + " " + std::to_string(inserted) + " " + std::to_string(left));
    }
    int DisplayAddValueCardMessage(int code) override { return Add("Card " + std::to_string(code)); }
    int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) override {
        std::string line = "Help " + std::to_string(code);
        for (const auto& [kind, value] : pairs) line += " (" + std::to_string(kind) + "," + std::to_string(value) + ")";
        return Add(line);
    }
    // The comma is left out right after the bracket, so actions 1 and 2 with the flag set give
    // "Action [1,2] 1".
    int DisplayAction(const std::list<int>& actions, bool flag) override {
        std::string line = "Action [";
        for (int action : actions) line += (line.back() == '[' ? "" : ",") + std::to_string(action);
        return Add(line + "] " + std::to_string(flag ? 1 : 0));
    }
    void PlayVoice(int sequence) override { (void)Add("Voice " + std::to_string(sequence)); }

    // Hands over the lines and leaves the record empty, so the next call shows only what was
    // displayed since.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;

private:
    int Add(std::string line) {
        lines.push_back(std::move(line));
        return 0;
    }
};

// Keeps only which indicator was started; the three other arguments are dropped.
class FakeServitude : public ISalesServitude {
public:
    int IndicStartSoundSignal(int indicator, std::int32_t, std::int32_t, std::int32_t) override {
        signals.push_back(indicator);
        return 0;
    }
    std::vector<int> signals;
};

using P = CAddValueRororoduzPayment;
namespace ev = testsupport::cashevents;

class AddValuePaymentFixture : public ::testing::Test {
protected:
    void SetUp() override { Make(); }

    // A test may call this again, for instance with false, to replace the payment with one lacking
    // parameters. The fakes stay, together with what they have recorded.
    void Make(bool withParameters = true) {
        P::Links links;
        links.application = &app;
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        // Reads `tick` at each call, so changing the member moves the payment's time.
        links.clock = [this] { return tick; };
        links.sourceId = 27;
        // `withParameters` is captured by value because the payment keeps this function after Make
        // has returned.
        links.resolve = [this, withParameters] {
            AddValuePaymentComponents c;
            c.mmi = &bridge;
            c.cash = &cash;
            c.receipts = &receipts;
            c.alarmManager = &alarms;
            c.servitude = &servitude;
            c.parameters = withParameters;
            return c;
        };
        payment = std::make_unique<P>(links);
        // A failed ASSERT leaves only this helper, not the test that called it; the same goes for
        // Start.
        ASSERT_EQ(payment->Activate(), AUTOMATON_OK);
    }

    // A card of `balance` and an acceptance opened for `price`.
    void Start(std::int32_t price, std::int32_t balance = 700) {
        // Reset has to come before the kind, price and card are set, or it would undo them.
        tx.Reset();
        tx.SetTransactionKind(TRANSACTION_KIND_ADD_VALUE);
        tx.SetPaymentPrice(price);
        AddValueCardRecord card{};
        card.balance = balance;
        tx.SetAddValueRecord(&card);
        inserted = 0;
        ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
        ASSERT_EQ(State(), P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START);
    }
    int Feed(const CKIVEvent& event) { return payment->ForwardEvent(event); }
    // An insertion as the cash library reports it, `gapMs` after the last one.
    void Insert(std::int32_t value, std::int32_t type = 2, std::uint32_t gapMs = 1000) {
        tick += gapMs;
        inserted += value;
        // The amount left is taken after adding this insertion and can go below zero: for an
        // amount of 300, inserting 100 and then 500 reports 200 and then -300.
        Feed(ev::Coin(payment->GetPaymentAmount() - inserted, static_cast<std::uint32_t>(value), type));
    }
    // The end of the acceptance as the cash library reports it.
    void EndAcceptance(bool ok = true) {
        Feed(ev::Report(static_cast<std::uint32_t>(payment->GetPaymentAmount()), static_cast<std::uint32_t>(inserted)));
        Feed(ev::AcceptAnswer(ok));
    }
    // Plays the expiry of a timer as an event from the payment itself, with the timer's number as
    // user type. It does not check that the timer was armed.
    void Timer(std::uint16_t id) {
        CKIVEvent event(SELF_COMP, TIMER_EVENT);
        event.SetUserType(static_cast<std::int16_t>(id));
        Feed(event);
    }
    void Action(std::int16_t code) {
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(MMICode(KIVMMI_EVT_USERTYPE_ACTION));
        event.SetStatus(code);
        Feed(event);
    }
    void AddValue() { Action(KIVMMI_ACTION_CONFIRM); }
    void Cancel() { Action(KIVMMI_ACTION_CANCEL); }
    void Return() { Action(KIVMMI_ACTION_RETURN); }
    void PrintEnd(bool ok) {
        CKIVEvent event(RECEIPT_COMP, RETURN_EVENT);
        event.SetUserType(5);
        event.SetStatus(ok ? 1 : 0);
        Feed(event);
    }
    // The events sent to the owner, as (user type, status).
    std::vector<std::pair<int, int>> Sent() const {
        std::vector<std::pair<int, int>> sent;
        for (const CKIVEvent& event : app.posted) sent.emplace_back(event.GetUserType(), event.GetStatus());
        return sent;
    }
    int State() const { return payment->GetState(); }

    cashtest::FakeApplication app;
    CTransactionInfo tx{nullptr};
    EventHoldQueue hold;
    saletest::TraceRecorder trace;
    FakeAddValueBridge bridge;
    testsupport::ScriptedCash cash;
    cashtest::FakeReceipts receipts;
    testsupport::NullAlarmManager alarms;
    FakeServitude servitude;
    std::uint32_t tick = 100000;
    // The total of this sale's insertions, kept apart from the transaction's own sum so that the
    // reported amounts do not depend on the code under test.
    std::int32_t inserted = 0;
    // Declared last so that it is destroyed first, while the fakes it points to still exist.
    std::unique_ptr<P> payment;
};

}  // namespace avpaytest
