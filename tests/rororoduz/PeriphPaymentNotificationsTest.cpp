// The payment automaton's notifications as the host receives them.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "rororoduz/src/fiduciaryautomaton/FidAutoNotification.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

using namespace std::chrono_literals;

// One event as the host got it: automatic or return, its type and command.
struct Raised {
    bool isReturn;
    std::uint32_t eventType;
    std::uint32_t command;
    // Compares the three fields, which lets whole lists of events be checked with one EXPECT_EQ,
    // their order and number included.
    bool operator==(const Raised&) const = default;
};

// Used by the test library when a comparison fails: an event is printed as "auto 1601/" or "return
// 2/" and the command, instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Raised& r) {
    return out << (r.isReturn ? "return " : "auto ") << r.eventType << "/" << r.command;
}

// A test builds a notification by hand and gives it to the peripheral's handler on its own thread.
// The resulting events can therefore be read as soon as `Notify` returns, without a wait.
class PeriphPaymentNotificationTest : public BoxFixture {
protected:
    CRororoduzPeriph& Payment() { return Periph(); }
    // Takes a reference that is not const because the handler takes such a pointer. A notification
    // must therefore have a name in the test and cannot be passed straight from `Make`.
    void Notify(FidAutoNotification& notification) { Payment().OnFidAutoNotification(&notification); }
    // What the numbers mean depends on the code. An insertion has its kind in `Result`, its value
    // in `Amount` and the sum still due in `Extra`; the end of a transaction has the price in
    // `Result` and the sum inserted in `Amount`; a payback has the sum to pay back in `Amount` and
    // the sum paid in `Extra`.
    static FidAutoNotification Make(std::uint32_t code, std::uint32_t result = 0, std::uint32_t amount = 0,
                                    std::uint32_t extra = 0) {
        FidAutoNotification n;
        n.Code = code;
        n.Result = result;
        n.Amount = amount;
        n.Extra = extra;
        return n;
    }
    // `mark` is the number of events recorded before the step under test, hence the index of the
    // first new one. If nothing was raised since, the result is empty.
    std::vector<Raised> RaisedSince(std::size_t mark) const {
        std::vector<Raised> out;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            out.push_back({events[i].isReturn, events[i].eventType, events[i].xfsCommand});
        }
        return out;
    }
    template <class Record>
    static Record Read(const testsupport::CRecordingHost::Event& event) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        const auto record = reader.Read<Record>();
        // A payload that cannot be read fails the test here, and the zeroed record returned
        // instead lets the remaining checks run without touching an empty optional.
        EXPECT_TRUE(record.has_value());
        return record.value_or(Record{});
    }
    static std::vector<cash::RororoduzMoneyEntry> Entries(const testsupport::CRecordingHost::Event& event,
                                                          const cash::SListSlot& slot) {
        // The slot must have been read from this same event. A list that cannot be read comes back
        // empty, just like a list without entries, so tests that expect pieces check the size
        // first.
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        return reader.List<cash::RororoduzMoneyEntry>(slot).value_or(std::vector<cash::RororoduzMoneyEntry>{});
    }
    static bool Signalled(platform::Event& event) { return event.Wait(0ms) == platform::WaitStatus::Signalled; }
};

TEST_F(PeriphPaymentNotificationTest, EventsPerCodeInOrder) {
    using cash::CMD_ACCEPT_PAYMENT;
    struct Case {
        const char* name;
        // A function and not a ready notification, so that the table holds plain lambdas without
        // captures and the row's notification is made when its turn comes.
        FidAutoNotification (*make)();
        std::vector<Raised> raised;
        bool answers;  // the waiting command handler is released
    };
    // An empty event list means that the host hears nothing. A refund result is such a row: it
    // just releases the waiting handler, which reports the refund itself. A failed encash still
    // raises 1607 before its failing completion, and a query for the payment means differs from a
    // change by the completion that follows the same report.
    const Case cases[] = {
        {"start succeeded",
         [] { return Make(FidAutoN_TransactionStartResult, 1); },
         {{false, 1601, CMD_ACCEPT_PAYMENT}},
         true},
        {"start failed",
         [] { return Make(FidAutoN_TransactionStartResult, 0); },
         {{true, 2, CMD_ACCEPT_PAYMENT}},
         true},
        {"change of amount", [] { return Make(FidAutoN_ChangeTransactionParamResult, 1); }, {}, false},
        {"coin inserted",
         [] { return Make(FidAutoN_MoneyInserted, 0, 10, 20); },
         {{false, 1602, CMD_ACCEPT_PAYMENT}},
         false},
        {"coin of value 0", [] { return Make(FidAutoN_MoneyInserted, 0, 0, 20); }, {}, false},
        {"coin rejected", [] { return Make(FidAutoN_MoneyRejected, 0, 0, 20); }, {}, false},
        {"time-out", [] { return Make(FidAutoN_TransactionTimeout, 1); }, {{false, 1603, CMD_ACCEPT_PAYMENT}}, false},
        {"encash",
         [] { return Make(FidAutoN_EncashResult, 1, 150); },
         {{false, 1607, cash::CMD_ENCASH}, {true, 1, cash::CMD_ENCASH}},
         true},
        {"encash failed",
         [] { return Make(FidAutoN_EncashResult, 2, 0); },
         {{false, 1607, cash::CMD_ENCASH}, {true, 2, cash::CMD_ENCASH}},
         true},
        {"payback",
         [] { return Make(FidAutoN_PaybackResult, 1, 30, 30); },
         {{false, 1608, cash::CMD_PAYBACK}, {true, 1, cash::CMD_PAYBACK}},
         true},
        {"refund", [] { return Make(FidAutoN_RefundResult, 1, 0); }, {}, true},
        {"prepare refund", [] { return Make(FidAutoN_PrepareRefundResult, 1, 5); }, {}, true},
        {"payment means change",
         [] { return Make(FidAutoN_PaymentMeansChange); },
         {{false, 1612, cash::CMD_GET_PAYMENT_MEANS}},
         false},
        {"payment means query",
         [] { return Make(FidAutoN_GetPaymentMeansResult); },
         {{false, 1612, cash::CMD_GET_PAYMENT_MEANS}, {true, 1, cash::CMD_GET_PAYMENT_MEANS}},
         false},
        {"reserved code", [] { return Make(9); }, {}, false},
    };
    CRororoduzPeriph& periph = Payment();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FidAutoNotification n = c.make();
        // Set before the notification is given, since an answer is matched with the code that is
        // being waited for. The rows that expect false show codes that release nobody, even when
        // theirs is the code expected.
        periph.ExpectAutomatonAnswer(n.Code);  // a handler waits for this very answer
        // The rows share one peripheral and one host, so the events of earlier rows have to be
        // left out of the comparison.
        const std::size_t mark = m_host.Events().size();
        Notify(n);
        EXPECT_EQ(RaisedSince(mark), c.raised);
        // A wait of 0 ms only asks whether the release is there already, so a row that expects
        // none costs no time.
        EXPECT_EQ(periph.WaitAutomatonAnswer(std::chrono::milliseconds(0)), c.answers);
    }
    // The change of amount releases its own wait.
    EXPECT_TRUE(periph.TakeRelease(RororoduzWait::DenyPaymentDone));
}

TEST_F(PeriphPaymentNotificationTest, PayloadBytes) {
    CRororoduzPeriph& periph = Payment();
    // Declared at 0 so that the single coin below can be seen in each of the three counters.
    for (const char* name : {"COIN_INSERTION", "AVL_COIN_INSERTION", "MNT_COIN_INSERTION"}) {
        m_host.DeclareVariable(kPeriph, name, 0);
    }
    // An overpaying note: the amount still due wraps; a coin of value 0 still counts.
    FidAutoNotification note = Make(FidAutoN_MoneyInserted, 1, 50, static_cast<std::uint32_t>(-20));
    Notify(note);
    // A coin worth nothing is not reported to the host but is still counted. That is why three
    // notifications give two events, while the counters go up.
    FidAutoNotification zero = Make(FidAutoN_MoneyInserted, 0, 0, 10);
    Notify(zero);
    FidAutoNotification qr = Make(FidAutoN_MoneyInserted, 2, 30, 0);
    Notify(qr);
    const auto inserted = AutoEvents(1602);
    ASSERT_EQ(inserted.size(), 2u);
    const auto noteReport = Read<cash::RororoduzMoneyInsertion>(inserted[0]);
    EXPECT_EQ(inserted[0].data.size(), sizeof(cash::RororoduzMoneyInsertion));
    // The -20 travels as the unsigned value 4294967276 and is read back as a signed field, which
    // restores the -20: the customer has put in 20 too much.
    EXPECT_EQ(noteReport.remaining, -20);
    EXPECT_EQ(noteReport.kind, cash::MONEY_KIND_BANKNOTE);
    EXPECT_EQ(noteReport.value, 50u);
    EXPECT_EQ(noteReport.accepted, 1);
    EXPECT_EQ(Read<cash::RororoduzMoneyInsertion>(inserted[1]).kind, cash::MONEY_KIND_QRCODE);
    for (const char* name : {"COIN_INSERTION", "AVL_COIN_INSERTION", "MNT_COIN_INSERTION"}) {
        // Exactly 1: the coin was counted, the note and the QR code payment were not.
        EXPECT_EQ(m_host.Variable(kPeriph, name), 1) << name;
    }

    // The end of an exact payment: change possible without asking the boxes.
    const RororoduzInsertedPieceMap money{{{0, 10}, 2}, {{1, 50}, 1}};
    FidAutoNotification end = Make(FidAutoN_TransactionEnd, 70, 70);
    end.InsertedMoney = money;
    Notify(end);
    auto ends = AutoEvents(1605);
    ASSERT_EQ(ends.size(), 1u);
    auto report = Read<cash::RororoduzPaymentReport>(ends[0]);
    EXPECT_EQ(report.price, 70u);
    EXPECT_EQ(report.inserted, 70u);
    EXPECT_EQ(report.changePossible, 1);
    const auto entries = Entries(ends[0], report.money);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, cash::MONEY_KIND_COIN);
    EXPECT_EQ(entries[0].value, 10u);
    EXPECT_EQ(entries[0].count, 2u);
    EXPECT_EQ(entries[1].kind, cash::MONEY_KIND_BANKNOTE);
    EXPECT_EQ(entries[1].value, 50u);

    // Less than due: a failure, unless the time ran out first.
    for (const bool timedOut : {false, true}) {
        SCOPED_TRACE(timedOut);
        if (timedOut) {
            FidAutoNotification timeout = Make(FidAutoN_TransactionTimeout, 1);
            Notify(timeout);
        }
        FidAutoNotification shortEnd = Make(FidAutoN_TransactionEnd, 70, 20);
        Notify(shortEnd);
        const auto completion = Events(cash::CMD_ACCEPT_PAYMENT).back();
        EXPECT_TRUE(completion.isReturn);
        EXPECT_EQ(completion.eventType, timedOut ? 1u : 2u);
        // The completion carries a single byte 0 in both rounds, whether its type says success or
        // failure.
        EXPECT_EQ(completion.data, std::vector<std::uint8_t>{0});
        EXPECT_EQ(Read<cash::RororoduzPaymentReport>(AutoEvents(1605).back()).changePossible, 0);
        EXPECT_FALSE(periph.IsTransactionTimedOut());
    }
    ends = AutoEvents(1605);
    report = Read<cash::RororoduzPaymentReport>(ends.back());
    // The short ends were sent without inserted pieces, so the list is empty although the inserted
    // sum in the report is 20.
    EXPECT_TRUE(Entries(ends.back(), report.money).empty());

    // A payback lists every coin before every note.
    const RororoduzPieceMap coins{{5, 1}, {10, 2}};
    const RororoduzPieceMap notes{{50, 1}};
    FidAutoNotification payback = Make(FidAutoN_PaybackResult, 1, 75, 75);
    payback.CoinsPaidBack = coins;
    payback.NotesPaidBack = notes;
    Notify(payback);
    const auto paybacks = AutoEvents(1608);
    ASSERT_EQ(paybacks.size(), 1u);
    const auto paid = Read<cash::RororoduzPaybackReport>(paybacks[0]);
    EXPECT_EQ(paid.toPayBack, 75u);
    EXPECT_EQ(paid.paidBack, 75u);
    const auto paidEntries = Entries(paybacks[0], paid.money);
    ASSERT_EQ(paidEntries.size(), 3u);
    EXPECT_EQ(paidEntries[0].value, 5u);
    EXPECT_EQ(paidEntries[1].value, 10u);
    EXPECT_EQ(paidEntries[2].kind, cash::MONEY_KIND_BANKNOTE);

    FidAutoNotification encash = Make(FidAutoN_EncashResult, 1, 150);
    Notify(encash);
    const auto encashed = AutoEvents(1607);
    ASSERT_EQ(encashed.size(), 1u);
    std::uint32_t total = 0;
    // The encash event carries no record, just the bare total, so the size must be checked before
    // the copy below reads from it.
    ASSERT_EQ(encashed[0].data.size(), sizeof total);
    // Copied and not read through a cast pointer, since a byte buffer need not be aligned for a
    // 32-bit value.
    std::memcpy(&total, encashed[0].data.data(), sizeof total);
    EXPECT_EQ(total, 150u);

    FidAutoNotification means = Make(FidAutoN_GetPaymentMeansResult);
    Notify(means);
    const auto meansEvents = AutoEvents(1612);
    ASSERT_EQ(meansEvents.size(), 1u);
    // The payload is the fixed record and nothing behind it, which agrees with the lists checked
    // next: a notification without payment means gives a count of 0 in each slot.
    ASSERT_EQ(meansEvents[0].data.size(), sizeof(cash::RororoduzPaymentMeansReport));
    const auto lists = Read<cash::RororoduzPaymentMeansReport>(meansEvents[0]);
    for (const cash::SListSlot& list : lists.lists) EXPECT_EQ(list.count, 0u);
}

TEST_F(PeriphPaymentNotificationTest, TimeOutThenShortEndSucceedsAndOnlyAnOverpaymentAsksForChange) {
    using cash::CMD_ACCEPT_PAYMENT;
    // Reads the computation's requests from the recorded steps: one `RefundPlanned` note per
    // request, with the amount as its value. An empty list therefore means that change was not
    // asked for at all.
    const auto askedForChange = [&] {
        std::vector<std::uint32_t> amounts;
        for (const RororoduzStepNote& note : m_steps.Notes()) {
            if (note.step == RororoduzStep::RefundPlanned) amounts.push_back(note.value);
        }
        return amounts;
    };
    const std::size_t mark = m_host.Events().size();
    FidAutoNotification timeout = Make(FidAutoN_TransactionTimeout, 1);
    Notify(timeout);
    // 70 due, 20 inserted: the difference would wrap, so the boxes are not asked.
    FidAutoNotification shortEnd = Make(FidAutoN_TransactionEnd, 70, 20);
    Notify(shortEnd);
    // The order matters to the host: the time-out first, then the report of what was inserted, and
    // the completion last. It is a success although 50 is still missing, because the time ran out.
    EXPECT_EQ(RaisedSince(mark), (std::vector<Raised>{{false, 1603, CMD_ACCEPT_PAYMENT},
                                                      {false, 1605, CMD_ACCEPT_PAYMENT},
                                                      {true, 1, CMD_ACCEPT_PAYMENT}}));
    EXPECT_EQ(Read<cash::RororoduzPaymentReport>(AutoEvents(1605).back()).changePossible, 0);
    // 20 - 70 in unsigned arithmetic would be 4294967246, and asking for that much change would
    // make no sense.
    EXPECT_TRUE(askedForChange().empty());

    // 70 due, 100 inserted: 30 to give back, asked of the change computation.
    FidAutoNotification overpaid = Make(FidAutoN_TransactionEnd, 70, 100);
    Notify(overpaid);
    // The list covers the whole test, so the single 30 also confirms that the short payment before
    // it added no request.
    EXPECT_EQ(askedForChange(), std::vector<std::uint32_t>{30});
    EXPECT_EQ(Events(CMD_ACCEPT_PAYMENT).back().eventType, 1u);
}

TEST_F(PeriphPaymentNotificationTest, RefundResultsAppendAsCoins) {
    CRororoduzPeriph& periph = Payment();
    // Two results follow each other as two passes of one refund would. The remainder is replaced,
    // 20 and then 0, while the pieces are added to those already held.
    for (const std::uint32_t remaining : {20u, 0u}) {
        FidAutoNotification refund = Make(FidAutoN_RefundResult, 1, remaining);
        refund.RefundedMoney = RororoduzPieceMap{{10, 1}, {50, 1}};
        Notify(refund);
        EXPECT_EQ(periph.PaymentState().refundRemaining, remaining);
    }
    EXPECT_TRUE(periph.PaymentState().refundSucceeded);
    EXPECT_TRUE(periph.PaymentState().refundListValid);
    // Two results with two values each give four entries: the second result is appended and not
    // merged into equal values.
    ASSERT_EQ(periph.PaymentState().refundResult.pieces.size(), 4u);
    // The map of refunded pieces has no kind in it, so the 50 is listed as a coin like the 10.
    for (const auto& entry : periph.PaymentState().refundResult.pieces) EXPECT_EQ(entry.kind, cash::MONEY_KIND_COIN);
    EXPECT_EQ(periph.PaymentState().refundResult.pieces.back().value, 50u);

    // A preparation appends nothing and keeps its own remainder and verdict.
    FidAutoNotification prepare = Make(FidAutoN_PrepareRefundResult, 0, 15);
    prepare.RefundedMoney = RororoduzPieceMap{{10, 1}};
    Notify(prepare);
    EXPECT_EQ(periph.PaymentState().prepareRemaining, 15u);
    EXPECT_FALSE(periph.PaymentState().prepareSucceeded);
    EXPECT_EQ(periph.PaymentState().refundResult.pieces.size(), 4u);
    EXPECT_TRUE(Traced("Prepare Refund result", "Nb = 1, Value = 10"));
}

TEST_F(PeriphPaymentNotificationTest, FailedStartAlarmRules) {
    struct Case {
        const char* name;
        std::uint32_t paymentKind;
        bool alreadySet;
        bool raisedHere;
    };
    // A failed start raises the alarm for payment kind 1 when it is not set yet. Kind 2 raises
    // none, and an alarm that is already set is not sent to the host again.
    const Case cases[] = {
        {"cash payment", 1, false, true},
        {"card add-value payment", 2, false, false},
        {"alarm already set", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a peripheral without the alarm and the payment state of the one before;
        // `Payment()` gives a new one after this. The host's record goes on, which is why the
        // counts below are compared with a starting value.
        m_periph.reset();
        CRororoduzPeriph& periph = Payment();
        if (c.alreadySet) periph.SetAlarm("ALARM_OUT_OF_SERVICE");
        periph.SetPaymentKind(c.paymentKind);
        periph.SetAcceptorsOpen(true);
        std::size_t sets = 0;
        // Counts the calls that reached the host. The alarm's state would not do: for an alarm
        // that was set beforehand it is true whether or not the call was repeated.
        const auto countSets = [&] {
            std::size_t n = 0;
            for (const auto& call : m_host.AlarmChanges()) {
                if (call.operation == "SetAlarm" && call.name == "ALARM_OUT_OF_SERVICE") ++n;
            }
            return n;
        };
        // Taken after the case has set its own alarm, so that this call is not mistaken for one
        // made by the failed start.
        sets = countSets();
        const std::size_t mark = m_host.Events().size();
        FidAutoNotification failed = Make(FidAutoN_TransactionStartResult, 0);
        Notify(failed);
        EXPECT_EQ(countSets() - sets, c.raisedHere ? 1u : 0u);
        EXPECT_EQ(periph.GetAlarmState("ALARM_OUT_OF_SERVICE"), c.raisedHere || c.alreadySet);
        // The completion is the same in the three cases: whether the alarm is raised has no effect
        // on what the command returns.
        EXPECT_EQ(RaisedSince(mark), (std::vector<Raised>{{true, 2, cash::CMD_ACCEPT_PAYMENT}}));
        // Nothing opened: the main thread may poll again.
        EXPECT_FALSE(periph.AreAcceptorsOpen());
    }
}

}  // namespace
