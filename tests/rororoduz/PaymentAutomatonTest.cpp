// The payment automaton's states: events in, device commands and notifications out.
#include <chrono>
#include <future>
#include <random>

#include "tests/rororoduz/PaymentAutomatonFixture.h"

namespace paymenttest {
namespace {

using Codes = std::vector<std::uint32_t>;

class PaymentAutomatonTest : public PaymentAutomatonFixture {};

// ---- Transaction ----

TEST_F(PaymentAutomatonTest, NotificationsReachThePeripheralWithoutTheStateLock) {
    // During each notification another thread books on the automaton: it must not wait for the call.
    std::vector<bool> done;
    // The step looks at two codes, and each comes once in this transaction, so done must end up
    // with exactly two entries.
    m_recorder.OnNotification([&](const FidAutoNotification& n) {
        if (n.Code != FidAutoN_MoneyInserted && n.Code != FidAutoN_TransactionEnd) return;
        // If the notification were sent under the state lock, this call would block, the wait
        // would run out after 20 seconds and false would be noted. The future's destructor then
        // waits as well, until the call returns.
        auto other = std::async(std::launch::async, [&] { m_auto->ClearInsertedPieces(); });
        done.push_back(other.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    });
    StartRunning(60, true, true, false);
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 60, true);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    ASSERT_TRUE(m_recorder.WaitCommand("BNA end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionEnd));
    // Read here without a lock: the step had finished before the end notification was stored, and
    // WaitNotes has seen that one.
    EXPECT_EQ(done, (std::vector<bool>{true, true}));
}

TEST_F(PaymentAutomatonTest, NoDeviceFailsTheStartAtOnce) {
    m_auto->SendStartTransaction(500, 60000, false, false, false);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionStartResult));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    // A failed start is answered with its result alone; no transaction end follows it.
    EXPECT_EQ(m_recorder.Codes(), (Codes{0}));
    // Notifications use 1 for success and 0 for failure, the reverse of the device answers, where
    // 0 is success.
    EXPECT_EQ(m_recorder.NotesOf(0)[0].result, 0u);
    EXPECT_EQ(m_recorder.Notes()[0].code, FidAutoN_PaymentMeansChange);  // before the request, on the caller
    // The blank after "start" matters: the fakes may record "CHS started" and the like, which is
    // no transaction start.
    for (const std::string& command : m_recorder.Commands()) EXPECT_EQ(command.find("start "), std::string::npos);
}

TEST_F(PaymentAutomatonTest, CoinStartFailingWaitsForTheRecycler) {
    m_auto->SendStartTransaction(100, 60000, true, true, false);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS start 100"));
    // The coin module reports an error first. The start result must wait for the recycler, and its
    // 0 is enough to make the whole start succeed with result 1.
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultStart, 1);
    m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultStart, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionStartResult));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    EXPECT_EQ(m_recorder.Codes(), (Codes{0}));
    EXPECT_EQ(m_recorder.NotesOf(0)[0].result, 1u);

    // The coin module is out of the transaction: only the recycler is closed.
    m_auto->SendMoneyInserted(Auto::kDeviceNotes, 100, true);
    ASSERT_TRUE(m_recorder.WaitCommand("BNA end"));
    // Only the recycler answers. If the automaton still counted the coin module in, it would go on
    // waiting and no transaction end would come.
    m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionEnd));
    const auto commands = m_recorder.Commands();
    // Checked after the transaction end, when a close command for the coin module would already be
    // on record.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CHS end"), 0);
}

TEST_F(PaymentAutomatonTest, CoinsPlusQrWithTheCoinModuleDownRunsOnTheQrCode) {
    m_auto->SendStartTransaction(300, 60000, true, false, true);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS start 300"));
    ASSERT_TRUE(m_recorder.WaitCommand("QR start 300"));
    // The same rule with another pair of devices: coins fail, the QR code starts, and the
    // transaction runs on what is left.
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultStart, 1);
    m_auto->SendCommandResult(Auto::kDeviceQrCode, Auto::kResultStart, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionStartResult));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_TransactionStartResult)[0].result, 1u);

    m_auto->SendMoneyInserted(Auto::kDeviceQrCode, 300, true);
    ASSERT_TRUE(m_recorder.WaitCommand("QR end"));
    m_auto->SendCommandResult(Auto::kDeviceQrCode, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionEnd));
    // The result of a transaction end is the amount to pay, here the full 300 taken by QR code.
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_TransactionEnd)[0].result, 300u);
    const auto commands = m_recorder.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CHS end"), 0);
}

TEST_F(PaymentAutomatonTest, BothStartsFailingFailTheTransaction) {
    m_auto->SendStartTransaction(100, 60000, true, true, false);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS start 100"));
    // Here the recycler fails first and the coin module second. With no device left the start
    // result is 0 and the automaton goes back to idle.
    m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultStart, 1);
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultStart, 1);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionStartResult));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    EXPECT_EQ(m_recorder.NotesOf(0)[0].result, 0u);
}

TEST_F(PaymentAutomatonTest, ExactAmountEndsWithTheMoneyHeld) {
    StartRunning(60, true, true, false);
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
    m_auto->SendMoneyInserted(Auto::kDeviceNotes, 50, true);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    ASSERT_TRUE(m_recorder.WaitCommand("BNA end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    m_auto->SendCommandResult(Auto::kDeviceNotes, Auto::kResultEnd, 0);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY));

    // The codes are the start result (0), two insertions (2) and the end (4). The end comes once
    // although two devices were closed.
    EXPECT_EQ(m_recorder.Codes(), (Codes{0, 2, 2, 4}));
    const auto money = m_recorder.NotesOf(FidAutoN_MoneyInserted);
    EXPECT_EQ(money[0].result, 0u);  // coin
    // 60 to pay less the coin of 10 leaves 50; the note of 50 then brings it to 0 and ends the
    // transaction.
    EXPECT_EQ(money[0].extra, 50u);  // still due
    EXPECT_EQ(money[1].result, 1u);  // banknote
    EXPECT_EQ(money[1].extra, 0u);
    const Note end = m_recorder.NotesOf(FidAutoN_TransactionEnd)[0];
    // result is the amount to pay and amount is what was inserted. They are equal here because the
    // sum is exact.
    EXPECT_EQ(end.result, 60u);
    EXPECT_EQ(end.amount, 60u);
    // The first number is the kind, 0 for coins and 1 for notes: one coin of 10 and one note of
    // 50.
    EXPECT_EQ(end.pieces, "0:10=1,1:50=1,");
    // Every accepted item is followed by a payment-means change.
    const auto notes = m_recorder.Notes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].code == FidAutoN_MoneyInserted) {
            // Stops the test before notes[i + 1] would read past the end of the vector.
            ASSERT_LT(i + 1, notes.size());
            EXPECT_EQ(notes[i + 1].code, FidAutoN_PaymentMeansChange);
        }
    }
}

TEST_F(PaymentAutomatonTest, QrCodePaymentTakesItsAmountAndNoPieces) {
    StartRunning(500, false, false, true);
    m_auto->SendMoneyInserted(Auto::kDeviceQrCode, 300, true);
    ASSERT_TRUE(m_recorder.WaitCommand("QR end"));
    m_auto->SendCommandResult(Auto::kDeviceQrCode, Auto::kResultEnd, 0);
    // Plain idle, not idle with money: a QR code payment leaves no coins or notes to settle.
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    const Note money = m_recorder.NotesOf(FidAutoN_MoneyInserted)[0];
    EXPECT_EQ(money.result, 2u);
    EXPECT_EQ(money.amount, 300u);
    // 300 was paid on a price of 500 and yet nothing is due: the amount to pay becomes what the QR
    // code paid, which is why the end reports 300 twice.
    EXPECT_EQ(money.extra, 0u);
    const Note end = m_recorder.NotesOf(FidAutoN_TransactionEnd)[0];
    EXPECT_EQ(end.result, 300u);
    EXPECT_EQ(end.amount, 300u);
    EXPECT_EQ(end.pieces, "");
}

TEST_F(PaymentAutomatonTest, ChangeToNoMoreThanInsertedEndsThenAnswersOnce) {
    StartRunning(100, true, false, false);
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
    // Waits until the coin is booked, so that the change to 10 meets 10 already inserted and
    // leaves nothing due.
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_MoneyInserted));
    EXPECT_TRUE(m_auto->SendChangeTransactionParams(10, 0));
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY));
    // The order matters: the transaction end (4) comes first, then the one answer to the change
    // (1).
    EXPECT_EQ(m_recorder.Codes(), (Codes{0, 2, 4, 1}));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_ChangeTransactionParamResult)[0].result, 1u);
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_TransactionEnd)[0].result, 10u);  // the new amount to pay
}

TEST_F(PaymentAutomatonTest, ChangeAboveInsertedIsTakenAndAnswered) {
    StartRunning(100, true, false, false);
    // 200 is more than the nothing inserted so far, so the transaction goes on with the new
    // amount.
    m_auto->SendChangeTransactionParams(200, 60000);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_ChangeTransactionParamResult));
    EXPECT_EQ(m_recorder.NotesOf(1)[0].result, 1u);
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_MoneyInserted));
    // 200 less the coin of 10. With the old amount of 100 it would be 90.
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_MoneyInserted)[0].extra, 190u);
}

TEST_F(PaymentAutomatonTest, TimeoutWhileRunningStopsTheTransaction) {
    // The last argument is a timeout of 20 ms, and no money comes in to end the transaction
    // sooner.
    StartRunning(100, true, false, false, 20);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionTimeout));
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    // The timeout (12) is reported first. The end (4) still has to wait for the coin module's
    // answer, as after a paid transaction.
    EXPECT_EQ(m_recorder.Codes(), (Codes{0, 12, 4}));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_TransactionTimeout)[0].result, 1u);
}

TEST_F(PaymentAutomatonTest, ExpiryBeforeRunningStopsTheTransactionOnceRunning) {
    m_auto->SendStartTransaction(100, 20, true, false, false);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS start 100"));
    // The start is left unanswered until the trace shows that the expiry was handled in the start
    // state. Answering sooner could let the timeout fall into the running state, which the test
    // above covers. The text must match the automaton's trace exactly.
    ASSERT_TRUE(WaitTrace("TreatTransactionStartState - Timeout kept"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultStart, 0);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    // The same codes as for a timeout while running: the kept expiry is acted on after the start
    // result, not lost and not reported before it.
    EXPECT_EQ(m_recorder.Codes(), (Codes{0, 12, 4}));
}

TEST_F(PaymentAutomatonTest, StatusRequestWhileRunningIsNotTheAmountDue) {
    StartRunning(100, true, false, false);
    // Were this 2 taken for the amount to pay, the coin of 10 would cover it and end the
    // transaction. 90 due shows that the price of 100 still stands.
    m_auto->SendStatus(2);
    // An encash request belongs to the time after a transaction; the state checked at the end
    // shows that it did not stop this one.
    m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_MoneyInserted));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_MoneyInserted)[0].extra, 90u);
    EXPECT_EQ(m_auto->State(), Auto::RORORODUZ_AUTO_TRANSACTION_RUNNING);
}

TEST_F(PaymentAutomatonTest, PaymentMeansAskedWhileRunningIsAnsweredAfterTheEnd) {
    StartRunning(10, true, false, false);
    m_auto->SendGetPaymentMeans(0);
    // A change to 0 is covered by whatever was inserted, even by nothing, so it serves as a way to
    // stop a running transaction.
    m_auto->SendChangeTransactionParams(0, 0);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_GetPaymentMeansResult));
    // The held-back query (11) is answered last, after the end (4) and the answer to the change
    // (1).
    EXPECT_EQ(m_recorder.Codes(), (Codes{0, 4, 1, 11}));
}

// Four threads send 25 queries each while the transaction runs, so 100 answers are held back and
// must all come after the end.
TEST_F(PaymentAutomatonTest, EveryPaymentMeansQueryFromSeveralThreadsIsAnsweredOnce) {
    StartRunning(10, true, false, false);
    constexpr int kThreads = 4;
    constexpr int kQueries = 25;
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([this] {
            for (int q = 0; q < kQueries; ++q) m_auto->SendGetPaymentMeans(0);
        });
    }
    // All queries are in before the stop is sent, so each of them was asked while the transaction
    // was running.
    for (std::thread& host : hosts) host.join();
    m_auto->SendChangeTransactionParams(0, 0);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS end"));
    m_auto->SendCommandResult(Auto::kDeviceCoins, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_GetPaymentMeansResult, kThreads * kQueries));
    // A probe asked after the end is answered after every held-back query.
    m_auto->SendGetPaymentMeans(0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_GetPaymentMeansResult, kThreads * kQueries + 1));
    // WaitNotes is content with more than it asked for, so the exact count is checked here. With
    // 100 queries and the probe, a 102nd answer would mean that one was answered twice.
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_GetPaymentMeansResult).size(), std::size_t{kThreads * kQueries + 1});
}

TEST_F(PaymentAutomatonTest, MoneyWhileIdleIsBookedAndReportedRejected) {
    m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, true);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_MoneyRejected));
    // Both codes come for the one coin: first the insertion (2), then the rejection (3).
    EXPECT_EQ(m_recorder.Codes(), (Codes{2, 3}));
    // The coin stays booked: an encash goes to the coin module.
    m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS encash"));
}

TEST_F(PaymentAutomatonTest, StartWhileHoldingMoneyIsDropped) {
    HoldCoinAndNote();
    m_auto->SendStartTransaction(100, 60000, true, true, false);
    // This request is answered even with money held, with 0 as no transaction runs. The dropped
    // start gets no answer; the trace below is what tells of it.
    m_auto->SendChangeTransactionParams(100, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_ChangeTransactionParamResult));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_TransactionStartResult).size(), 1u);  // the first transaction's
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_ChangeTransactionParamResult)[0].result, 0u);
    EXPECT_TRUE(WaitTrace("TreatIDLEWithMoneyState - Not Treat"));
    EXPECT_EQ(m_auto->State(), Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY);
}

// A change of amount is answered in every state.
TEST_F(PaymentAutomatonTest, ChangeOfAmountIsAnsweredWhenIdleOrStarting) {
    m_auto->SendChangeTransactionParams(100, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_ChangeTransactionParamResult));
    // The start is left unanswered, so the second change arrives while the transaction is still
    // starting.
    m_auto->SendStartTransaction(100, 60000, true, false, false);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS start 100"));
    m_auto->SendChangeTransactionParams(50, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_ChangeTransactionParamResult, 2));
    // Code 1 is the answer to a change. Both are 0: without a running transaction there is no
    // amount to change.
    for (const Note& note : m_recorder.NotesOf(1)) EXPECT_EQ(note.result, 0u);
}

// ---- Settlement ----

TEST_F(PaymentAutomatonTest, EncashOfCoinsAndNotesAnswersOnceWithTheSum) {
    HoldCoinAndNote();
    m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS encash"));
    ASSERT_TRUE(m_recorder.WaitCommand("BNA encash"));
    // The arguments are the device, its error (0 for none) and the amount. 10 from the coin module
    // and 50 from the recycler make the 60 reported below.
    m_auto->SendEncashResult(Auto::kDeviceCoins, 0, 10);
    m_auto->SendEncashResult(Auto::kDeviceNotes, 0, 50);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    const auto encash = m_recorder.NotesOf(FidAutoN_EncashResult);
    // One answer for the request, not one for each device.
    ASSERT_EQ(encash.size(), 1u);
    EXPECT_EQ(encash[0].result, 1u);
    EXPECT_EQ(encash[0].amount, 60u);
}

TEST_F(PaymentAutomatonTest, QrOnlyEncashReportsTheQrAnswer) {
    StartRunning(300, false, false, true);
    m_auto->SendMoneyInserted(Auto::kDeviceQrCode, 300, true);
    ASSERT_TRUE(m_recorder.WaitCommand("QR end"));
    m_auto->SendCommandResult(Auto::kDeviceQrCode, Auto::kResultEnd, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_TransactionEnd));
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    // The state is plain idle, but the transaction was paid by QR code, so the request still goes
    // to that device.
    m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
    ASSERT_TRUE(m_recorder.WaitCommand("QR encash"));
    m_auto->SendEncashResult(Auto::kDeviceQrCode, 1, 0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_EncashResult));
    // The device's error 1 becomes result 0. With nothing to settle at all the same request is
    // answered with 1, as a test below shows.
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_EncashResult)[0].result, 0u);
}

TEST_F(PaymentAutomatonTest, ShortPaybackReportsWhatCameBack) {
    HoldCoinAndNote();
    m_auto->SendNoParameterUserEvent(Auto::kRequestPayback);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS payback"));
    ASSERT_TRUE(m_recorder.WaitCommand("BNA payback"));
    const RororoduzPieceMap coin{{10, 1}};
    m_auto->SendPaybackResult(Auto::kDeviceCoins, 0, 10, &coin);
    // The recycler fails and gives nothing; a null piece map is allowed and leaves the notes part
    // of the answer empty.
    m_auto->SendPaybackResult(Auto::kDeviceNotes, 1, 0, nullptr);
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
    const auto payback = m_recorder.NotesOf(FidAutoN_PaybackResult);
    ASSERT_EQ(payback.size(), 1u);
    EXPECT_EQ(payback[0].result, 0u);
    EXPECT_EQ(payback[0].amount, 10u);
    // extra is the 60 that was held and amount the 10 that came back, so the host can tell that 50
    // is missing.
    EXPECT_EQ(payback[0].extra, 60u);
    EXPECT_EQ(payback[0].pieces, "c 10=1,|n ");
}

// Nothing to settle: answered at once, with the totals as they stand.
TEST_F(PaymentAutomatonTest, EncashOrPaybackWithNothingHeldIsAnsweredAtOnce) {
    m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_EncashResult));
    // Having nothing to collect counts as success, with amount 0.
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_EncashResult)[0].result, 1u);
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_EncashResult)[0].amount, 0u);
    m_auto->SendNoParameterUserEvent(Auto::kRequestPayback);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_PaybackResult));
    EXPECT_EQ(m_recorder.NotesOf(FidAutoN_PaybackResult)[0].amount, 0u);
    EXPECT_EQ(m_auto->State(), Auto::RORORODUZ_AUTO_IDLE);
    // Checked for all devices: the encash was answered without a command to any of them.
    for (const std::string& command : m_recorder.Commands()) EXPECT_EQ(command.find("encash"), std::string::npos);
}

TEST_F(PaymentAutomatonTest, RefundWithNoDeviceFailsWithEverythingRemaining) {
    // Null parameter arrays go with false flags for both devices. With nobody to pay out, the
    // refund fails at once.
    m_auto->SendRefund(nullptr, false, nullptr, false, 70);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_RefundResult));
    const Note refund = m_recorder.NotesOf(FidAutoN_RefundResult)[0];
    EXPECT_EQ(refund.result, 0u);
    // amount is what is still to be given, not what was given, so the full 70 comes back.
    EXPECT_EQ(refund.amount, 70u);
    EXPECT_EQ(refund.pieces, "");
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE));
}

TEST_F(PaymentAutomatonTest, RecyclerOnlyRefundThatFallsShortStillSucceeds) {
    const std::uint32_t notes[2] = {2, 1};
    m_auto->SendRefund(nullptr, false, notes, true, 100);
    ASSERT_TRUE(m_recorder.WaitCommand("BNA refund 2,1"));
    const RororoduzPieceMap given{{50, 1}};
    // The recycler reports an error and 50 of the 100 asked for.
    m_auto->SendRefundResult(Auto::kDeviceNotes, 1, 50, &given);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_RefundResult));
    const Note refund = m_recorder.NotesOf(FidAutoN_RefundResult)[0];
    // The result is 1 in spite of the error. The host learns of the shortfall from amount, 100 -
    // 50 = 50 still to give.
    EXPECT_EQ(refund.result, 1u);
    EXPECT_EQ(refund.amount, 50u);
    EXPECT_EQ(refund.pieces, "50=1,");
}

TEST_F(PaymentAutomatonTest, RefundOfBothDevicesWaitsForBothAndNeverGoesBelowZero) {
    const std::uint32_t coins[2] = {3, 0};
    const std::uint32_t notes[2] = {1, 0};
    m_auto->SendRefund(coins, true, notes, true, 60);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS refund 3,0"));
    ASSERT_TRUE(m_recorder.WaitCommand("BNA refund 1,0"));
    const RororoduzPieceMap coinPieces{{10, 3}};
    const RororoduzPieceMap notePieces{{50, 1}};
    // The devices give 30 and 50, together 80 for a refund of 60. After the coins 30 remain, and
    // taking 50 from that in unsigned numbers would wrap to a huge value; the remainder has to
    // stop at 0.
    m_auto->SendRefundResult(Auto::kDeviceCoins, 0, 30, &coinPieces);
    m_auto->SendRefundResult(Auto::kDeviceNotes, 0, 50, &notePieces);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_RefundResult));
    const Note refund = m_recorder.NotesOf(FidAutoN_RefundResult)[0];
    EXPECT_EQ(refund.amount, 0u);
    // Coins and notes share one list in a refund, unlike in a payback, where they are kept apart.
    EXPECT_EQ(refund.pieces, "10=3,50=1,");
}

TEST_F(PaymentAutomatonTest, PreparedRefundLeavesTheMoneyHeld) {
    const std::uint32_t coins[2] = {2, 0};
    m_auto->SendPrepareRefund(coins, true, nullptr, false, 20);
    ASSERT_TRUE(m_recorder.WaitCommand("CHS prepare 2,0"));
    const RororoduzPieceMap pieces{{10, 2}};
    m_auto->SendPrepareRefundResult(Auto::kDeviceCoins, 0, 20, &pieces);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_PrepareRefundResult));
    // A prepared refund does not end in plain idle: the money counts as held until an encash or a
    // payback settles it.
    ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE_WITH_MONEY));
    const Note prepared = m_recorder.NotesOf(FidAutoN_PrepareRefundResult)[0];
    EXPECT_EQ(prepared.result, 1u);
    // 20 asked and 20 prepared, so nothing remains.
    EXPECT_EQ(prepared.amount, 0u);
    EXPECT_EQ(prepared.pieces, "10=2,");
}

TEST_F(PaymentAutomatonTest, UnknownRequestsResultsAndMachineEventsAreDropped) {
    m_auto->SendNoParameterUserEvent(99);
    m_auto->SendCommandResult(Auto::kDeviceCoins, 77, 0);
    m_auto->SendPaymentMeansChange(Auto::kDeviceNotes, 1);
    m_auto->SendStatus(2);
    // The query acts as a probe: its answer (11) must be the only code, so nothing sent before it
    // was answered. Payment-means changes are not in Codes() and do not disturb the check.
    m_auto->SendGetPaymentMeans(0);
    ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_GetPaymentMeansResult));
    EXPECT_EQ(m_recorder.Codes(), (Codes{11}));
    EXPECT_EQ(m_auto->State(), Auto::RORORODUZ_AUTO_IDLE);
}

// ---- Random sequences over devices that answer ----

class RandomSequenceTest : public PaymentAutomatonFixture, public ::testing::WithParamInterface<unsigned> {};

// Each round starts a transaction, sends random events, stops it, makes one settlement request and
// empties the rest. The test thread and the automaton's thread draw from one generator, and their
// order is not fixed, so a seed does not repeat a run exactly. The checks therefore count answers
// and test limits, not values.
TEST_P(RandomSequenceTest, NoneStuckOneEndPerTransactionNoAmountBelowZero) {
    std::mt19937 random(GetParam());
    std::mutex randomMutex;
    // The fake devices draw on the automaton's thread: every draw under the lock.
    const auto draw = [&](std::uint32_t range) {
        std::lock_guard lock(randomMutex);
        return static_cast<std::uint32_t>(random() % range);
    };
    // draw(100) gives 0 to 99, so chance(15) is true for the 15 values 0 to 14.
    const auto chance = [&](int percent) { return static_cast<int>(draw(100)) < percent; };
    // Devices that answer every command at once, now and then with a failure.
    const auto answer = [&](std::uint32_t device) {
        // device is copied because it is a parameter that ends with the outer call. The rest is
        // held by reference to locals of the test body.
        return [&, device](Auto* automaton, std::uint32_t command, const std::uint32_t* parameters) {
            const std::uint32_t error = chance(15) ? 1 : 0;
            switch (command) {
                case 0:
                case 1:
                    // A start (0) may fail, but an end (1) is answered with success each time.
                    automaton->SendCommandResult(device, command, command == 1 ? 0 : error);
                    break;
                case 2:
                    automaton->SendEncashResult(device, error, 10);
                    break;
                case 3: {
                    const RororoduzPieceMap pieces{{10, 1}};
                    automaton->SendPaybackResult(device, error, 10, &pieces);
                    break;
                }
                case 4:
                case 5: {
                    const RororoduzPieceMap pieces{{10, parameters[0]}};
                    // For three pieces of 10 this is 30, or 1030 in about one case of five. That
                    // is far above the 30 asked for and tries the rule that the remainder stops at
                    // 0.
                    const std::uint32_t given = 10 * parameters[0] + (chance(20) ? 1000 : 0);  // even too much
                    if (command == 4)
                        automaton->SendRefundResult(device, error, given, &pieces);
                    else
                        automaton->SendPrepareRefundResult(device, error, given, &pieces);
                    break;
                }
                default:
                    break;
            }
        };
    };
    // Set before the first transaction, since the fakes read the answer without a lock.
    m_coins->SetAnswer(answer(Auto::kDeviceCoins), m_auto.get());
    m_notes->SetAnswer(answer(Auto::kDeviceNotes), m_auto.get());
    m_qr->SetAnswer(answer(Auto::kDeviceQrCode), m_auto.get());

    struct Means {
        bool coins, notes, qr;
    };
    // The last row has no device at all, so some rounds take the path of a failed start.
    static constexpr Means kMeans[] = {
        {true, true, false}, {true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}};
    // Each step waits for the notification that answers it, so no request meets a state it was not sent for.
    const auto expect = [&](std::uint32_t code, std::size_t& sent) {
        // WaitNotes counts from the start of the test, so each kind of request needs its own
        // running total, raised by one here.
        ++sent;
        return m_recorder.WaitNotes(code, sent);
    };
    std::size_t starts = 0, ends = 0, changes = 0, encashes = 0, paybacks = 0, refunds = 0, prepares = 0;
    for (int round = 0; round < 40; ++round) {
        const Means means = kMeans[draw(std::size(kMeans))];
        const std::uint32_t price = 10 * (1 + draw(10));
        // In about one round of five the timeout is 5 ms and can expire at any point, even before
        // the start is answered. The transaction must still end exactly once.
        m_auto->SendStartTransaction(price, chance(20) ? 5 : 0, means.coins, means.notes, means.qr);
        ASSERT_TRUE(expect(FidAutoN_TransactionStartResult, starts)) << "round " << round;
        // Without a start there is no end to wait for, so a failed one goes straight on to the
        // settlement.
        if (m_recorder.NotesOf(FidAutoN_TransactionStartResult).back().result != 0) {
            const int events = static_cast<int>(draw(6));
            for (int i = 0; i < events; ++i) {
                switch (draw(5)) {
                    case 0:
                        m_auto->SendMoneyInserted(Auto::kDeviceCoins, 10, chance(80));
                        break;
                    case 1:
                        m_auto->SendMoneyInserted(Auto::kDeviceNotes, 50, chance(80));
                        break;
                    case 2:
                        ++changes;
                        // The new amount is the price, or 10 or 20 more. It may already be covered
                        // and end the transaction, so later events of this round can meet an
                        // automaton that is closing or holds money.
                        m_auto->SendChangeTransactionParams(price + 10 * (draw(3)), 0);
                        break;
                    case 3:
                        m_auto->SendStatus(2);
                        break;
                    default:
                        m_auto->SendGetPaymentMeans(0);
                        break;
                }
            }
            ++changes;
            // Also sent when the transaction has ended by itself. A change of amount is answered
            // in every state, so it counts in changes either way.
            m_auto->SendChangeTransactionParams(0, 0);  // whatever runs, stop it
            // Waits for one end per started transaction, whether the amount, the timeout or the
            // stop caused it.
            ASSERT_TRUE(expect(FidAutoN_TransactionEnd, ends)) << "round " << round << " state " << m_auto->State();
        }
        // Waits for the changes of all rounds so far, which leaves none pending when the
        // settlement starts.
        ASSERT_TRUE(m_recorder.WaitNotes(FidAutoN_ChangeTransactionParamResult, changes)) << "round " << round;
        // 0 to 3 pieces of 10, so a device can give up to the 30 asked for. Both devices get the
        // same array.
        const std::uint32_t coins[2] = {static_cast<std::uint32_t>(draw(4)), 0};
        switch (draw(4)) {
            case 0:
                m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
                ASSERT_TRUE(expect(FidAutoN_EncashResult, encashes)) << "round " << round;
                break;
            case 1:
                m_auto->SendNoParameterUserEvent(Auto::kRequestPayback);
                ASSERT_TRUE(expect(FidAutoN_PaybackResult, paybacks)) << "round " << round;
                break;
            case 2:
                // With 30 percent against coins and 50 percent against notes, about 15 percent of
                // the refunds have no device and must fail at once.
                m_auto->SendRefund(coins, chance(70), coins, chance(50), 30);
                ASSERT_TRUE(expect(FidAutoN_RefundResult, refunds)) << "round " << round;
                break;
            default:
                m_auto->SendPrepareRefund(coins, chance(70), coins, chance(50), 30);
                ASSERT_TRUE(expect(FidAutoN_PrepareRefundResult, prepares)) << "round " << round;
                break;
        }
        // Whatever money is left goes to the boxes.
        m_auto->SendNoParameterUserEvent(Auto::kRequestEncash);
        // An encash with nothing held is answered too, so the count rises by one in every round.
        // It also takes a prepared refund back to idle, which the next start needs, as a start is
        // dropped while money is held.
        ASSERT_TRUE(expect(FidAutoN_EncashResult, encashes)) << "round " << round << " state " << m_auto->State();
        ASSERT_TRUE(WaitState(Auto::RORORODUZ_AUTO_IDLE)) << "round " << round << " state " << m_auto->State();
    }
    std::size_t started = 0;
    for (const Note& note : m_recorder.NotesOf(FidAutoN_TransactionStartResult)) started += note.result ? 1 : 0;
    // Exact equality: the waits above would let a second end for one transaction pass, this does
    // not.
    EXPECT_EQ(m_recorder.Count(FidAutoN_TransactionEnd), started);
    EXPECT_EQ(m_recorder.Count(FidAutoN_ChangeTransactionParamResult), changes);
    for (std::uint32_t code : {FidAutoN_RefundResult, FidAutoN_PrepareRefundResult}) {
        // amount is unsigned, so a remainder below zero would show as a very large number. More
        // than the 30 asked for is the sign of it.
        for (const Note& note : m_recorder.NotesOf(code)) EXPECT_LE(note.amount, 30u);
    }
}

// Each seed runs as a test of its own, with a new fixture and automaton.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomSequenceTest, ::testing::Values(1u, 7u, 42u, 2024u));

}  // namespace
}  // namespace paymenttest
