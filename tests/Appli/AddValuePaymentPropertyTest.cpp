// Over random add-value sales on a cash service that answers each command at
// random (done, partly done then failed, refused): whatever happens, the sale
// returns to idle and the money paid is what was encashed plus what went back
// plus what is claimed.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "tests/Appli/AddValuePaymentSupport.h"

namespace {

using avpaytest::AddValuePaymentFixture;
using avpaytest::P;
namespace ev = testsupport::cashevents;

// Partial sends half the money back on a payback and then reports failure; on an encash it only
// reports failure. Refused makes the command itself return an error, and no event follows.
enum class Outcome { Done, Partial, Refused };
// FailedAcceptance presses the same button as AddValue but has the acceptance answer with a
// failure. That failure shows only if the price was not reached first, since reaching it already
// queues a good answer.
enum class Ending { AddValue, Cancel, TimeOut, Alarm, FailedAcceptance };
// Written leads to the refund step, Failed to a payback, and Unknown to a payback with the card's
// state marked unknown beforehand.
enum class Write { Written, Failed, Unknown };

// Plays one drawn sale at a time against the payment. Answer turns the commands recorded by the
// fake cash service into queued events, Settle delivers them one by one, and Distribute starts the
// second half after a successful payment. `handled`, `queue`, `acceptanceClosed` and `returned`
// belong to one round and must be reset together with `cash.calls`.
class AddValuePaymentPropertyTest : public AddValuePaymentFixture {
protected:
    struct Sale {
        std::int32_t price = 0;
        std::vector<std::int32_t> values;
        Ending ending = Ending::AddValue;
        Write write = Write::Written;
        Outcome payback = Outcome::Done;
        Outcome encash = Outcome::Done;
        bool testMode = false;
        bool printerMissing = false;
    };

    // Naming a choice twice doubles its chance: Done, Done, Partial, Refused makes Done half of
    // the draws. The list must not be empty, as the upper bound is size - 1.
    template <class T>
    T Pick(std::initializer_list<T> choices) {
        const auto index = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng);
        return *(choices.begin() + static_cast<std::ptrdiff_t>(index));
    }
    Sale Draw() {
        Sale s;
        // Prices run from 10 to 3000 in tens, while a 5 can be inserted, so the amount paid may be
        // one that cannot be added to a card.
        s.price = 10 * std::uniform_int_distribution<int>(1, 300)(rng);
        const int count = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int i = 0; i < count; ++i) s.values.push_back(Pick({5, 50, 100, 200, 500, 1000}));
        s.ending = Pick({Ending::AddValue, Ending::AddValue, Ending::Cancel, Ending::TimeOut, Ending::Alarm,
                         Ending::FailedAcceptance});
        s.write = Pick({Write::Written, Write::Written, Write::Failed, Write::Unknown});
        s.payback = Pick({Outcome::Done, Outcome::Done, Outcome::Partial, Outcome::Refused});
        s.encash = Pick({Outcome::Done, Outcome::Done, Outcome::Partial, Outcome::Refused});
        s.testMode = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
        s.printerMissing = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
        return s;
    }

    // Answers the commands made since the last look, as the cash library would.
    void Answer(const Sale& s) {
        // The cursor outlives the call, so each command is answered once however often this runs.
        for (; handled < cash.calls.size(); ++handled) {
            const auto& call = cash.calls[handled];
            if (call.name == "DenyPayment" && call.second == 0 && !acceptanceClosed) {
                acceptanceClosed = true;
                queue.push_back(ev::Report(static_cast<std::uint32_t>(payment->GetPaymentAmount()),
                                           static_cast<std::uint32_t>(tx.GetPaidAmount())));
                queue.push_back(ev::AcceptAnswer(s.ending != Ending::FailedAcceptance));
            } else if (call.name == "Payback" && s.payback != Outcome::Refused) {
                const auto all = static_cast<std::uint32_t>(tx.GetPaidAmount());
                // Whole division: of 155 paid, a partial payback returns 77, and the other 78 must
                // turn up as claimed.
                const std::uint32_t back = s.payback == Outcome::Done ? all : all / 2;
                returned += static_cast<std::int32_t>(back);
                queue.push_back(ev::CanceledPayment(all, back));
                queue.push_back(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, s.payback == Outcome::Done));
            } else if (call.name == "Encash" && s.encash != Outcome::Refused) {
                queue.push_back(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, s.encash == Outcome::Done));
            }
        }
    }
    // Delivers the answers, then the passenger's return action or the payment timer, until the payment rests.
    void Settle(const Sale& s) {
        // The limit turns a payment that never rests into a failed idle check instead of an
        // endless test.
        for (int guard = 0; guard < 50 && State() != P::STATE_IDLE; ++guard) {
            Answer(s);
            if (!queue.empty()) {
                const CKIVEvent event = queue.front();
                queue.pop_front();
                Feed(event);
            } else if (app.armed.count(P::ADDVALUE_PAYMENT_TIMER) != 0) {
                // Disarmed before it fires, because handling the expiry may arm the same timer
                // again, and erasing afterwards would lose that.
                app.armed.erase(P::ADDVALUE_PAYMENT_TIMER);
                Timer(P::ADDVALUE_PAYMENT_TIMER);
            } else if (State() == P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START) {
                Cancel();
            } else {
                Return();
            }
        }
        // The step that reached idle may have made a last command; this look still adds its
        // payback to `returned`.
        Answer(s);
    }
    // What the sales automaton does with the end of the payment.
    void Distribute(const Sale& s) {
        if (s.write == Write::Written) {
            (void)payment->StartRefund();
            return;
        }
        if (s.write == Write::Unknown) tx.SetAddValueResult(kAddValueCardStateUnknown);
        (void)payment->StartPayback();
    }

    // A fixed seed draws the same sales on each run, so the round number in a failure message
    // leads back to the same case.
    std::mt19937 rng{20261216};
    std::deque<CKIVEvent> queue;
    std::size_t handled = 0;
    // Set by whichever comes first, the price reached or a DenyPayment, so the report and the
    // answer are queued once a round.
    bool acceptanceClosed = false;
    std::int32_t returned = 0;
};

// All rounds run on the same payment object, so each also shows that the sale before it left the
// payment fit for another.
TEST_F(AddValuePaymentPropertyTest, PaidIsEncashedPlusPaidBackPlusClaimedAndTheSaleEndsIdle) {
    for (int round = 0; round < 400; ++round) {
        const Sale s = Draw();
        SCOPED_TRACE(::testing::Message() << "round " << round << " price " << s.price << " ending "
                                          << static_cast<int>(s.ending) << " write " << static_cast<int>(s.write));
        cash.calls.clear();
        cash.results.clear();
        app.posted.clear();
        app.armed.clear();
        app.testMode = s.testMode;
        app.unavailable.clear();
        if (s.printerMissing) app.unavailable.insert(9);
        // Set only for a refusal: the map was just emptied, and Answer queues nothing for a
        // refused command.
        if (s.payback == Outcome::Refused) cash.results["Payback"] = 5;
        if (s.encash == Outcome::Refused) cash.results["Encash"] = 5;
        queue.clear();
        handled = 0;
        acceptanceClosed = false;
        returned = 0;
        Start(s.price);
        for (std::int32_t value : s.values) {
            // An insertion may itself end the acceptance; the remaining values are then not
            // inserted.
            if (State() != P::STATE_ADDVALUE_RORORODUZ_PAYMENT_START) break;
            Insert(value, value >= 500 ? 2 : 1);
            // The amount asked reached, the library ends the acceptance by itself.
            if (tx.GetPaidAmount() >= s.price && !acceptanceClosed) {
                acceptanceClosed = true;
                queue.push_back(
                    ev::Report(static_cast<std::uint32_t>(s.price), static_cast<std::uint32_t>(tx.GetPaidAmount())));
                queue.push_back(ev::AcceptAnswer(true));
            }
            Answer(s);
        }
        // The queued answers are delivered only in Settle, so the ending reaches the payment
        // before the library's own end of acceptance.
        switch (s.ending) {
            case Ending::AddValue:
            case Ending::FailedAcceptance:
                AddValue();
                break;
            case Ending::Cancel:
                Cancel();
                break;
            case Ending::TimeOut:
                Feed(ev::Make(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT));
                break;
            case Ending::Alarm:
                Feed(ev::Alarm(RORORODUZ_COMP, 4, 1));
                break;
        }
        Settle(s);
        const std::int32_t paid = tx.GetPaidAmount();
        // Stays 0 for a sale that ends before distribution, by a payback, with refund status 2 or
        // in test mode. All of `paid` must then be found in `returned` and the claim.
        std::int32_t encashed = 0;
        ASSERT_FALSE(app.posted.empty());
        if (app.posted.back().GetUserType() == AUTOMATON_EVT_USERTYPE_ADDVALUE_PAY_END) {
            ASSERT_EQ(app.posted.back().GetStatus(), 1);
            // An amount such as 155 must not get as far as the card.
            ASSERT_EQ(paid % 10, 0);
            // Emptied so that the check after the second Settle can be met only by an event of the
            // distribution.
            app.posted.clear();
            Distribute(s);
            Settle(s);
            ASSERT_FALSE(app.posted.empty());
            const CKIVEvent& end = app.posted.back();
            // A written card keeps the money, encashed or left in the escrow when the encash failed.
            if (end.GetUserType() == AUTOMATON_EVT_USERTYPE_REFUND_END && end.GetStatus() != 2 && !s.testMode)
                encashed = paid;
        }
        EXPECT_EQ(State(), P::STATE_IDLE);
        const int last = app.posted.back().GetUserType();
        EXPECT_TRUE(last == AUTOMATON_EVT_USERTYPE_REFUND_END || last == AUTOMATON_EVT_USERTYPE_PAYBACK_END ||
                    last == AUTOMATON_EVT_USERTYPE_CANCEL)
            << last;
        // With 150 paid and a partial payback, 0 encashed, 75 returned and 75 claimed add up.
        EXPECT_EQ(paid, encashed + returned + tx.GetClaimAmount());
        // The rounds share one payment, so a failure could spill over into the next ones and hide
        // the first cause.
        if (HasFailure()) return;
    }
}

}  // namespace
