// The transaction information: lines, numbering, distribution walk, money counts, box control.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/cash/IReceiptCash.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

using saletest::FakeCounters;
using saletest::SaleMode;
using saletest::TraceRecorder;

// Coins 10, 20, 50, 100 at indexes 0 to 3 (and 50 again at 5); banknotes 500, 1000 at 0 and 1.
class FakeCash : public IReceiptCash {
public:
    // Gives the face value of a slot, 0 on success and 2 on refusal. Entries past those written
    // out are zero, so they are refused as unused: coin 4 gives 2, coin 5 gives 50. A kind other
    // than kCoin is read from the banknote table.
    int GetReceiptFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) override {
        static const std::uint32_t coins[16] = {10, 20, 50, 100, 0, 50};
        static const std::uint32_t notes[16] = {500, 1000};
        // The range is tested before the tables are read; an index of 16 or more leaves the
        // caller's value untouched, while an unused slot overwrites it with 0.
        if (index >= 16) return 2;
        value = kind == kCoin ? coins[index] : notes[index];
        return value == 0 ? 2 : 0;
    }
};

// Builds a line of the given quantity from one model ticket; the price goes into both the first
// and the third price argument, the others staying 0.
CFareProduct Product(std::uint32_t code, std::uint32_t quantity, std::int32_t price) {
    CFareTicket model(kMediaKindSaleToken, CST_DISPENSER_COMP);
    model.SetProductCode(code);
    model.SetPrices(price, 0, price, 0, 0);
    return CFareProduct(model, quantity);
}

// Each test gets a fresh fixture. The cash is declared before the transaction information because
// members are built in declaration order and the constructor receives the cash's address.
class TransactionInfoTest : public ::testing::Test {
protected:
    SaleMode mode;
    FakeCash cash;
    CTransactionInfo info{&cash};
    TraceRecorder trace;
    // The counters the application gives at its activation, beside the cash.
    void GiveCounters(IMaintenanceCounter* counters) {
        // The cash is put in again with the counters, so the set handed over still holds the one
        // given at construction. The counters may be null, which one of the box control tests
        // relies on.
        TransactionComponents components;
        components.cash = &cash;
        components.counters = counters;
        info.SetComponents(components);
    }
};

// Before a sale, identifiers 61 to 63 are already taken, and 62 and 63 are the codes of the
// current and second ticket slots. With no product located, the calls that need one return false.
TEST_F(TransactionInfoTest, StartsWithTheReservedIdentifiersTheSlotsAndNoProduct) {
    EXPECT_EQ(info.GetTicketIds(), (TicketIdSet{61, 62, 63}));
    EXPECT_EQ(info.GetCurrentFareTicketSlot().GetDevice(), 15);
    EXPECT_EQ(info.GetCurrentFareTicketSlot().GetCode(), 62);
    EXPECT_EQ(info.GetSecondFareTicketSlot().GetDevice(), 16);
    EXPECT_EQ(info.GetSecondFareTicketSlot().GetCode(), 63);
    EXPECT_EQ(info.GetTokenFareTicketSlot().GetDevice(), 17);
    EXPECT_EQ(info.GetTokenFareTicketSlot().GetCode(), 0);
    EXPECT_EQ(info.GetRequestedTicketCount(), 0u);
    EXPECT_EQ(info.GetIssuedTicketCount(), 0u);
    EXPECT_EQ(info.GetTotalPrice(), 0);
    EXPECT_EQ(info.GetCurrentFareProduct(), nullptr);
    EXPECT_EQ(info.GetCurrentFareTicket(), nullptr);
    EXPECT_FALSE(info.LocateNextFareProduct());
    std::uint32_t sequence = 5;
    EXPECT_FALSE(info.FillCreateCardRequest(sequence));
    // The list starts with one element so that a refused call can be seen to leave it alone rather
    // than clear it.
    std::vector<std::int32_t> list{1};
    EXPECT_FALSE(info.GetSelectionList(list));
    EXPECT_EQ(list.size(), 1u);
}

// The second call replaces the first line and its numbering starts again at 0: 1 + 2 tickets take
// 0, 1 and 2 beside the reserved three. The requested count is not restarted, so it reaches 2 + 3
// = 5.
TEST_F(TransactionInfoTest, LineTotalOfTheCurrentLineOnlyAndAddingRenumbers) {
    info.SetTransactionKind(TRANSACTION_KIND_TOKENS);
    info.AddFareProduct({Product(310, 2, 100)});
    info.AddFareProduct({Product(310, 1, 100), Product(2, 2, 50)});
    // The products held before were dropped and gave their identifier back.
    EXPECT_EQ(info.GetTicketIds(), (TicketIdSet{0, 1, 2, 61, 62, 63}));
    EXPECT_EQ(info.GetRequestedTicketCount(), 5u);
    std::int32_t total = -1;
    ASSERT_TRUE(info.GetLineTotal(total, -1));
    EXPECT_EQ(total, 300);
    total = -1;
    EXPECT_FALSE(info.GetLineTotal(total, 1));
    EXPECT_FALSE(info.GetLineTotal(total, -2));
    EXPECT_EQ(total, -1);
    EXPECT_EQ(info.GetTotalPrice(), 300);

    info.Reset();
    EXPECT_EQ(info.GetTicketIds(), (TicketIdSet{61, 62, 63}));
    EXPECT_EQ(info.GetTransactionKind(), 0);
}

// Kind 4 stands for the range here. No identifier is drawn for its ticket, so the set keeps the
// reserved three and the ticket still reads 999.
TEST_F(TransactionInfoTest, KindsTwoToSixKeepTheIdentifiersAsTheyAre) {
    info.SetTransactionKind(4);
    info.AddFareProduct({Product(310, 1, 100)});
    EXPECT_EQ(info.GetTicketIds(), (TicketIdSet{61, 62, 63}));
    ASSERT_TRUE(info.LocateNextFareProduct());
    EXPECT_EQ(info.GetCurrentFareTicket()->GetTicketId(), 999);
}

TEST_F(TransactionInfoTest, DistributionWalksEveryTicketOnceAndCountsWhatIsLeft) {
    info.SetTransactionKind(TRANSACTION_KIND_TOKENS);
    info.AddFareProduct({Product(310, 2, 100), Product(310, 1, 70)});
    // Two tickets at 100 and one at 70 leave 270 to issue before the walk starts.
    EXPECT_EQ(info.ComputeRemainingAmount(), 270);
    std::vector<std::int32_t> located;
    while (info.LocateNextFareProduct()) {
        located.push_back(info.GetLocatedProduct());
        // The position is pushed first, so the size runs from 1 to 3 and the reports are 10, 11
        // and 12. Each is set before its ticket is marked issued; after the walk both the
        // transaction and the last ticket hold 12.
        info.SetDispenserReport(9 + static_cast<int>(located.size()));
        // A failed ASSERT returns from the test, so a refused mark cannot keep the loop turning.
        ASSERT_TRUE(info.SetCurrentTicketIssued(true));
    }
    EXPECT_EQ(located, (std::vector<std::int32_t>{0, 0, 1}));
    EXPECT_EQ(info.GetLocatedProduct(), 1);  // kept after the last
    EXPECT_EQ(info.GetIssuedTicketCount(), 3u);
    EXPECT_EQ(info.ComputeRemainingAmount(), 0);
    EXPECT_EQ(info.GetDispenserReport(), 12);
    EXPECT_EQ(info.GetCurrentFareTicket()->GetDispenserReportCode(), 12);
}

TEST_F(TransactionInfoTest, ResetKeepsUnitPriceDispenserReportAndTokenSlotButClearsThePresale) {
    info.SetUnitPrice(250);
    info.SetQuantity(3);
    info.SetPaidAmount(500);
    info.SetCancelled(true);
    info.SetPresale(true);
    info.SetDispenserReport(13);
    AddValueCardRecord record{};
    record.balance = 1234;
    record.amountToAdd = 50;
    info.SetAddValueRecord(&record);
    // A null record is ignored: the balance of 1234 from the call before is still there.
    info.SetAddValueRecord(nullptr);
    // The unary plus makes a temporary copy of the field. EXPECT_EQ takes its arguments by
    // reference, which cannot bind to a field of a packed record.
    EXPECT_EQ(+info.GetAddValueRecord().balance, 1234);
    CardInformationRecord card{};
    card.productType = 310;
    card.serialNumberLsb = 77;
    // The token slot is filled before the reset so that its serial number, 77, can prove that the
    // slot is kept.
    info.GetTokenFareTicketSlot().FillFromCardInformation(&card);

    info.Reset();
    EXPECT_EQ(info.GetUnitPrice(), 250);
    EXPECT_EQ(info.GetDispenserReport(), 13);
    EXPECT_EQ(info.GetQuantity(), 0);
    EXPECT_EQ(info.GetPaidAmount(), 0);
    EXPECT_FALSE(info.IsCancelled());
    EXPECT_FALSE(info.IsPresale());
    EXPECT_EQ(+info.GetAddValueRecord().balance, 0);
    EXPECT_EQ(+info.GetAddValueRecord().amountToAdd, 0);
    EXPECT_EQ(info.GetTokenFareTicketSlot().GetCardInformation()->CardSerialNumberLSB, 77u);
    EXPECT_EQ(info.GetLocatedLine(), 0);
    EXPECT_EQ(info.GetCurrentFareProduct(), nullptr);
}

TEST_F(TransactionInfoTest, NullTraceKeepsThePreviousOne) {
    info.SetTrace(&trace);
    // The casts choose between the two overloads, as a bare nullptr would be ambiguous. Neither
    // null call replaces the recorder, which then gets the single line written when no counters
    // have been given.
    info.SetTrace(static_cast<IAutomatonTrace*>(nullptr));
    info.SetTrace(static_cast<CTrace*>(nullptr));
    info.BoxAmountCtrlStart();
    EXPECT_EQ(trace.lines.size(), 1u);
}

// A cash event carrying a 1200-byte money list.
CKIVEvent MoneyEvent(std::int16_t userType, std::uint16_t tag, const std::vector<RororoduzEventMoneyEntry>& entries,
                     std::size_t length = sizeof(RororoduzEventMoneyList)) {
    RororoduzEventMoneyList list;
    for (std::size_t i = 0; i < entries.size(); ++i) list.entries[i] = entries[i];
    // The buffer is zeroed and longer than the length sent, and the copy stops at the smaller of
    // length and list size. A length of 1204 thus sends the whole list and four zero bytes, and 12
    // sends only its beginning.
    std::vector<std::uint8_t> bytes(length + 4);
    std::memcpy(bytes.data(), &list, std::min(length, sizeof list));
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(event.AddData(tag, bytes.data(), length), 0);
    return event;
}

TEST_F(TransactionInfoTest, MoneyCountsFromTheFixtureStoreCountsByFaceValue) {
    static_assert(sizeof(RororoduzEventMoneyList) == 1200);
    // Each entry is count, kind, face value. {3, 1, 20} puts 3 at coin index 1, and {1, 2, 1000}
    // puts 1 at banknote index 1. The value 30 matches no coin and kind 7 is neither coin nor
    // banknote, so both are dropped; 0x101 has the low byte 1 and counts as a coin.
    info.RecordMoneyCounts(MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_PAYMENT_ITEMS,
                                      {{3, 1, 20}, {2, 1, 50}, {1, 2, 1000}, {9, 1, 30}, {4, 7, 10}, {5, 0x101, 100}}));
    const auto& coins = info.GetCoinsIn();
    EXPECT_EQ(coins[0], 0);
    EXPECT_EQ(coins[1], 3);
    EXPECT_EQ(coins[2], 2);
    EXPECT_EQ(coins[5], 2);  // both indexes of the value 50
    EXPECT_EQ(coins[3], 5);  // the kind is its low byte
    EXPECT_EQ(info.GetBanknotesIn()[1], 1);
    EXPECT_EQ(info.GetCoinsOut()[1], 0);

    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_REFUNDING_DONE, RORORODUZ_EVT_TAG_REFUND_ITEMS, {{4, 1, 10}, {6, 1, 10}}));
    EXPECT_EQ(info.GetCoinsOut()[0], 6);  // stored, not added, last one wins
    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT, RORORODUZ_EVT_TAG_PAYBACK_ITEMS, {{1, 2, 500}}));
    // A cancelled payment's payback goes to the banknotes out, and the coins taken in earlier keep
    // their count.
    EXPECT_EQ(info.GetBanknotesOut()[0], 1);
    EXPECT_EQ(info.GetCoinsIn()[1], 3);
}

// The first event sets 3, and the next two must not make it 8: one carries a tag that its user
// type does not read, the other is four bytes longer than the list.
TEST_F(TransactionInfoTest, MissingOrOverlongMoneyTagsLeaveTheArrays) {
    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_PAYMENT_ITEMS, {{3, 1, 20}}));
    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_REFUND_ITEMS, {{8, 1, 20}}));
    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_PAYMENT_ITEMS, {{8, 1, 20}}, 1204));
    EXPECT_EQ(info.GetCoinsIn()[1], 3);
    // A shorter list is read into the zeroed block.
    info.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_PAYMENT_ITEMS, {{8, 1, 20}}, 12));
    EXPECT_EQ(info.GetCoinsIn()[1], 8);

    // Without a cash there are no face values to match, so even the valid entry of three coins of
    // 20 finds no index.
    CTransactionInfo noCash(nullptr);
    noCash.RecordMoneyCounts(
        MoneyEvent(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, RORORODUZ_EVT_TAG_PAYMENT_ITEMS, {{0, 1, 0}, {3, 1, 20}}));
    for (std::int32_t count : noCash.GetCoinsIn()) EXPECT_EQ(count, 0);
}

// One acceptance raises counters 38 and 39 by one each and saves after each of them, hence two
// saves.
TEST_F(TransactionInfoTest, PaymentAcceptanceCountsTwice) {
    FakeCounters counters;
    GiveCounters(&counters);
    info.RegisterPaymentAcceptance();
    EXPECT_EQ(counters.Value(38), 1);
    EXPECT_EQ(counters.Value(39), 1);
    EXPECT_EQ(counters.saves, 2);
}

TEST_F(TransactionInfoTest, IssueSequenceAndTokenAnswersReachTheCurrentTicket) {
    FakeCounters counters;
    GiveCounters(&counters);
    mode.machineType = 1;
    info.SetTransactionKind(TRANSACTION_KIND_TOKENS);
    info.AddFareProduct({Product(310, 2, 100)});
    std::uint32_t first = 0, second = 0;
    // A ticket must be located first, since the request is refused while there is no current one.
    ASSERT_TRUE(info.LocateNextFareProduct());
    ASSERT_TRUE(info.FillCreateCardRequest(first));
    ASSERT_TRUE(info.FillCreateCardRequest(second));
    // Each request draws a new number, even for the same ticket. Only the step of one is checked,
    // not the starting value.
    EXPECT_EQ(second, first + 1);

    CardInformationRecord card{};
    card.serialNumberLsb = 0xAA;
    ASSERT_TRUE(info.ApplyCardInformationResult(&card));
    ContractRecord contract{};
    contract.card.sequenceNumber = 9;
    contract.card.fareValue = 100;
    contract.card.finalPrice = 80;
    ASSERT_TRUE(info.ApplyAddContractResult(&contract));
    // The contract's answer overrides what the ticket held: the final price goes from the 100 of
    // the model to 80, and the sequence number becomes 9 whatever the requests drew.
    EXPECT_EQ(info.GetCurrentFareTicket()->GetFinalPrice(), 80);
    EXPECT_EQ(info.GetCurrentFareTicket()->GetSequenceNumber(), 9u);
    EXPECT_FALSE(info.ApplyAddContractResult(nullptr));
}

// Adds a recorder and counters with preset values to the fixture. The counters are handed over by
// pointer before they are filled, so values set later, in a test too, are the ones the control
// reads.
class BoxAmountCtrlTest : public TransactionInfoTest {
protected:
    void SetUp() override {
        info.SetTrace(&trace);
        GiveCounters(&counters);
        // Vaults: 10 coins of index 2 (50), -3 of index 1, 4 of index 0 (10), none.
        for (auto [index, value] : std::vector<std::pair<int, std::int64_t>>{{607, 10},
                                                                             {608, -3},
                                                                             {609, 4},
                                                                             {610, 0},
                                                                             {613, 2},
                                                                             {614, 1},
                                                                             {615, 0},
                                                                             {616, 0},
                                                                             {669, 10},
                                                                             {670, 20},
                                                                             {671, 50},
                                                                             {367, -70},
                                                                             {369, 5000000000},
                                                                             {557, 123}}) {
            // The cash box value of 5000000000 does not fit in 32 bits, so the control has to
            // carry 64-bit amounts all the way to the trace.
            counters.values[index] = value;
        }
    }
    FakeCounters counters;
};

// The recyclers give 10 x 50 + 4 x 10 = 540, the vault with -3 adding nothing. The control is 540
// + 5000000000 = 5000000540; the coin box's -70 is left out of the sum but still printed as it is.
TEST_F(BoxAmountCtrlTest, NegativeCountsAreReportedAndLeftOutOfTheTotals) {
    info.BoxAmountCtrlStart();
    EXPECT_TRUE(trace.Has(4, "BoxAmountCtrl - CoinVault[0] FaceVal[50] Nb[10] RecyclersSub[500]"));
    EXPECT_TRUE(trace.Has(4, "BoxAmountCtrl - WARNING - CoinVault[1] FaceVal[20] Nb[-3] < 0 => SHOULD RESET TO 0"));
    EXPECT_TRUE(trace.Has(4, "BoxAmountCtrl - CoinVault[2] FaceVal[10] Nb[4] RecyclersSub[40]"));
    EXPECT_TRUE(trace.Has(4, "BoxAmountCtrl - WARNING - CoinBoxAmount[-70] < 0 => SHOULD RESET TO 0"));
    EXPECT_TRUE(trace.Has(4,
                          "BoxAmountCtrl - START - Global[123] vs CONTROL[5000000540] --- TOTAL --- Recyclers[540] "
                          "CoinBox[-70] CashBox[5000000000]"));
    // The five texts above and one further line that is not checked by its text.
    EXPECT_EQ(trace.lines.size(), 6u);

    // The start's lines are cleared so that the checks below can match only those of the end. With
    // the cash box at -1 too, the control falls to the recyclers' 540.
    trace.lines.clear();
    counters.values[369] = -1;
    info.BoxAmountCtrlEnd();
    EXPECT_TRUE(trace.Has(4, "BoxAmountCtrl - WARNING - CashBoxAmount[-1] < 0 => SHOULD RESET TO 0"));
    EXPECT_TRUE(trace.Has(4,
                          "BoxAmountCtrl -  END  - Global[123] vs CONTROL[540] --- TOTAL --- Recyclers[540] "
                          "CoinBox[-70] CashBox[-1]"));
}

TEST_F(BoxAmountCtrlTest, WithoutCountersOnlyTheUnavailableLine) {
    // Replaces the counters given in SetUp by null.
    GiveCounters(nullptr);
    info.BoxAmountCtrlStart();
    // ASSERT stops the test here if the count is wrong, so that the line below does not index an
    // empty list.
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0].second,
              "BoxAmountCtrl - MaintenanceCounter is unavailable => cannot do any counter checking!");
}

// The amount fills bytes 581 to 584 of the request, lowest byte first: 0x01020304 has 0x04 at 581
// and 0x01 at 584. A field added or resized before it would move these offsets.
TEST(AddValueCardRecordTest, LayoutIsSharedWithTheRequest) {
    AddValueRequest request{};
    request.record.amountToAdd = 0x01020304;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&request);
    EXPECT_EQ(bytes[581], 0x04);
    EXPECT_EQ(bytes[584], 0x01);
}

}  // namespace

// The add-value receipt's labels: each key's own name by default, texts cut at 259, the profile's label by its code.
TEST(AddValueReceiptLabelsTest, LabelsFromTheSettingsAndTheProfileTable) {
    testsupport::TestRoot root;
    // The file is written before the transaction information is built, so the labels find it when
    // they are read. Station gets 300 characters to go past the limit of 259, and UDSN is left out
    // to show the default.
    root.WriteFile("Data/Parameters/NewReceipt.ini", "[NEW_ADDVALUE_RECEIPT]\nTitle=Add value\nStation=" +
                                                         std::string(300, 's') + "\n[CARD_PROFILE]\nSenior=Aged\n");
    const CTransactionInfo info(nullptr);
    const AddValueReceiptLabels& labels = info.GetReceiptLabels();
    EXPECT_EQ(labels.Count(), 27u);
    EXPECT_EQ(labels.Label("Title"), "Add value");
    EXPECT_EQ(labels.Label("Station"), std::string(259, 's'));
    EXPECT_EQ(labels.Label("UDSN"), "UDSN");
    // Code 8 takes its text from the Senior key of the file, the other named profiles keep their
    // own names, and codes without an entry, such as 6 and 255, give Other.
    const std::pair<int, const char*> profiles[] = {{0, "General"},         {2, "Adult"},          {8, "Aged"},
                                                    {13, "CharityStudent"}, {19, "SeniorMonthly"}, {80, "Military"},
                                                    {81, "Police"},         {6, "Other"},          {255, "Other"}};
    for (const auto& [profile, label] : profiles)
        EXPECT_EQ(labels.ProfileLabel(static_cast<std::uint8_t>(profile)), label) << profile;
    // The type-40 records' source block: 31 zero bytes.
    EXPECT_EQ(info.GetKind40ReportData().size(), 31u);
    for (const std::uint8_t byte : info.GetKind40ReportData()) EXPECT_EQ(byte, 0);
}
