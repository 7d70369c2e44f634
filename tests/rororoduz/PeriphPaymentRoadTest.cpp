// A payment through the started peripheral's real automatons on the fake
// drivers: what the devices report reaches the host as the payment's events.
#include <chrono>
#include <thread>
#include <vector>

#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;

// Reads back what the recording host received. The host's list mixes returns with automatic
// events, so the helpers drop the returns before a test looks at types or payloads.
class PeriphPaymentRoad : public PeriphFixture {
protected:
    // Keeps the order of arrival, so index 0 is the first event of that type since the host was
    // created, not since some later point in the test.
    std::vector<testsupport::CRecordingHost::Event> AutoEvents(std::uint32_t type) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events()) {
            if (!event.isReturn && event.eventType == type) found.push_back(event);
        }
        return found;
    }
    // The automatic event types from `mark` on, in order.
    std::vector<std::uint32_t> AutoTypesSince(std::size_t mark) const {
        std::vector<std::uint32_t> types;
        const auto events = m_host.Events();
        for (std::size_t i = mark; i < events.size(); ++i) {
            if (!events[i].isReturn) types.push_back(events[i].eventType);
        }
        return types;
    }
    // A payload that can't be read as an insertion yields a default one, so the test then fails on
    // the compared values.
    static cash::RororoduzMoneyInsertion Insertion(const testsupport::CRecordingHost::Event& event) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        return reader.Read<cash::RororoduzMoneyInsertion>().value_or(cash::RororoduzMoneyInsertion{});
    }
};

TEST_F(PeriphPaymentRoad, ACoinAndANoteReachTheHostAndNothingPollsMeanwhile) {
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    CRororoduzAutomaton* const payment = periph->PaymentAutomaton();
    ASSERT_NE(payment, nullptr);

    payment->SendStartTransaction(100, 60000, true, false, false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !AutoEvents(cash::EVT_PAYMENT_STARTED).empty(); }, 60s));
    // The started event alone doesn't show that the automaton has reached its running state, so
    // the state is awaited too before any money goes in.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return payment->State() == CRororoduzAutomaton::RORORODUZ_AUTO_TRANSACTION_RUNNING; }, 60s));
    const int statusPolls = m_factory.ESM2500()->Script().Count("SendStatus");
    const int passes = m_polls;

    const std::size_t mark = m_host.Events().size();
    CHSEvent coin;
    coin.type = CHS_EVENT_COIN_INSERT;
    coin.result = E_RESULT_SUCCESS;
    // One coin in slot 0 counts for 10: of the 100 to pay, 90 remain. The note of 50 that follows
    // leaves 40.
    coin.coinInsert[0] = 1;
    m_factory.ESM2500()->RaiseResponse(coin);
    // Counted from the mark: a payment means may have been reported before it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return AutoTypesSince(mark).size() >= 2; }, 60s));
    // The note goes in only once both events of the coin have arrived; otherwise the two items
    // could interleave and the exact order below would not be fixed.
    periph->OnBnaEscrowResp(50);
    ASSERT_TRUE(testsupport::WaitFor([&] { return AutoTypesSince(mark).size() >= 4; }, 60s));

    // Each item, then the payment means it leaves.
    EXPECT_EQ(AutoTypesSince(mark), (std::vector<std::uint32_t>{cash::EVT_MONEY_INSERTED, cash::EVT_PAYMENT_MEANS,
                                                                cash::EVT_MONEY_INSERTED, cash::EVT_PAYMENT_MEANS}));
    const auto inserted = AutoEvents(cash::EVT_MONEY_INSERTED);
    const auto first = Insertion(inserted[0]);
    EXPECT_EQ(first.kind, cash::MONEY_KIND_COIN);
    EXPECT_EQ(first.value, 10u);
    EXPECT_EQ(first.remaining, 90);
    const auto second = Insertion(inserted[1]);
    EXPECT_EQ(second.kind, cash::MONEY_KIND_BANKNOTE);
    EXPECT_EQ(second.value, 50u);
    EXPECT_EQ(second.remaining, 40);

    // The main thread keeps passing, but asks no device while the payment runs.
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_polls >= passes + 3; }, 60s));
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendStatus"), statusPolls);
    EXPECT_EQ(periph->Stop(), INTA_RESULT_OK);
}

}  // namespace
