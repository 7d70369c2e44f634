// The add-value sale: its selection, the cash acceptance, the card write and
// the cancel, abort and error paths, through fakes of its narrow links.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/sales/addvalue/CSalesOnAddValueMedia.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/AddValueMessages.h"
#include "Services/addvalue/AddValueEvents.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/ApplicationNeighbourFakes.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"

namespace {

using saletest::TraceRecorder;
using Posted = std::pair<std::int16_t, std::int16_t>;

// Stands in for the automaton that owns the sale. The sale reports its end through Post, so tests
// read the outcome as pairs of user type and status: {18, 1} for a finished selection, {4, 1} or
// {4, 0} for the distribution, {8, 0} for a cancel and {9, 0} for an abort.
class FakeOwner : public IAddValueSaleOwner {
public:
    void Post(const CKIVEvent& event) override { posted.emplace_back(event.GetUserType(), event.GetStatus()); }
    // Nothing runs down here: a test checks armed and lastDelay, then forwards Timer() itself, so
    // a time-out needs no waiting. DisarmTimer leaves lastDelay as it was, so the delay means
    // something only while armed is true.
    void ArmTimer(std::uint32_t delayMs) override {
        armed = true;
        lastDelay = delayMs;
    }
    void DisarmTimer() override { armed = false; }
    bool IsUnavailable(int flag) const override { return flag == 2 && dispenserDown; }
    // The two time-outs differ on purpose for the checks: a lastDelay of 4000 shows that the
    // message delay was armed, 30000 that the delay guarding the card write was.
    std::int32_t GetErrorMsgTimeOut() const override { return 4000; }
    std::int32_t GetCancelTimeOut() const override { return 30000; }

    std::vector<Posted> posted;
    bool armed = false;
    std::uint32_t lastDelay = 0;
    bool dispenserDown = false;
};

// Each command is kept as text with its arguments, so one comparison of the vector checks the
// order, the amounts and the time-outs together. "Accept 2990 30" is an amount of 2990 with 30
// seconds.
class FakeCash : public IAddValueSaleCash {
public:
    int AcceptPaymentSelection(std::int32_t amount, std::uint32_t timeoutSeconds) override {
        calls.push_back("Accept " + std::to_string(amount) + " " + std::to_string(timeoutSeconds));
        return acceptResult;
    }
    int DenyPayment(std::int32_t amount, std::uint32_t timeoutSeconds) override {
        calls.push_back("Deny " + std::to_string(amount) + " " + std::to_string(timeoutSeconds));
        return 0;
    }
    std::vector<std::string> calls;
    // Zero means the command was taken. Another value makes AcceptPaymentSelection fail at once,
    // which is a different path from an acceptance refused later by an event.
    int acceptResult = 0;
};

class FakeScreens : public IAddValueSaleScreens {
public:
    int DisplayAddValueCardInfo(const AddValueCardSummary& card) override {
        cards.push_back(card);
        return 0;
    }
    int DisplayAddValueCardMessage(int code) override {
        messages.push_back(code);
        return 0;
    }
    int DisplayAddValueResult(int before, int added, int after) override {
        results.push_back({before, added, after});
        return 0;
    }
    std::vector<AddValueCardSummary> cards;
    std::vector<int> messages;
    std::vector<std::vector<int>> results;
};

// The maximum is counted in card units, while prices and paid amounts are ten times finer: with
// 999, a card holding 998 lacks 1 unit and is asked for 10.
class MaxParameters : public testsupport::FakeParameters {
public:
    int GetAddValueMaxAmount() override { return maximum; }
    int maximum = 999;
};

class Alarms : public testsupport::NullAlarmManager {
public:
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.push_back({component, alarm, value});
        return 0;
    }
    std::vector<std::vector<int>> signalled;
};

CKIVEvent Event(EComponentId source, EEventType type, std::int16_t userType, std::int16_t status = 0) {
    CKIVEvent event(source, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    return event;
}

// The status defaults to 1, the successful answer, so a test passes 0 explicitly when it wants a
// refusal. The screen events of Mmi default to 0 instead.
CKIVEvent Cash(std::int16_t userType, std::int16_t status = 1) {
    return Event(RORORODUZ_COMP, AUTO_EVENT, userType, status);
}
CKIVEvent Mmi(std::int16_t userType, std::int16_t status = 0) {
    return Event(KIVMMI_COMP, AUTO_EVENT, userType, status);
}
// The user type must be 11 for the sale to take this as its own timer. The tests send it by hand
// after checking that the owner's timer was armed.
CKIVEvent Timer() { return Event(SELF_COMP, TIMER_EVENT, 11); }

// The fakes, the transaction and the hold queue belong to the fixture and outlive each sale built
// by ResetSale. A test that loops over rows must therefore clear the recorded calls and posts
// itself, or the results of one row would show up in the next.
class AddValueSaleTest : public ::testing::Test {
protected:
    AddValueSaleTest() { ResetSale(); }

    // Building the sale sits in its own void function because ASSERT_EQ returns from the function
    // it is used in, which a constructor does not allow. Calling it again replaces the sale by a
    // fresh, activated one in the same surroundings.
    void ResetSale() {
        CSalesOnAddValueMedia::Links links;
        links.owner = &owner;
        // Returns a copy of the components as they are at the time of the call, so a pointer that
        // a test sets to null is seen by the next Activate.
        links.resolve = [this] { return components; };
        links.alarmManager = [this] { return &alarms; };
        links.denyCashPayment = [this] { ++deniedPayments; };
        links.transaction = &tx;
        links.holdQueue = &hold;
        links.trace = &trace;
        links.sourceId = APPLICATION_COMP;
        sale = std::make_unique<CSalesOnAddValueMedia>(links);
        ASSERT_EQ(sale->Activate(), AUTOMATON_OK);
    }

    // The card placed on the reader, as the sales automaton stores it.
    void PlaceCard(std::int32_t balance, std::uint8_t profile = 2) {
        // The braces zero the whole record before the fields are set. The lengths 8 and 14 leave
        // out the terminating zero of the literals, so these fields hold bare characters and must
        // be read with an explicit length.
        AddValueCardRecord card{};
        card.balance = balance;
        card.cardProfile = profile;
        std::memcpy(card.expiryDate, "20281231", 8);
        std::memcpy(card.cardData, "CARD-DATA-0014", 14);
        card.cardValue[0] = 0x2A;
        tx.SetAddValueRecord(&card);
    }

    // A selection with the acceptance opened and confirmed.
    void SelectAndAccept(std::int32_t balance) {
        // Drives the sale from idle to the report state, where money is awaited. The price follows
        // from the balance: 700 gives (999 - 700) * 10 = 2990. It leaves two entries in
        // cash.calls, which later counts have to include.
        PlaceCard(balance);
        ASSERT_EQ(sale->StartSelection(), AUTOMATON_OK);
        ASSERT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ACCEPT_PAYMENT);
        (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
        ASSERT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_REPORT);
    }

    // The distribution started after `paid` was paid for a card of `balance`.
    int Distribute(std::int32_t balance, std::int32_t paid) {
        // StartDistribution takes both the card and the paid amount from the transaction, so they
        // must be stored before it is called. No selection has to come first.
        PlaceCard(balance);
        tx.SetPaidAmount(paid);
        return sale->StartDistribution();
    }

    CKIVEvent WriteEnd(std::int16_t userType, std::int16_t status, std::int32_t newBalance) {
        CKIVEvent event = Event(ADDVALUE_CSC_COMP, RETURN_EVENT, userType, status);
        // Starts from the record already in the transaction and changes the balance alone, as the
        // answer must carry a complete record to be accepted. Call it after the card was placed.
        AddValueCardRecord written = tx.GetAddValueRecord();
        written.balance = newBalance;
        (void)event.AddData(ADDVALUE_EVT_TAG_CARD, &written, sizeof written);
        return event;
    }

    FakeOwner owner;
    FakeCash cash;
    FakeScreens screens;
    MaxParameters parameters;
    testsupport::FakeTicketProcessing ticketProcessing;
    testsupport::FakeApplicationAddValue reader;
    saletest::FakeCounters counters;
    Alarms alarms;
    // The order follows the struct's fields. The pointers refer to the fakes above, so changing a
    // fake's result takes effect without building a new sale.
    AddValueSaleComponents components{&ticketProcessing, &screens, &cash, &parameters, &reader, &counters};
    CTransactionInfo tx{nullptr};
    EventHoldQueue hold;
    TraceRecorder trace;
    int deniedPayments = 0;
    // Declared last so that it is destroyed first: the sale holds pointers to the owner,
    // transaction, queue and trace above it, and they must still exist while it goes away.
    std::unique_ptr<CSalesOnAddValueMedia> sale;
};

// Follows one sale through both halves. The selection asks for the 299 missing units as a price of
// 2990, the first coin ends it, and the distribution then turns the 2990 paid into 299 units for
// the card.
TEST_F(AddValueSaleTest, ASaleOpensTheAcceptanceForTheMissingValueAndWritesThePaidTenthOnTheCard) {
    SelectAndAccept(700);
    EXPECT_EQ(sale->GetPrice(), 2990);
    EXPECT_EQ(tx.GetPaymentPrice(), 2990);
    EXPECT_EQ(tx.GetQuantity(), 1);
    // The confirmation makes the sale send a Deny with the same price and time-out. A cancel is
    // told apart from it by its zeros, "Deny 0 0".
    EXPECT_EQ(cash.calls, (std::vector<std::string>{"Accept 2990 30", "Deny 2990 30"}));

    CKIVEvent coin = Cash(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    (void)coin.AddLong(RORORODUZ_EVT_TAG_MONEY_VALUE, 1000);
    (void)sale->ForwardEvent(coin);
    EXPECT_EQ(sale->GetState(), STATE_IDLE);
    EXPECT_FALSE(sale->IsActiveTransaction());
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{18, 1}}));
    // The queue goes on holding after the selection has ended, with one event in it, so that what
    // arrives between the selection and the distribution is not lost.
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_EQ(hold.HeldCount(), 1u);

    // The test sets the paid amount itself, since the fake cash counts no money. 2990 / 10 gives
    // the 299 units checked below.
    tx.SetPaidAmount(2990);
    EXPECT_EQ(sale->StartDistribution(), AUTOMATON_OK);
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_DISTRIBUTION_CREATE_CARD);
    // The unary plus makes a plain value of the field. EXPECT_EQ takes its arguments by reference,
    // and a reference cannot be bound to a field of a packed record.
    EXPECT_EQ(+reader.lastRequest.record.amountToAdd, 299);
    EXPECT_EQ(+tx.GetAddValueRecord().amountToAdd, 299);

    (void)sale->ForwardEvent(WriteEnd(ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, 1, 999));
    EXPECT_EQ(sale->GetState(), STATE_IDLE);
    EXPECT_EQ(+tx.GetAddValueRecord().balance, 999);
    // The old balance has to be kept apart, because the answer of the write overwrites the
    // record's balance with 999. The result screen needs both, 700 before and 999 after.
    EXPECT_EQ(tx.GetAddValueBalanceBefore(), 700);
    EXPECT_EQ(owner.posted.back(), (Posted{4, 1}));
    EXPECT_EQ(reader.Count("StopPollingAddValue"), 1);
    EXPECT_EQ(reader.Count("EjectAddValueCard"), 1);
    EXPECT_EQ(screens.results, (std::vector<std::vector<int>>{{700, 299, 999}}));
}

TEST_F(AddValueSaleTest, ACardAtOrOverTheMaximumGetsMessageTwoAndNoAcceptanceUntilTheTimeOut) {
    struct Row {
        std::int32_t balance;
        bool over;
    };
    // The limit itself is already too much: at 999 nothing is missing and the price would be 0. At
    // 998 one unit is missing, so the acceptance opens for 10.
    for (const Row row : {Row{999, true}, Row{1200, true}, Row{998, false}}) {
        SCOPED_TRACE(row.balance);
        ResetSale();
        cash.calls.clear();
        screens.messages.clear();
        owner.posted.clear();
        PlaceCard(row.balance);
        EXPECT_EQ(sale->StartSelection(), AUTOMATON_OK);
        if (!row.over) {
            EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ACCEPT_PAYMENT);
            EXPECT_EQ(cash.calls, std::vector<std::string>{"Accept 10 30"});
            continue;
        }
        // The card is refused without an error: the sale shows message 2 and waits in this state
        // with the message timer armed. The time-out then ends it as a cancel.
        EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ESTABLISH_CONTRACT);
        EXPECT_TRUE(cash.calls.empty());
        EXPECT_EQ(screens.messages, std::vector<int>{2});
        EXPECT_TRUE(owner.armed);
        EXPECT_EQ(owner.lastDelay, 4000u);
        (void)sale->ForwardEvent(Timer());
        EXPECT_EQ(sale->GetState(), STATE_IDLE);
        EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
    }
}

// The price is (maximum - balance) * 10, and both the subtraction and the product can leave the
// 32-bit range. In either case the sale must end in the card error, not ask for a wrapped amount.
TEST_F(AddValueSaleTest, APriceBeyondThirtyTwoBitsRefusesTheCardAndOpensNoAcceptance) {
    struct Row {
        std::int32_t balance;
        std::int32_t maximum;
        bool refused;
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The first row overflows in the subtraction, the second in the product. In the third,
    // (214748364 + 1) * 10 = 2147483650 is 3 over the limit of 2147483647, while the last gives
    // 2147483640 and just fits.
    for (const Row row :
         {Row{kMin, 999, true}, Row{0, kMax, true}, Row{-1, 214748364, true}, Row{0, 214748364, false}}) {
        SCOPED_TRACE(testing::Message() << row.balance << " " << row.maximum);
        ResetSale();
        cash.calls.clear();
        parameters.maximum = row.maximum;
        PlaceCard(row.balance);
        EXPECT_EQ(sale->StartSelection(), AUTOMATON_OK);
        if (!row.refused) {
            EXPECT_EQ(sale->GetPrice(), 2147483640);
            EXPECT_EQ(cash.calls, std::vector<std::string>{"Accept 2147483640 30"});
            continue;
        }
        EXPECT_EQ(sale->GetState(), STATE_CARD_ERROR);
        EXPECT_TRUE(cash.calls.empty());
    }
}

TEST_F(AddValueSaleTest, TheReturnActionOnTheMaximumMessageCancels) {
    PlaceCard(999);
    (void)sale->StartSelection();
    (void)sale->ForwardEvent(Mmi(3, 4));
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
    // Leaving the message early must also stop its timer, or a later time-out would reach a sale
    // that has already ended.
    EXPECT_FALSE(owner.armed);
}

// A touch in this state repeats the card's details on the screen and changes nothing else: the
// state stays and no second acceptance is opened.
TEST_F(AddValueSaleTest, ATouchBeforeTheAcceptanceIsConfirmedShowsTheCardAgain) {
    PlaceCard(350, 6);
    (void)sale->StartSelection();
    (void)sale->ForwardEvent(Mmi(1));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ACCEPT_PAYMENT);
    ASSERT_EQ(screens.cards.size(), 1u);
    // A packed record: its fields are read by value.
    const AddValueCardSummary& card = screens.cards[0];
    EXPECT_EQ(std::int32_t{card.balance}, 350);
    EXPECT_EQ(std::int32_t{card.profile}, 6);
    // The length is given because the field holds exactly eight characters with no terminating
    // zero after them.
    EXPECT_EQ(std::string(card.expiry.data(), 8), "20281231");
    EXPECT_EQ(std::string(card.text.data(), 14), "CARD-DATA-0014");
    EXPECT_EQ(std::int32_t{card.value}, 0x2A);
    EXPECT_EQ(cash.calls.size(), 1u);
}

// Asking for the cancel does not end the sale. The acceptance is still open and money may be on
// its way, so the sale sends its Deny, keeps holding events and posts {8, 0} only when the
// acceptance reports its end.
TEST_F(AddValueSaleTest, ACancelDeniesThePaymentOnceAndEndsWhenTheAcceptanceEnds) {
    SelectAndAccept(500);
    (void)sale->ForwardEvent(Mmi(3, 1));
    (void)sale->ForwardEvent(Mmi(9));
    EXPECT_EQ(cash.calls.back(), "Deny 0 0");
    // Two calls come from SelectAndAccept and one from the cancel. The second request, sent with
    // another user type, adds none.
    EXPECT_EQ(cash.calls.size(), 3u);
    EXPECT_TRUE(trace.Has(3, "CancelSelection - Already in progress : IGNORE duplicated cancel request"));
    EXPECT_EQ(deniedPayments, 1);
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_TRUE(tx.IsCancelled());
    EXPECT_TRUE(owner.posted.empty());

    (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1));
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
    EXPECT_EQ(sale->GetState(), STATE_IDLE);
}

// The same event, ACCEPT_PAYMENT with status 1, has two meanings. Before the cancel it merely
// answers the command and the state stays; after the cancel it marks the end of the acceptance and
// finishes the sale.
TEST_F(AddValueSaleTest, ACancelBeforeTheAcceptanceIsConfirmedEndsWithTheAcceptance) {
    PlaceCard(500);
    (void)sale->StartSelection();
    // The command's own answer, before the cancel: the acceptance goes on.
    (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ACCEPT_PAYMENT);
    (void)sale->ForwardEvent(Mmi(3, 1));
    EXPECT_EQ(cash.calls.back(), "Deny 0 0");
    EXPECT_TRUE(owner.posted.empty());
    (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1));
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
    EXPECT_FALSE(sale->IsActiveTransaction());
}

// The report with nothing inserted against the price of 4990, which is (999 - 500) * 10, marks the
// payment as timed out. The end event that follows then closes the sale as a cancel and signals an
// alarm.
TEST_F(AddValueSaleTest, NoMoneyBeforeTheCashTimeOutCancelsTheSale) {
    SelectAndAccept(500);
    CKIVEvent report = Cash(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    (void)report.AddULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, 0);
    (void)report.AddULong(RORORODUZ_EVT_TAG_ASKED_PRICE, 4990);
    (void)sale->ForwardEvent(report);
    EXPECT_TRUE(tx.IsPaymentTimedOut());
    CKIVEvent end = Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1);
    (void)end.AddByte(RORORODUZ_EVT_TAG_RESULT, 1);
    (void)sale->ForwardEvent(end);
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
    EXPECT_EQ(alarms.signalled, (std::vector<std::vector<int>>{{RORORODUZ_COMP, 70, 1}}));
}

TEST_F(AddValueSaleTest, ARefusedAcceptanceClosesItAndCancelsAfterTheMessage) {
    PlaceCard(500);
    (void)sale->StartSelection();
    (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 0));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ERROR);
    // Although the acceptance was refused, the sale still sends a Deny to close it. The end event
    // this brings must not finish the sale, which waits for the timer so that the message can be
    // read.
    EXPECT_EQ(cash.calls.back(), "Deny 0 0");
    EXPECT_TRUE(owner.armed);
    (void)sale->ForwardEvent(Cash(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, 1));
    EXPECT_TRUE(owner.posted.empty());
    (void)sale->ForwardEvent(Timer());
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));
}

// A command that fails outright leaves no acceptance to wait for, so the sale posts the abort {9,
// 0} at once instead of a cancel.
TEST_F(AddValueSaleTest, AFailedAcceptCommandAborts) {
    cash.acceptResult = 3;
    PlaceCard(500);
    (void)sale->StartSelection();
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{9, 0}}));
    EXPECT_EQ(sale->GetState(), STATE_IDLE);
}

TEST_F(AddValueSaleTest, ABlockListedCardEndsInTheCardErrorWithItsEmptyReport) {
    PlaceCard(500);
    // Sets the state directly, because StartSelection goes straight on to the acceptance and does
    // not stop where the answer to the card check is handled.
    sale->SetStateForTest(CSalesOnAddValueMedia::STATE_SELECTION_START);
    (void)sale->ForwardEvent(Event(TT_COMP, RETURN_EVENT, 24, 0));
    EXPECT_EQ(sale->GetState(), STATE_CARD_ERROR);
    EXPECT_TRUE(trace.Has(3, "In TreatAllTpReturn() - BlackList Card detected "));
    // No timer runs in the card error, so it lasts until an event such as the return action ends
    // it.
    EXPECT_FALSE(owner.armed);
    (void)sale->ForwardEvent(Mmi(3, 4));
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{8, 0}}));

    // The same answer with status 1 lets the selection go on to the acceptance, which shows that
    // the status alone decides.
    sale->SetStateForTest(CSalesOnAddValueMedia::STATE_SELECTION_START);
    (void)sale->ForwardEvent(Event(TT_COMP, RETURN_EVENT, 24, 1));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_SELECTION_ACCEPT_PAYMENT);
}

// The status of the answer decides the posted end, while the balance it carries is stored in every
// row, even for a refused write. The failed user type also leaves result 2 in the transaction.
TEST_F(AddValueSaleTest, TheWriteResultsEndTheDistribution) {
    struct Row {
        const char* what;
        std::int16_t userType;
        std::int16_t status;
        Posted end;
        std::int32_t addValueResult;
    };
    const Row rows[] = {
        {"written", ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, 1, {4, 1}, 0},
        {"refused", ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, 0, {4, 0}, 0},
        {"network error", ADDVAlUE_EVT_USERTYPE_ADDVALUE_FAILED, 0, {4, 0}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetSale();
        owner.posted.clear();
        // The transaction is shared by the rows, so the result is set back to 0 before each one.
        // Otherwise a value left by an earlier row could satisfy the check.
        tx.SetAddValueResult(0);
        ASSERT_EQ(Distribute(100, 500), AUTOMATON_OK);
        (void)sale->ForwardEvent(WriteEnd(row.userType, row.status, 777));
        EXPECT_EQ(owner.posted, std::vector<Posted>{row.end});
        EXPECT_EQ(+tx.GetAddValueRecord().balance, 777);
        EXPECT_EQ(tx.GetAddValueResult(), row.addValueResult);
        EXPECT_EQ(sale->GetState(), STATE_IDLE);
    }
}

// Without an answer nobody knows whether the card was written. The distribution ends as failed,
// and the transaction records the unknown state so that it can be told from a plain refusal.
TEST_F(AddValueSaleTest, AWriteNeverAnsweredEndsTheDistributionWithTheCardStateUnknown) {
    ASSERT_EQ(Distribute(100, 500), AUTOMATON_OK);
    EXPECT_TRUE(owner.armed);
    EXPECT_EQ(owner.lastDelay, 30000u);
    (void)sale->ForwardEvent(Timer());
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{4, 0}}));
    EXPECT_EQ(tx.GetAddValueResult(), kAddValueCardStateUnknown);
    EXPECT_TRUE(trace.Has(CTrace::kError,
                          "In TreatAllSelfTimer() - the card write was not answered, the card's state is unknown"));
    // A late answer changes nothing.
    (void)sale->ForwardEvent(WriteEnd(ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, 1, 150));
    EXPECT_EQ(owner.posted.size(), 1u);
}

TEST_F(AddValueSaleTest, AWriteCommandRefusedOrAShortRecordIsHandledWithoutTheCard) {
    reader.addValueResult = 7;
    // The refused command shows in the posted {4, 0}, not in the return value, which stays
    // AUTOMATON_OK. A caller must not take that value for a written card.
    EXPECT_EQ(Distribute(100, 500), AUTOMATON_OK);
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{4, 0}}));

    reader.addValueResult = 0;
    owner.posted.clear();
    ASSERT_EQ(Distribute(100, 500), AUTOMATON_OK);
    CKIVEvent shortRecord = Event(ADDVALUE_CSC_COMP, RETURN_EVENT, ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, 1);
    const std::vector<std::uint8_t> bytes(100, 0xEE);
    (void)shortRecord.AddData(ADDVALUE_EVT_TAG_CARD, bytes.data(), bytes.size());
    (void)sale->ForwardEvent(shortRecord);
    // A record of the wrong size is not copied, so the balance stays at 100, yet the status of the
    // answer still counts and the distribution ends as successful.
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{4, 1}}));
    EXPECT_EQ(+tx.GetAddValueRecord().balance, 100);
}

TEST_F(AddValueSaleTest, PaidAmountsAreWrittenInTenthsAndOverTheMaximumArePaidBack) {
    struct Row {
        std::int32_t balance;
        std::int32_t paid;
        bool written;
        std::int32_t amount;
    };
    // 19 / 10 drops the remainder and writes 1. 8990 fills the card exactly, 100 + 899 = 999. 8991
    // is refused although it would also divide down to 899, so the limit is held against the
    // undivided amount.
    for (const Row row : {Row{100, 19, true, 1}, Row{100, 8990, true, 899}, Row{100, 8991, false, 0}}) {
        SCOPED_TRACE(row.paid);
        ResetSale();
        owner.posted.clear();
        // The reader keeps its count over the rows, so the difference is checked and not the
        // total.
        const int before = reader.Count("AddValue");
        EXPECT_EQ(Distribute(row.balance, row.paid), AUTOMATON_OK);
        EXPECT_EQ(reader.Count("AddValue") - before, row.written ? 1 : 0);
        if (row.written) {
            EXPECT_EQ(+reader.lastRequest.record.amountToAdd, row.amount);
            EXPECT_TRUE(owner.posted.empty());
        } else {
            // The money goes back through the failed distribution.
            EXPECT_EQ(owner.posted, (std::vector<Posted>{{4, 0}}));
        }
    }
}

// Once the write is under way, a cancel or a shutdown has to wait for it, as the card may already
// be changing. The forced out-of-order mode is the exception and aborts the sale at once.
TEST_F(AddValueSaleTest, ACancelDuringTheWriteIsIgnoredAndAForcedModeAborts) {
    ASSERT_EQ(Distribute(100, 500), AUTOMATON_OK);
    (void)sale->ForwardEvent(Mmi(3, 1));
    (void)sale->ForwardEvent(Mmi(9));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_DISTRIBUTION_CREATE_CARD);
    EXPECT_TRUE(cash.calls.empty());
    EXPECT_EQ(sale->SetNewMode(SHUTDOWN), AUTOMATON_OK);
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_DISTRIBUTION_CREATE_CARD);
    EXPECT_TRUE(owner.posted.empty());
    (void)sale->SetNewMode(OUT_OF_ORDER_FORCED);
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{9, 0}}));
    EXPECT_FALSE(sale->IsActiveTransaction());
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "SetNewMode - Mode change : SHUTDOWN"));
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "SetNewMode - State change : STATE_ABORT_TRANSACTION"));
    EXPECT_TRUE(trace.Has(CTrace::kInfo, "SetNewMode - m_newState = 18"));
}

// The event from the application has the same effect as calling StartDistribution: the sale must
// be idle, with the card and paid amount already in the transaction. 100 paid gives 10 units.
TEST_F(AddValueSaleTest, AnApplicationEventStartsTheDistributionFromIdle) {
    PlaceCard(100);
    tx.SetPaidAmount(100);
    (void)sale->ForwardEvent(Event(APPLICATION_COMP, AUTO_EVENT, 19, 1));
    EXPECT_EQ(sale->GetState(), CSalesOnAddValueMedia::STATE_DISTRIBUTION_CREATE_CARD);
    EXPECT_EQ(+reader.lastRequest.record.amountToAdd, 10);
}

TEST_F(AddValueSaleTest, ActivateNeedsTheFirstFourComponentsAndWarnsForTheOthers) {
    // The parameters are needed to work out a price, so Activate fails without them. The reader,
    // taken away further down, costs only a warning at trace level 2.
    components.parameters = nullptr;
    CSalesOnAddValueMedia::Links links;
    links.owner = &owner;
    links.resolve = [this] { return components; };
    links.transaction = &tx;
    links.holdQueue = &hold;
    links.trace = &trace;
    CSalesOnAddValueMedia missing(links);
    EXPECT_EQ(missing.Activate(), AUTOMATON_FAILED);
    EXPECT_TRUE(trace.Has(1, "Activate() - PARAM_COMP Not Present"));

    components.parameters = &parameters;
    components.addValue = nullptr;
    EXPECT_EQ(missing.Activate(), AUTOMATON_OK);
    EXPECT_TRUE(trace.Has(2, "Activate() - ADDVALUE_CSC_COMP Not Present"));
    // Without the reader the card cannot be written: the distribution fails.
    owner.posted.clear();
    PlaceCard(100);
    tx.SetPaidAmount(100);
    EXPECT_EQ(missing.StartDistribution(), AUTOMATON_OK);
    EXPECT_EQ(owner.posted, (std::vector<Posted>{{4, 0}}));
}

TEST_F(AddValueSaleTest, AServitudeEventWithoutACellIsDroppedSilently) {
    (void)sale->ForwardEvent(Event(SERVITUDE_COMP, AUTO_EVENT, 1));
    (void)sale->ForwardEvent(Event(RECEIPT_COMP, AUTO_EVENT, 1));
    int failed = 0;
    // Adds 1 for each line that reports a failure. Of the two events sent, the one from the
    // servitude component must leave no such line, while the receipt one leaves the single line
    // expected.
    for (const auto& [level, text] : trace.lines) failed += text.find("FAILED to process") != std::string::npos;
    EXPECT_EQ(failed, 1);
}

}  // namespace
