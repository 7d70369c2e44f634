// Over random sales on a cash service that answers each command at random
// (done, partly done then failed, refused): whatever happens, the money paid
// is what the sale keeps plus what went back plus what is claimed.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "mmi/MMICodes.h"
#include "tests/Appli/CashPaymentSupport.h"

namespace {

using cashtest::CashPaymentFixture;
using P = CRororoduzPayment;
namespace ev = testsupport::cashevents;

// How the scripted cash service treats one command. Refused makes the call itself return an error
// and no answer event follows; Partial hands out part of the money and then answers with a
// failure.
enum class Outcome { Done, Partial, Refused };

// Plays whole sales against a small ledger: Draw picks a sale, RunSale inserts the money, Answer
// turns the recorded cash calls into events and adds up what went back, and Settle feeds those
// events until the payment is idle.
class CashPaymentPropertyTest : public CashPaymentFixture {
protected:
    struct Sale {
        std::int32_t price = 0;
        std::uint32_t count = 0;
        bool cancelled = false;
        // Counts insertions, banknotes included. The cancel takes place only if the price has not
        // been reached by then.
        std::size_t coinsBeforeCancel = 0;
        bool acceptanceOk = true;
        bool changePossible = true;
        std::uint32_t delivered = 0;
        Outcome refund = Outcome::Done;
        Outcome payback = Outcome::Done;
        Outcome encash = Outcome::Done;
    };

    // Of the six equally likely draws, 0 to 2 give Done, 3 and 4 Partial, and 5 Refused.
    Outcome Pick() {
        const int draw = std::uniform_int_distribution<int>(0, 5)(rng);
        return draw < 3 ? Outcome::Done : draw < 5 ? Outcome::Partial : Outcome::Refused;
    }
    // Prices are multiples of 10 from 10 to 200 for one to three items. About one sale in four is
    // to be cancelled, one in eight has a failing acceptance and one in five cannot give change.
    // The delivered count never exceeds the count bought.
    Sale Draw() {
        Sale s;
        s.price = 10 * std::uniform_int_distribution<int>(1, 20)(rng);
        s.count = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, 3)(rng));
        s.cancelled = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        s.coinsBeforeCancel = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 3)(rng));
        s.acceptanceOk = std::uniform_int_distribution<int>(0, 7)(rng) != 0;
        s.changePossible = std::uniform_int_distribution<int>(0, 4)(rng) != 0;
        s.delivered = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(0, static_cast<int>(s.count))(rng));
        s.refund = Pick();
        s.payback = Pick();
        s.encash = Pick();
        return s;
    }

    // Answers the commands made since the last look, as the cash library would.
    void Answer(const Sale& s) {
        // The position is kept between calls, so each recorded command is answered once, including
        // those made while earlier answers were being fed.
        for (; handled < cash.calls.size(); ++handled) {
            const auto& call = cash.calls[handled];
            // A denial with a price only follows an insertion; the one with 0 closes the
            // acceptance. The flag keeps a second such denial from producing another report.
            if (call.name == "DenyPayment" && call.first == 0 && !acceptanceClosed) {
                acceptanceClosed = true;
                queue.push_back(ev::Report(static_cast<std::uint32_t>(payment->GetRequestedPrice()),
                                           static_cast<std::uint32_t>(inserted), s.changePossible));
                queue.push_back(ev::AcceptAnswer(true));
            } else if (call.name == "Refund" && s.refund != Outcome::Refused) {
                const auto amount = static_cast<std::uint32_t>(call.first);
                // A partial refund returns a third in whole units: 100 gives 33. The ledger is
                // raised by that amount, not by the amount asked for.
                const std::uint32_t back = s.refund == Outcome::Done ? amount : amount / 3;
                returned += static_cast<std::int32_t>(back);
                queue.push_back(ev::RefundingDone(back));
                queue.push_back(ev::Answer(RORORODUZ_EVT_USERTYPE_REFUND, s.refund == Outcome::Done));
            } else if (call.name == "Payback" && s.payback != Outcome::Refused) {
                const auto all = static_cast<std::uint32_t>(tx.GetPaidAmount());
                const std::uint32_t back = s.payback == Outcome::Done ? all : all / 2;
                returned += static_cast<std::int32_t>(back);
                queue.push_back(ev::CanceledPayment(all, back));
                queue.push_back(ev::Answer(RORORODUZ_EVT_USERTYPE_PAYBACK, s.payback == Outcome::Done));
            } else if (call.name == "Encash" && s.encash != Outcome::Refused) {
                queue.push_back(ev::Answer(RORORODUZ_EVT_USERTYPE_ENCASH, s.encash == Outcome::Done));
            }
        }
    }
    // Delivers the answers, and ends the screens that wait, until the payment rests.
    void Settle(const Sale& s) {
        // Bounds the loop, so a payment that never becomes idle fails the test instead of hanging
        // it.
        for (int guard = 0; guard < 100; ++guard) {
            Answer(s);
            if (!queue.empty()) {
                const CKIVEvent next = queue.front();
                queue.pop_front();
                Feed(next);
                // One event is fed per pass, so the commands it causes are answered before the
                // next pass decides whether a screen has to be ended.
                continue;
            }
            if (State() == P::STATE_IDLE) return;
            Timer(P::RORORODUZ_SCREEN_TIMER);
        }
        FAIL() << "the payment does not rest, state " << State();
    }

    void RunSale(const Sale& s) {
        Make();
        app.posted.clear();
        cash.calls.clear();
        cash.results.clear();
        // The error result must go with the missing answer in Answer; otherwise the payment would
        // wait for an event that never comes.
        if (s.refund == Outcome::Refused) cash.results["Refund"] = 5;
        if (s.payback == Outcome::Refused) cash.results["Payback"] = 5;
        if (s.encash == Outcome::Refused) cash.results["Encash"] = 5;
        handled = 0;
        queue.clear();
        inserted = 0;
        returned = 0;
        acceptanceClosed = false;
        Basket(s.price, s.count);
        ASSERT_EQ(payment->StartPayment(), AUTOMATON_OK);
        const std::int32_t total = s.price * static_cast<std::int32_t>(s.count);
        const std::int32_t values[] = {10, 20, 50, 100, 500};
        std::size_t coins = 0;
        // Stops when the price is reached, possibly overpaid by the last piece, or when the drawn
        // number of insertions before the cancel is reached.
        while (inserted < total && !(s.cancelled && coins == s.coinsBeforeCancel)) {
            const std::int32_t value = values[std::uniform_int_distribution<int>(0, 4)(rng)];
            Insert(value, value >= 100 ? 2 : 1);
            ++coins;
        }
        if (s.cancelled && inserted < total) {
            Mmi(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
        } else {
            // The report is fed directly here, so the acceptance is marked closed first and Answer
            // will not send a second one.
            acceptanceClosed = true;
            Feed(ev::Report(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(inserted), s.changePossible));
            Feed(ev::AcceptAnswer(s.acceptanceOk));
        }
        Settle(s);
        std::int32_t kept = 0;
        // Only a sale whose last message is a payment done can deliver and keep money. In the
        // other cases kept stays 0, and the whole sum must have been returned or claimed.
        if (!Sent().empty() && Sent().back() == std::pair<int, int>{AUTOMATON_EVT_USERTYPE_PAY_END, P::PAYMENT_DONE}) {
            Deliver(static_cast<int>(s.delivered));
            kept = s.price * static_cast<std::int32_t>(s.delivered);
            tx.SetPrepareRefundAnswered(true);
            (void)payment->StartRefund();
            Settle(s);
        }
        // For example, two items at 50 paid with 150 and one delivered keep 50 and owe 100. If the
        // refund is partial, 33 goes back and 67 has to be claimed: 50 + 33 + 67 = 150.
        EXPECT_EQ(tx.GetPaidAmount(), kept + returned + tx.GetClaimAmount())
            << "price " << s.price << " x" << s.count << " cancelled " << s.cancelled << " paid " << tx.GetPaidAmount()
            << " delivered " << s.delivered << " refund " << static_cast<int>(s.refund) << " payback "
            << static_cast<int>(s.payback) << " encash " << static_cast<int>(s.encash);
    }

    // The fixed seed makes each run draw the same sales with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng{20261216};
    std::size_t handled = 0;
    std::deque<CKIVEvent> queue;
    std::int32_t returned = 0;
    bool acceptanceClosed = false;
};

TEST_F(CashPaymentPropertyTest, PaidIsKeptPlusReturnedPlusClaimed) {
    for (int round = 0; round < 400; ++round) {
        RunSale(Draw());
        // Stops at the first broken sale, whose drawn values are in the failure message.
        if (HasFailure()) break;
    }
}

}  // namespace
