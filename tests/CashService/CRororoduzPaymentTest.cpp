// Opening and closing a payment and the synchronous questions.
#include <atomic>
#include <cstring>
#include <thread>

#include "KivCore/RororoduzEvents.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/EIntaResult.h"
#include "sim/drivers/client/SimControlClient.h"
#include "tests/CashService/RororoduzTestSupport.h"
#include "tests/support/TestService.h"

using namespace cashtest;

namespace {

// Starts from the plain fixture; the tests that need a running service call Started(), and some
// ask Service() without starting it.
class CashPayment : public CashServiceTest {
protected:
    ~CashPayment() override {
        // Switches the QR code choice off again, so a test that turned it on does not leave it
        // set. The pointer is checked because a test may end without a service.
        if (m_service) m_service->SetQrCodePayment(false);
    }
};

// Fills the block with consecutive numbers from the given one, so a shifted, short or mixed copy
// shows up in a comparison. The result is the raw bytes of the structure, as the library would
// send them.
std::vector<std::uint8_t> ElementState(std::uint32_t first) {
    cash::RororoduzElementState state;
    for (std::size_t i = 0; i < cash::RororoduzElementState::kValues; ++i) state.values[i] = first + i;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&state);
    return {bytes, bytes + sizeof(state)};
}

}  // namespace

TEST_F(CashPayment, AcceptPaymentModeFollowsTheQrCodeChoice) {
    CRororoduz& service = Started();
    EXPECT_EQ(service.AcceptPayment(150, 60), 0);
    service.SetQrCodePayment(true);
    EXPECT_TRUE(service.IsQrCodePayment());
    EXPECT_EQ(service.AcceptPayment(150, 60), 0);
    EXPECT_EQ(service.AcceptPaymentSelection(100, 30), 0);
    // Without QR code the time of 60 passes unchanged with mode 3; with it the time becomes 120
    // and the mode 4. AcceptPaymentSelection uses mode 2 and keeps its 30 even while the QR code
    // choice is on.
    const std::vector<std::string> expected = {"AcceptPayment(150,60,3)", "AcceptPayment(150,120,4)",
                                               "AcceptPayment(100,30,2)"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(CashPayment, AcceptPaymentRenewsTheAutomaticResetQuota) {
    CRororoduz& service = Started();
    struct Case {
        bool s02, s03;
        int countS02, countS03;  // after the payment opened, from 2 and 2
    } cases[] = {{true, false, 2, 0}, {false, true, 0, 2}, {false, false, 0, 0}, {true, true, 0, 0}};
    // Both counters start at 2. One survives the opening of a payment only if its own flag is the
    // only one set: S02 alone leaves 2 and 0, while both flags or neither leave 0 and 0. The flags
    // are down afterwards in all four cases.
    for (const auto& c : cases) {
        service.SetAutoResetState(2, 2, c.s02, c.s03);
        ASSERT_EQ(service.AcceptPayment(10, 0), 0);
        // Set to values that are not expected back, so the checks only pass if GetAutoResetState
        // filled them in.
        int s02 = -1, s03 = -1;
        bool r02 = true, r03 = true;
        service.GetAutoResetState(s02, s03, r02, r03);
        EXPECT_EQ(s02, c.countS02) << c.s02 << c.s03;
        EXPECT_EQ(s03, c.countS03) << c.s02 << c.s03;
        EXPECT_FALSE(r02 || r03);
    }
    service.SetAutoResetState(1, 1, true, false);
    ASSERT_EQ(service.AcceptPaymentSelection(10, 0), 0);
    int s02 = 0, s03 = 0;
    bool r02 = false, r03 = true;
    service.GetAutoResetState(s02, s03, r02, r03);
    EXPECT_TRUE(s02 == 1 && s03 == 1 && r02 && !r03);  // the selection leaves them as they are
}

TEST_F(CashPayment, ElementStateAnswers) {
    CRororoduz& service = Started();
    // Valid, raised before the request returns.
    m_sim->SetElementStateAnswer(ESimAnswer::Now, ElementState(100));
    // 84 bytes is the size of the whole block, the smallest buffer used here that gets an answer.
    std::uint8_t buffer[84] = {};
    // The answer comes in while the request is still running, so the service must be ready to
    // receive it before it asks.
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 84), ElementState(100));
    // Valid, from the library's thread.
    m_sim->SetElementStateAnswer(ESimAnswer::Later, ElementState(7));
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 84), ElementState(7));
    // A buffer of 80 bytes: asked and awaited, nothing copied.
    std::uint8_t small[84];
    // Fills the buffer with a pattern, so that even a partial copy would be visible.
    std::memset(small, 0xee, sizeof(small));
    EXPECT_EQ(service.GetElementState(small, 80), 3);
    EXPECT_EQ(small[0], 0xee);
    // An answer of the wrong size.
    m_sim->SetElementStateAnswer(ESimAnswer::Now, std::vector<std::uint8_t>(80, 1));
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 3);
    // Refused at once.
    m_sim->Script("GetElementState", INTA_RESULT_NOT_STARTED, 1);
    // The refusal is scripted for one request only. No answer can follow it, and the caller gets
    // the same 3 as for a bad answer.
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 3);
}

TEST_F(CashPayment, ElementStateMissingThenLateWritesNowhere) {
    CRororoduz& service = Started();
    service.SetTiming({100ms, 1ms});  // after the start, which has its own answer waits
    m_sim->SetElementStateAnswer(ESimAnswer::Never, {});
    std::uint8_t buffer[84];
    std::memset(buffer, 0xee, sizeof(buffer));
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 3);
    // The request has already given up, so its buffer no longer belongs to the service and a late
    // answer must not reach it.
    m_sim->RaiseAutoEvent(cash::CMD_ELEMENT_STATE, cash::EVT_ELEMENT_STATE, ElementState(1));
    EXPECT_EQ(buffer[0], 0xee);
    // Nobody waits: the answer is posted as an element-state event.
    ASSERT_TRUE(WaitPosted(RORORODUZ_COMP, AUTO_EVENT));
    EXPECT_EQ(m_events.Of(RORORODUZ_COMP, AUTO_EVENT).front().userType, 0);
}

TEST_F(CashPayment, ElementStateAnswerStandsWhileDoorsStatusAnswersArrive) {
    CRororoduz& service = Started();
    m_sim->SetElementStateAnswer(ESimAnswer::Now, ElementState(3));
    // Broken doors-status answers on another thread must not change the element-state verdict.
    std::atomic<bool> stop{false};
    std::thread doors([&] {
        while (!stop.load()) {
            // A doors answer without data is invalid. It arrives through the same entry as the
            // element state answers, so a verdict kept in common for both would be overwritten
            // here.
            service.IntaOnAutoEvent("PERIPHERAL", "Rororoduz", "", cash::CMD_GET_DOORS_STATUS, 0, 0,
                                    cash::EVT_DOORS_STATUS, nullptr, 0);
        }
    });
    int failed = 0;
    std::uint8_t buffer[84];
    // Many rounds give the two threads the chance to overlap at different points. Failures are
    // counted and checked once instead of being reported for each round.
    for (int i = 0; i < 2000; ++i) failed += service.GetElementState(buffer, sizeof(buffer)) != 0 ? 1 : 0;
    stop = true;
    // The thread uses the service and the flag by reference, so it must end before either of them
    // goes.
    doors.join();
    EXPECT_EQ(failed, 0);
}

TEST_F(CashPayment, BusyElementStateRequestIsRetriedUpToTheLimit) {
    CRororoduz& service = Started();
    m_sim->Script("GetElementState", INTA_RESULT_BUSY, 3);
    std::uint8_t buffer[84];
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 0);
    // Three busy answers and the accepted request make four calls.
    EXPECT_EQ(CountOf("GetElementState()"), 4u);
    m_sim->ClearCalls();
    m_sim->Script("GetElementState", INTA_RESULT_BUSY, -1);
    EXPECT_EQ(service.GetElementState(buffer, sizeof(buffer)), 3);
    // The limit is 100 requests in all, after which the answer is 3.
    EXPECT_EQ(CountOf("GetElementState()"), 100u);
}

TEST_F(CashPayment, RefundQuestion) {
    // Starts as true, so the false below shows that even a refused question writes its result.
    bool possible = true;
    EXPECT_EQ(Service().isRefundPossible(50, &possible), 5);
    EXPECT_FALSE(possible);
    CRororoduz& service = Started();
    m_sim->SetRefundPossible(true);
    EXPECT_EQ(service.isRefundPossible(50, &possible), 0);
    EXPECT_TRUE(possible);
    // The simulator still holds "possible", but a failed question must not pass that on: the
    // result goes back to false with the answer 5.
    m_sim->Script("IsMoneyReturnPossible", INTA_RESULT_PERIPHERAL_FAILURE, 1);
    EXPECT_EQ(service.isRefundPossible(50, &possible), 5);
    EXPECT_FALSE(possible);
}

TEST_F(CashPayment, PaymentMeansBlockCutsEachListAtFifty) {
    cash::RororoduzPaymentMeansReport report;
    cash::CPayloadBuilder builder(report);
    std::vector<std::uint32_t> first(60), second = {5, 10};
    // The values run from 1 to 60, so a value tells its place: entry 49 holding 50 is the last one
    // kept, and 51 to 60 are cut off.
    for (std::uint32_t i = 0; i < first.size(); ++i) first[i] = i + 1;
    builder.SetList(offsetof(cash::RororoduzPaymentMeansReport, lists[0]), first);
    builder.SetList(offsetof(cash::RororoduzPaymentMeansReport, lists[1]), second);
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    Service().FillPaymentMeansEvent(builder.Data(), builder.Size(), event);
    EXPECT_EQ(event.GetUserType(), 11);
    RororoduzPaymentMeans block;
    // The whole block travels under tag 16 and must be read back with its full size.
    ASSERT_EQ(event.GetData(16, &block, sizeof(block)), 0);
    EXPECT_EQ(block.firstCount, 50u);
    EXPECT_EQ(block.first[49], 50u);
    EXPECT_EQ(block.secondCount, 2u);
    EXPECT_EQ(block.second[1], 10u);
    // Places behind the stored values are zero, so a short list leaves no stray numbers.
    EXPECT_EQ(block.second[2], 0u);
}

TEST_F(CashPayment, PaybackOnlyNotes) {
    SRororoduzPaybackReport report;
    // A report without entries counts as notes only, as nothing in it contradicts that. One coin
    // among the entries turns the answer to false, and so does a missing report.
    EXPECT_TRUE(Service().PaymentPaybackMeansOnlyNotes(&report));
    report.entries.resize(2);
    report.entries[0].kind = cash::MONEY_KIND_BANKNOTE;
    report.entries[1].kind = cash::MONEY_KIND_COIN;
    EXPECT_FALSE(Service().PaymentPaybackMeansOnlyNotes(&report));
    EXPECT_FALSE(Service().PaymentPaybackMeansOnlyNotes(nullptr));
}

namespace {

// Turns a recorded posting back into an event, header and data together, so that its tags can be
// read with the same getters a receiver would use.
CKIVEvent Rebuilt(const SPosted& posted) {
    CKIVEvent event(posted.source, posted.type);
    event.Assign({posted.source, posted.type, posted.userType, posted.status}, posted.data);
    return event;
}

}  // namespace

// The whole road of a paid sale: the library's events come from its own
// threads, the coins from its control socket, the events through the dispatcher.
TEST_F(CashPayment, APaymentOfTwoCoinsIsReportedAndEncashedWithItsTags) {
    CRororoduz& service = Started();
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    ASSERT_EQ(service.AcceptPayment(300, 60), 0);
    // Picks the recorded events of one type and user type, in the order they were posted. It looks
    // afresh at each call, so WaitFor can poll with it.
    const auto posted = [&](EEventType type, std::int16_t userType) {
        std::vector<SPosted> out;
        for (const SPosted& p : m_events.Of(RORORODUZ_COMP, type))
            if (p.userType == userType) out.push_back(p);
        return out;
    };
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return !posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT).empty(); }));
    // The reply to the request itself must already be there, once, when the payment is announced
    // as accepted.
    EXPECT_EQ(posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT).size(), 1u);

    // The first coin goes through the client in this process, the second through the command line
    // tool, so both ways into the simulator are covered.
    ASSERT_EQ(cash.Send("coin 100"), "OK");
    ASSERT_EQ(testsupport::RunSimctl({"--cash", "Rororoduz", "coin", "200"}), 0);
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return !posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT).empty(); }));
    const auto coins = posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    ASSERT_EQ(coins.size(), 2u);
    // Each pair is the coin's value and what is left to pay: 300 - 100 = 200, then 200 - 200 = 0.
    const std::pair<std::uint32_t, std::int32_t> expected[] = {{100, 200}, {200, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        const CKIVEvent coin = Rebuilt(coins[i]);
        // The starting values differ from the right ones, so a tag that was not read cannot pass.
        std::int32_t remaining = -1, kind = 0;
        std::uint32_t value = 0;
        std::uint8_t accepted = 0;
        EXPECT_EQ(coin.GetLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, remaining), 0);
        EXPECT_EQ(coin.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind), 0);
        EXPECT_EQ(coin.GetULong(RORORODUZ_EVT_TAG_MONEY_VALUE, value), 0);
        EXPECT_EQ(coin.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted), 0);
        EXPECT_EQ(value, expected[i].first);
        EXPECT_EQ(remaining, expected[i].second);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(accepted, 1);
    }
    const CKIVEvent report = Rebuilt(posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT)[0]);
    std::uint32_t price = 0, inserted = 0;
    RororoduzEventMoneyList list{};
    EXPECT_EQ(report.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, price), 0);
    EXPECT_EQ(report.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted), 0);
    EXPECT_EQ(report.GetData(RORORODUZ_EVT_TAG_PAYMENT_ITEMS, &list, sizeof(list)), 0);
    EXPECT_EQ(price, 300u);
    EXPECT_EQ(inserted, 300u);
    // Only the sum of the first two entries is checked, 100 and 200 in whichever order. The third
    // entry must be unused.
    EXPECT_EQ(list.entries[0].value + list.entries[1].value, 300u);
    EXPECT_EQ(list.entries[2].count, 0u);

    ASSERT_EQ(service.Encash(), 0);
    // The return event closes the encashment, so the amount event is expected to be recorded by
    // the time it shows up.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ENCASH).empty(); }));
    const auto encashed = posted(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT);
    ASSERT_EQ(encashed.size(), 1u);
    std::uint32_t kept = 0;
    EXPECT_EQ(Rebuilt(encashed[0]).GetULong(RORORODUZ_EVT_TAG_ENCASHED_AMOUNT, kept), 0);
    EXPECT_EQ(kept, 300u);
    EXPECT_EQ(posted(RETURN_EVENT, RORORODUZ_EVT_USERTYPE_ENCASH)[0].status, 1);
    // The simulator's own view must agree: after the encashment nothing of the payment is left
    // open.
    EXPECT_EQ(cash.Send("payment"), "OK 0 0 0");
}

// The coin escrow a power cut left: the start's report is kept, and the settlement the application
// asks for waits for the library's answer from its thread; no answer in time says so.
TEST_F(CashPayment, TheStartsEscrowIsKeptAndItsSettlementWaitsForTheLibrarysAnswer) {
    CRororoduz& service = Started();
    // Plays the library's part by calling the service's event entry directly. The escrow is a copy
    // whose address is passed on, so it lives for the length of the call.
    const auto raise = [&service](std::uint32_t eventType, cash::RororoduzStartEscrow escrow) {
        return service.IntaOnAutoEvent("PERIPHERAL", "Rororoduz", "", cash::CMD_START_ESCROW, 0, 0, eventType, &escrow,
                                       sizeof escrow);
    };
    EXPECT_EQ(service.GetStartEscrowHeld(), 0);
    // Held at the start: 20, with nothing returned or encashed yet. The service keeps the amount
    // until a settlement is reported.
    EXPECT_EQ(raise(cash::EVT_ESCROW_HELD, {20, 0, 0}), 0);
    EXPECT_EQ(service.GetStartEscrowHeld(), 20);

    // SettleStartEscrow blocks its caller, so the answer has to come from a second thread. That
    // thread waits until the request appears in the call log; an answer raised earlier would meet
    // nobody waiting.
    std::thread library([&] {
        ASSERT_TRUE(testsupport::WaitFor([&] { return Saw("SettleStartEscrow(0)"); }));
        EXPECT_EQ(raise(cash::EVT_ESCROW_SETTLED, {20, 0, 20}), 0);
    });
    const StartEscrowSettlement settled = service.SettleStartEscrow(false);
    // Joined before the results are checked, since the thread works on the service and on the
    // lambda above.
    library.join();
    EXPECT_TRUE(settled.answered);
    EXPECT_EQ(settled.returned, 0);
    EXPECT_EQ(settled.encashed, 20);
    // The reported settlement also clears the amount kept since the start.
    EXPECT_EQ(service.GetStartEscrowHeld(), 0);

    // Shortens the wait for the answer, as nobody will give one this time.
    service.SetTiming({100ms, 1ms});
    const StartEscrowSettlement unanswered = service.SettleStartEscrow(true);
    EXPECT_TRUE(Saw("SettleStartEscrow(1)"));
    EXPECT_FALSE(unanswered.answered);
    // Without an answer both amounts stay zero, so the answered flag is what tells a missing
    // answer from a settlement of nothing.
    EXPECT_EQ(unanswered.returned + unanswered.encashed, 0);
}
