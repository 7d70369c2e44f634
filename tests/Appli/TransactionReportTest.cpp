// The sale's transaction records byte by byte, the history entry, the incident rules, record and
// event, and the receipt items, through a recorder of what the central proxy and the histories get.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Appli/src/sales/journal/SaleRecovery.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/TransactionReportPeers.h"
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CTransactionHistoryProcessing.h"
#include "Data/LogEventRecords.h"
#include "KivCore/ComponentIds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stamps the records as the log does: the next number and its time; refuses the types it cannot code.
class RecordingPeers : public ITransactionReportPeers {
public:
    // Holds the bytes as the builder handed them over, copied before the number and time are
    // stamped, so the tests can compare what was built.
    std::vector<Bytes> records;
    std::vector<TransactionHistoryRecord> histories;
    std::vector<IncidentRecord> incidents;
    std::vector<std::pair<std::int32_t, EvtCounters>> events;
    // When false, SendTransaction gives no result and SendStatusEvent gives false, and neither
    // stores anything. The two histories are still recorded.
    bool proxy = true;
    bool qr = false;
    bool testMode = false;
    int machineType = 2;
    std::int32_t selectedQuantity = 2;
    // The first record sent gets 700 and the second 701, which is why the two-record sales below
    // expect 701 in their history entry.
    std::uint32_t nextNumber = 700;
    // Zero means no alarm: GetIncidentAlarm then returns false and leaves both of its output
    // arguments untouched.
    std::int16_t alarmComponent = 0;
    std::int16_t alarm = 0;

    std::uint32_t Now() override { return 0x5F000000; }
    // The copy is taken first, then the number and time are written back into the caller's report.
    // That write-back is how 701 and 0x5F000100 reach the history entry, while the stored bytes
    // still hold the builder's time 0x5F000000. Type 20 returns 0 and other types return 5.
    std::optional<int> SendTransaction(STransactionReport& report) override {
        if (!proxy) return std::nullopt;
        Bytes bytes(sizeof report);
        std::memcpy(bytes.data(), &report, sizeof report);
        records.push_back(bytes);
        report.Tx.RecordNumber = nextNumber++;
        report.Tx.DateTime = 0x5F000100;
        return report.Tx.Body.TransactionType == 20 ? 0 : 5;
    }
    bool SendStatusEvent(std::int32_t code, RStatusEvent& event) override {
        if (!proxy) return false;
        events.emplace_back(code, event.tokenIncident);
        // The code travels twice, as the argument and inside the event, and both must agree.
        EXPECT_EQ(event.tagIndex, code);
        return true;
    }
    bool IsTestMode() override { return testMode; }
    std::uint16_t GetServiceProviderId() override { return 0x0109; }
    std::int32_t GetStationId() override { return 0x21; }
    int GetMachineType() override { return machineType; }
    std::int32_t GetMachineId() override { return 0xABC; }
    std::int32_t GetSelectedUnitPrice() override { return 0x10150; }
    std::int32_t GetSelectedQuantity() override { return selectedQuantity; }
    std::int32_t GetAgentId() override { return 4711; }
    bool IsQrCodePaymentDone() override { return qr; }
    void AddTransactionHistory(const TransactionHistoryRecord& record) override { histories.push_back(record); }
    void AddIncident(const IncidentRecord& record, CTrace*) override { incidents.push_back(record); }
    bool GetIncidentAlarm(std::int16_t& component, std::int16_t& id) override {
        if (alarmComponent == 0) return false;
        component = alarmComponent;
        id = alarm;
        return true;
    }
};

// An expected record: zero, with little-endian values put at their offsets.
class Expected {
public:
    // Bytes that a test doesn't put are expected to be zero, so comparing the whole buffer also
    // catches a value written to a wrong offset.
    explicit Expected(std::size_t size) : m_bytes(size, 0) {}
    Expected& Put(std::size_t offset, std::uint64_t value, std::size_t width) {
        // The lowest byte goes first: 310 is 0x136, so a width of 2 stores 0x36 and then 0x01. A
        // value wider than the field loses its upper bytes, and at() throws if an offset lies past
        // the end of the record.
        for (std::size_t i = 0; i < width; ++i) m_bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// A record header of data type 1 at the builder's time, with its transaction type.
Expected Record(std::uint8_t type) {
    Expected e(515);
    // The type sits in the last header byte, at offset 17, so the body begins at offset 18. The
    // bytes at 4 to 7 stay zero because the number is stamped only after the copy is taken.
    e.Put(0, 1, 4).Put(8, 0x5F000000, 4).Put(17, type, 1);
    return e;
}

// Copies the raw memory of the record, so its field order and any padding take part in the
// comparison as well as its values.
template <class Record>
Bytes BytesOf(const Record& record) {
    Bytes bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

class TransactionReport : public ::testing::Test {
protected:
    // Every test talks to the recorder through this pointer. The nullptr passed to the constructor
    // isn't what the reports go through.
    TransactionReport() : info(nullptr) { info.SetTransactionReportPeers(&peers); }

    // `count` tokens of product 310 at `price`, serials 0x100+i / 0x7000+i, the first `issued` issued.
    void Tokens(std::uint32_t count, std::int32_t price, std::uint32_t issued, std::int32_t kind = 31) {
        info.SetTransactionKind(kind);
        CFareTicket model(kMediaKindSaleToken, CST_DISPENSER_COMP);
        model.SetProductCode(310);
        // The first price is 5 above the third, so a record that took the wrong one would differ.
        // The third is the one that the records and totals expect.
        model.SetPrices(price + 5, 0, price, 0, 0);
        // The station numbers are wider than a byte on purpose: the token record keeps 0x21 and
        // 0x22, while the history entry keeps the whole 0x121.
        model.SetEntryStation(0x121);
        model.SetExitStation(0x122);
        model.SetZoneWord(3);
        model.SetExpiryDate(0x5F100000);
        model.SetTransactionDate(0x5F000010);
        info.AddFareProduct({CFareProduct(model, count)});
        // Makes the added product the current one. GetCurrentFareProduct is dereferenced on the
        // next line, so this has to succeed first.
        ASSERT_TRUE(info.LocateNextFareProduct());
        CFareProduct& product = *info.GetCurrentFareProduct();
        for (std::uint32_t i = 0; i < count; ++i) {
            IFareTicket& ticket = *product.GetTicket(i);
            // The low part of the serial is the first argument and the high part the second. The
            // records store them the other way round, high part first.
            ticket.SetSerialNumber(0x100 + i, 0x7000 + i);
            ticket.SetSequenceNumber(0x30000 + i);
            ticket.SetDispenserReportCode(9);
            // With count 3 and issued 1, token 0 is issued and tokens 1 and 2 are not.
            ticket.SetIssuedFlag(i < issued);
        }
    }
    // The type-20 record of token `i` as built by Tokens.
    Expected Token(std::uint32_t i, std::int32_t price, bool issued) {
        Expected e = Record(20);
        // Start of the body, right after the header. The offsets below count from here, so b + 14
        // is byte 32 of the record.
        const std::size_t b = 18;
        e.Put(b + 0, 0x7000 + i, 4).Put(b + 4, 0x100 + i, 4).Put(b + 9, 0x30000 + i, 4).Put(b + 13, 0x09, 1);
        e.Put(b + 14, 310, 2).Put(b + 16, 0x5F000010, 4).Put(b + 20, 0x5F100000, 4).Put(b + 24, 0x22, 1);
        e.Put(b + 25, 0x21, 1).Put(b + 26, static_cast<std::uint32_t>(price), 4).Put(b + 50, 0x21, 1);
        // The byte at b + 54 tells an issued token from one that was not. The totals from b + 30
        // onwards stay zero here, because only the last record of a sale carries them and the
        // tests add them there.
        e.Put(b + 51, 9, 2).Put(b + 54, issued ? 1 : 0, 1);
        return e;
    }

    // Declared before info, which keeps a pointer to it, so the recorder is built first and
    // destroyed last.
    RecordingPeers peers;
    CTransactionInfo info;
};

TEST_F(TransactionReport, ThreeTokensWithTheSecondNotIssuedSendTwoRecordsAndTheIncident) {
    // Three tokens are asked for and only the first is issued. The builder reports token 0, then
    // token 1 as not issued, and stops there, so token 2 gets no record.
    Tokens(3, 200, 1);
    info.SetPaidAmount(600);
    info.SetChangeAmount(0);
    info.SetClaimAmount(400);
    peers.alarmComponent = 29;
    peers.alarm = 4;
    info.BuildTransactionReport();

    ASSERT_EQ(peers.records.size(), 2u);
    EXPECT_EQ(peers.records[0], Token(0, 200, true).bytes());
    Expected last = Token(1, 200, false);
    // The last record sent carries the sale's amounts even though its token was not issued. Here
    // 600 is both the total of 3 x 200 and the amount paid, and the change is 0.
    last.Put(18 + 30, 600, 4).Put(18 + 34, 600, 4).Put(18 + 42, 0, 4);
    EXPECT_EQ(peers.records[1], last.bytes());

    // The history entry: with the last record only, its number and time from the log.
    ASSERT_EQ(peers.histories.size(), 1u);
    // The serial number is that of token 1, the last one reported. The time is the log's
    // 0x5F000100 rather than the builder's 0x5F000000, and the entry ends with 1 token issued out
    // of 3.
    Expected history(68);
    history.Put(0, 1, 4).Put(4, 0x101, 4).Put(8, 0x7001, 4).Put(12, 701, 4).Put(16, 0x5F000100, 4).Put(20, 1, 4);
    history.Put(28, 0x121, 4).Put(32, 200, 4).Put(36, 3, 4).Put(40, 600, 4).Put(44, 600, 4).Put(48, 0, 4);
    history.Put(52, 0, 4).Put(56, 0, 4).Put(60, 1, 4).Put(64, 3, 4);
    EXPECT_EQ(BytesOf(peers.histories[0]), history.bytes());

    // The incident record and event carry the serial number of the last record.
    ASSERT_EQ(peers.incidents.size(), 1u);
    Expected incident(324);
    // Unlike the history entry, the incident keeps the builder's time. It also holds 3 tokens
    // asked for and 1 issued, the alarm pair 29 and 4 in two bytes each, and the claim of 400 in
    // its last field.
    incident.Put(0, 701, 4).Put(4, 20, 4).Put(8, 0x5F000000, 4).Put(12, 1, 4).Put(20, 3, 4).Put(24, 1, 4);
    incident.Put(28, 0, 4).Put(32, 600, 4).Put(40, 600, 4).Put(44, 0, 4).Put(312, 0, 4).Put(316, 29, 2);
    incident.Put(318, 4, 2).Put(320, 400, 4);
    EXPECT_EQ(BytesOf(peers.incidents[0]), incident.bytes());
    ASSERT_EQ(peers.events.size(), 1u);
    EXPECT_EQ(peers.events[0].first, 92);
    Expected event(22);
    // The event packs the number, two one-byte counts and four amounts into 4 + 2 + 16 = 22 bytes:
    // 3 asked for, 1 issued, then the price 200, 600, 600 and the change 0.
    event.Put(0, 701, 4).Put(4, 3, 1).Put(5, 1, 1).Put(6, 200, 4).Put(10, 600, 4).Put(14, 600, 4).Put(18, 0, 4);
    EXPECT_EQ(BytesOf(peers.events[0].second), event.bytes());

    // One report per transaction.
    info.BuildTransactionReport();
    info.BuildTransactionReportKind34();
    info.SendEmptyReport();
    EXPECT_EQ(peers.records.size(), 2u);
}

// A sale a power cut interrupted after its token: the record and history entry the journal gives
// are those the sale would have written, and its incident holds what went back and the claim.
TEST_F(TransactionReport, ARecoveredSaleWritesTheRecordsOfItsTokensAndItsIncident) {
    // This sale supplies the expected record and history entry; the journal below describes the
    // same sale field by field.
    Tokens(1, 200, 1);
    info.SetPaidAmount(300);
    info.SetChangeAmount(50);
    info.BuildTransactionReport();
    ASSERT_EQ(peers.records.size(), 1u);
    ASSERT_EQ(peers.histories.size(), 1u);

    SaleJournalImage journal;
    journal.sale = 4;
    journal.kind = 31;
    journal.price = 200;
    journal.requested = 1;
    journal.inserted = 300;
    journal.returned = 50;
    journal.delivered = 1;
    SaleJournalToken& token = journal.tokens[0];
    token.serialLsb = 0x100;
    token.serialMsb = 0x7000;
    token.sequenceNumber = 0x30000;
    token.dispenserReportCode = 9;
    token.productCode = 310;
    token.transactionDate = 0x5F000010;
    token.expiryDate = 0x5F100000;
    // The journal holds the one-byte station 0x21, not the 0x121 that the ticket model was given.
    token.entryStation = 0x21;
    token.exitStation = 0x22;
    token.finalPrice = 200;
    token.zoneWord = 3;
    // A fresh recorder numbers from 700 again, so the recovered record and entry can be compared
    // with the first sale's, number included.
    RecordingPeers recovered;
    CTransactionInfo after(nullptr);
    after.SetTransactionReportPeers(&recovered);
    // The claim is what the customer is still owed: 300 inserted, less one delivered token at 200,
    // less 50 already returned, leaves 50.
    const SaleRecoveryPlan plan = PlanSaleRecovery(journal, 0);
    EXPECT_EQ(plan.claim, 50);
    after.RecordRecoveredSale(journal, plan, 0);

    ASSERT_EQ(recovered.records.size(), 1u);
    EXPECT_EQ(recovered.records[0], peers.records[0]);
    ASSERT_EQ(recovered.histories.size(), 1u);
    TransactionHistoryRecord expected = peers.histories[0];
    // The station is the one field where the two entries differ, so it is replaced before the rest
    // is compared byte by byte.
    expected.ticketAttributes[2] = 0x21;  // the journal keeps the station as the record does
    EXPECT_EQ(BytesOf(recovered.histories[0]), BytesOf(expected));
    ASSERT_EQ(recovered.incidents.size(), 1u);
    const IncidentRecord& incident = recovered.incidents[0];
    EXPECT_EQ(incident.m_transacSN, 700);
    EXPECT_EQ(incident.m_nbTicketIssued, 1);
    EXPECT_EQ(incident.m_insertedAmount, 300);
    // The 50 given back stays apart from the 50 still owed. The refund and the claim both hold the
    // latter, as taken from the plan.
    EXPECT_EQ(incident.m_changeAmount, 50);
    EXPECT_EQ(incident.m_amountToRefund, 50);
    EXPECT_EQ(incident.m_extra, 50);
}

TEST_F(TransactionReport, AQrCodeSaleReportsThePriceAsPaidAndNoChange) {
    Tokens(1, 300, 1);
    peers.qr = true;
    // These amounts are there to be overridden: with a QR code payment the report takes the price,
    // 300, as paid and 0 as change, whatever was set before.
    info.SetPaidAmount(500);
    info.SetChangeAmount(200);
    info.BuildTransactionReport();
    ASSERT_EQ(peers.records.size(), 1u);
    Expected record = Token(0, 300, true);
    // The byte at body offset 53 is 3 for a QR code payment and zero in the other token records.
    // The change at offset 42 isn't put, so it must be zero.
    record.Put(18 + 30, 300, 4).Put(18 + 34, 300, 4).Put(18 + 53, 3, 1);
    EXPECT_EQ(peers.records[0], record.bytes());
    // The override is written back into the transaction, so later readers of the paid amount see
    // 300 and not 500.
    EXPECT_EQ(info.GetPaidAmount(), 300);
    ASSERT_EQ(peers.histories.size(), 1u);
    EXPECT_EQ(peers.histories[0].insertedAmount, 300);
    EXPECT_EQ(peers.histories[0].returnFare, 0);
    EXPECT_TRUE(peers.incidents.empty());
}

TEST_F(TransactionReport, ATotalOfZeroAddsNoHistoryEntry) {
    // Two issued tokens at price 0 still send one record each; only the history entry depends on
    // the total.
    Tokens(2, 0, 2);
    info.BuildTransactionReport();
    EXPECT_EQ(peers.records.size(), 2u);
    EXPECT_TRUE(peers.histories.empty());
    EXPECT_TRUE(peers.incidents.empty());
}

// Change equal to the paid amount is no incident for a presale or in test mode, an incident otherwise.
TEST_F(TransactionReport, TheIncidentRuleOfPresalesTestModeAndSales) {
    struct Case {
        bool presale;
        bool testMode;
        std::int32_t change;
        bool incident;
    };
    // All sales here pay 400 for two issued tokens at 200. The last two rows show the reverse of
    // the rule: an ordinary sale with no change is normal, while a presale that gives nothing back
    // is an incident.
    for (const Case c : {Case{true, false, 400, false}, Case{false, true, 400, false}, Case{false, false, 400, true},
                         Case{false, false, 0, false}, Case{true, false, 0, true}}) {
        // Without the reset, the one report per transaction would block every case after the
        // first. The presale flag and amounts are therefore set again in each pass.
        info.Reset();
        peers.incidents.clear();
        peers.events.clear();
        Tokens(2, 200, 2);
        info.SetPresale(c.presale);
        peers.testMode = c.testMode;
        info.SetPaidAmount(400);
        info.SetChangeAmount(c.change);
        info.BuildTransactionReport();
        EXPECT_EQ(peers.incidents.size(), c.incident ? 1u : 0u) << c.presale << c.testMode << c.change;
        // The event goes out with the incident record, so both counts must agree in each case.
        EXPECT_EQ(peers.events.size(), c.incident ? 1u : 0u) << c.presale << c.testMode << c.change;
    }
}

// A presale whose change is the whole paid amount: the totals in the last record, no incident.
TEST_F(TransactionReport, APresaleWhoseChangeEqualsThePaidAmountRecordsItWithoutAnIncident) {
    Tokens(2, 200, 2);
    info.SetPresale(true);
    info.SetPaidAmount(400);
    info.SetChangeAmount(400);
    info.BuildTransactionReport();
    ASSERT_EQ(peers.records.size(), 2u);
    EXPECT_EQ(peers.records[0], Token(0, 200, true).bytes());
    Expected last = Token(1, 200, true);
    // The change of 400 appears at body offset 42, next to the 400 that is both the total and the
    // paid amount.
    last.Put(18 + 30, 400, 4).Put(18 + 34, 400, 4).Put(18 + 42, 400, 4);
    EXPECT_EQ(peers.records[1], last.bytes());
    ASSERT_EQ(peers.histories.size(), 1u);
    Expected history(68);
    history.Put(0, 1, 4).Put(4, 0x101, 4).Put(8, 0x7001, 4).Put(12, 701, 4).Put(16, 0x5F000100, 4).Put(20, 1, 4);
    history.Put(28, 0x121, 4).Put(32, 200, 4).Put(36, 3, 4).Put(40, 400, 4).Put(44, 400, 4).Put(48, 0, 4);
    // Compared with the sale of three tokens, offset 52 now holds the change of 400 and offset 56
    // the presale mark 1. Both tokens asked for were issued, hence 2 and 2.
    history.Put(52, 400, 4).Put(56, 1, 4).Put(60, 2, 4).Put(64, 2, 4);
    EXPECT_EQ(BytesOf(peers.histories[0]), history.bytes());
    EXPECT_TRUE(peers.incidents.empty());
    EXPECT_TRUE(peers.events.empty());
}

TEST_F(TransactionReport, WithoutTheCentralProxyTheHistoriesAreStillWritten) {
    Tokens(2, 200, 1);
    // The records can't be sent, but the local history and incident are written all the same. The
    // incident comes from the second token, which was not issued.
    peers.proxy = false;
    info.SetPaidAmount(400);
    info.BuildTransactionReport();
    EXPECT_TRUE(peers.records.empty());
    EXPECT_EQ(peers.histories.size(), 1u);
    EXPECT_EQ(peers.incidents.size(), 1u);
    EXPECT_FALSE(info.SendIncidentEvent(5));
}

TEST_F(TransactionReport, TicketManagementAndReplacementTokens) {
    // The price and change are wider than 16 bits on purpose, to show what the two-byte fields of
    // this record keep.
    Tokens(1, 0x12345, 1, 34);
    info.GetCurrentFareTicket()->SetCardWord4(0x0A0B);
    info.SetChangeAmount(0x10020);
    info.BuildTransactionReportKind34();
    ASSERT_EQ(peers.records.size(), 1u);
    Expected kind34 = Record(194);
    kind34.Put(18, 194, 2).Put(20, 310, 2).Put(22, 0x5F000000, 4).Put(26, 0x7000, 4).Put(30, 0x100, 4).Put(34, 9, 1);
    // The type is repeated as the first body field. The sequence number 0x30000 leaves 0x0000, the
    // price 0x12345 leaves 0x2345 and the change 0x10020 leaves 0x0020. The time is the builder's,
    // not the ticket's transaction date.
    kind34.Put(35, 0x0000, 2).Put(37, 0x2345, 2).Put(39, 0x0A0B, 2).Put(41, 0x0020, 2).Put(43, 0, 1);
    EXPECT_EQ(peers.records[0], kind34.bytes());
    EXPECT_TRUE(peers.histories.empty());

    info.Reset();
    Tokens(1, 200, 1, 27);
    info.GetCurrentFareTicket()->SetReplacementValue(0x1FE);
    info.GetCurrentFareTicket()->SetTestFlag(true);
    info.BuildTransactionReportKind27();
    ASSERT_EQ(peers.records.size(), 2u);
    Expected kind27 = Record(192);
    kind27.Put(18, 192, 2).Put(20, 0xFE, 1).Put(21, 310, 2).Put(23, 0x5F000000, 4).Put(27, 0x7000, 4);
    // The replacement value 0x1FE keeps one byte, 0xFE. The amount 0x0150 is the low half of the
    // selected unit price 0x10150, not the token's own price of 200. The final 1 is the test flag.
    kind27.Put(31, 0x100, 4).Put(35, 9, 1).Put(36, 0, 2).Put(38, 0x0150, 2).Put(40, 1, 1);
    EXPECT_EQ(peers.records[1], kind27.bytes());
}

TEST_F(TransactionReport, CardTicketsTheAddValueRecordAndTheEmptyRecord) {
    info.SetTransactionKind(31);
    // A card ticket gets record type 193 with its own layout, although the transaction kind is 31
    // as for the tokens.
    CFareTicket card(4, 15);
    card.SetProductCode(0x1C1);
    card.SetSerialNumber(0x11, 0x22);
    card.SetSequenceNumber(0x10033);
    card.SetPrices(0, 0, 0x150, 0, 0);
    card.SetCardByte1(1);
    card.SetCardByte2(2);
    card.SetCardValueB(0x103);
    card.SetValidityValue(0x20004);
    card.SetCardWord1(5);
    card.SetCardWord2(6);
    card.SetCardWord3(7);
    card.SetCardWord4(0x40);
    info.AddFareProduct({CFareProduct(card, 1)});
    info.BuildTransactionReport();
    ASSERT_EQ(peers.records.size(), 1u);
    Expected body = Record(193);
    // Values too wide for their field keep their low part: the sequence number 0x10033 becomes
    // 0x0033, the card value 0x103 becomes 3 and the validity 0x20004 becomes 4.
    body.Put(18, 193, 2).Put(20, 1, 1).Put(21, 0x1C1, 2).Put(23, 0x5F000000, 4).Put(27, 0x22, 4).Put(31, 0x11, 4);
    body.Put(35, 9, 1).Put(36, 0x0033, 2).Put(38, 0x150, 2).Put(41, 1, 1).Put(42, 2, 1).Put(43, 3, 1);
    body.Put(44, 4, 2).Put(46, 5, 2).Put(48, 6, 2).Put(50, 7, 2).Put(52, 0x10, 1).Put(53, 0x40, 2);
    EXPECT_EQ(peers.records[0], body.bytes());
    EXPECT_TRUE(peers.histories.empty());
    EXPECT_TRUE(peers.incidents.empty());

    info.Reset();
    info.SetTransactionKind(33);
    info.AddFareProduct({CFareProduct(card, 1)});
    info.BuildTransactionReport();
    ASSERT_EQ(peers.records.size(), 2u);
    // For kind 33 the record holds just the type 40 and the time; nothing from the card that was
    // added shows up in it.
    EXPECT_EQ(peers.records[1], Record(40).Put(18, 40, 2).Put(21, 0x5F000000, 4).bytes());

    info.Reset();
    info.SendEmptyReport();
    ASSERT_EQ(peers.records.size(), 3u);
    // The empty report has the header's data type and time but leaves the transaction type at
    // zero.
    Expected empty(515);
    empty.Put(0, 1, 4).Put(8, 0x5F000000, 4);
    EXPECT_EQ(peers.records[2], empty.bytes());
}

TEST_F(TransactionReport, AClaimOwesTheWholeAmountAndAnEventWithoutTokenHasNoPrice) {
    Tokens(2, 250, 1);
    info.SetPaidAmount(1000);
    info.SetChangeAmount(300);
    // With the claim flag set, the refund is the whole 1000 paid, not 1000 less the change of 300,
    // and the issued count is 0 although one token was issued.
    info.RecordIncident(true, 0, nullptr);
    ASSERT_EQ(peers.incidents.size(), 1u);
    EXPECT_EQ(peers.incidents[0].m_nbTicketIssued, 0);
    EXPECT_EQ(peers.incidents[0].m_amountToRefund, 1000);
    EXPECT_EQ(peers.incidents[0].m_faultyAlarmSrc, 0);
    info.Reset();
    // Only this call adds an event; RecordIncident above stored its record without one. The number
    // 12 goes through unchanged, and with no token left after the reset the price counter is 0.
    EXPECT_TRUE(info.SendIncidentEvent(12));
    ASSERT_EQ(peers.events.size(), 1u);
    EXPECT_EQ(std::uint32_t{peers.events[0].second.RecordNumber}, 12u);
    EXPECT_EQ(std::uint32_t{peers.events[0].second.Counters[0]}, 0u);
}

// The receipt items: a layout of the given (group, code) items, filled from the transaction.
class ReceiptItems : public TransactionReport {
protected:
    ReceiptLayout Layout(const std::vector<std::pair<std::int32_t, std::int32_t>>& items) {
        ReceiptLayout layout;
        // The placeholder text shows whether a fill really wrote the item: an item left alone
        // would still read "stale".
        for (const auto& [group, code] : items) layout[group][code].SetText("stale");
        return layout;
    }
    static std::string Text(const ReceiptLayout& layout, std::int32_t group, std::int32_t code) {
        // at() throws for an item that isn't in the layout, so a mistyped code fails the test
        // instead of reading an empty item.
        return layout.at(group).at(code).GetText();
    }
    static bool Printed(const ReceiptLayout& layout, std::int32_t group, std::int32_t code) {
        return layout.at(group).at(code).IsPrinted();
    }
};

TEST_F(ReceiptItems, TextsOfATokenSaleByGroupAndCode) {
    Tokens(2, 200, 1);
    info.SetPaidAmount(500);
    info.SetChangeAmount(100);
    info.SetClaimAmount(50);
    info.GetCurrentFareTicketSlot().GetCardInformation()->CardSerialNumberLSB = 987;
    info.GetCurrentFareTicketSlot().GetCardInformation()->OwnerProfile = 6;
    // Some texts are formatted or derived: station 0x21 prints as 33, machine 0xABC as six
    // hexadecimal digits, and 196609 is 0x30001, the sequence number of the second token. Item
    // 9/904 is the total 400 divided by the selected quantity 2. Item 1/104 stays "0" because the
    // sale has tokens and no card ticket.
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> expected = {
        {0, 2, "33"},    {0, 5, "000abc"}, {0, 7, "196609"}, {1, 103, "987"},  {1, 104, "0"},   {1, 110, "0"},
        {1, 112, "2"},   {1, 114, "400"},  {2, 207, "0"},    {2, 209, "0"},    {2, 211, "400"}, {3, 300, "0"},
        {4, 406, "10"},  {5, 505, "6"},    {5, 522, "0"},    {5, 524, "0"},    {6, 602, "0"},   {6, 604, "500"},
        {6, 606, "100"}, {7, 700, ""},     {8, 802, "50"},   {9, 902, "4711"}, {9, 904, "200"}, {9, 906, "2"},
        {9, 908, "1"},   {9, 999, "0"},
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> items;
    for (const auto& [group, code, text] : expected) items.emplace_back(group, code);
    ReceiptLayout layout = Layout(items);
    info.FillReceiptItems(layout);
    for (const auto& [group, code, text] : expected) EXPECT_EQ(Text(layout, group, code), text) << group << "/" << code;

    // A quantity of 0 on the application prints 0 instead of dividing by it.
    peers.selectedQuantity = 0;
    info.FillReceiptItems(layout);
    EXPECT_EQ(Text(layout, 9, 904), "0");
}

TEST_F(ReceiptItems, TheLastCardTicketAndTheSlotsTicketGiveTheirValues) {
    info.SetTransactionKind(31);
    CFareTicket card(4, 15);
    card.SetProductCode(77);
    card.SetPrices(120, 3, 110, 0, 0);
    card.SetFareValue(40);
    card.SetZoneWord(2);
    CFareTicket last = card;
    // The two cards differ only in their product code, so item 1/104 alone shows that the last
    // card is the one read.
    last.SetProductCode(78);
    info.AddFareProduct({CFareProduct(card, 1), CFareProduct(last, 1)});
    ReceiptLayout layout = Layout({{1, 104}, {1, 106}, {1, 108}, {1, 110}, {2, 207}, {6, 602}, {6, 605}, {6, 607}});
    info.FillReceiptItems(layout);
    EXPECT_EQ(Text(layout, 1, 104), "78");
    EXPECT_EQ(Text(layout, 1, 106), "120");
    EXPECT_EQ(Text(layout, 1, 108), "3");
    EXPECT_EQ(Text(layout, 1, 110), "110");
    EXPECT_EQ(Text(layout, 2, 207), "40");
    EXPECT_EQ(Text(layout, 6, 602), "2");
    // Items 605 and 607 are opposites under item 602: with the text "2" only 607 prints, and with
    // "0", as in the test below, only 605 does.
    EXPECT_FALSE(Printed(layout, 6, 605));
    EXPECT_TRUE(Printed(layout, 6, 607));
}

// The print rules: by the controlling item's text, and not printed without the controlling item.
TEST_F(ReceiptItems, PrintRules) {
    ReceiptLayout layout = Layout({{4, 406},
                                   {4, 407},
                                   {4, 409},
                                   {4, 411},
                                   {4, 412},
                                   {4, 413},
                                   {6, 602},
                                   {6, 605},
                                   {6, 606},
                                   {6, 607},
                                   {6, 608},
                                   {5, 522},
                                   {5, 523},
                                   {5, 529},
                                   {5, 533},
                                   {5, 537},
                                   {5, 541},
                                   {5, 543},
                                   {5, 544}});
    // No product was added, so the controlling items get their default texts and the rules are
    // checked on those.
    info.FillReceiptItems(layout);
    const std::vector<std::tuple<std::int32_t, std::int32_t, bool>> expected = {
        {4, 406, true}, {4, 407, false}, {4, 409, false}, {4, 411, true},  {4, 412, true},  {4, 413, true},
        {6, 605, true}, {6, 606, true},  {6, 607, false}, {6, 608, false}, {5, 522, false}, {5, 523, false},
        {5, 529, true}, {5, 533, false}, {5, 537, false}, {5, 541, false}, {5, 544, false},
    };
    for (const auto& [group, code, printed] : expected)
        EXPECT_EQ(Printed(layout, group, code), printed) << group << "/" << code;
    // Item 543 compares with the text 544 held before this fill.
    EXPECT_TRUE(Printed(layout, 5, 543));
    // In the first fill, item 544 still held "stale" when 543 was compared with it. That fill
    // replaced the text, so the second one gives the other result.
    info.FillReceiptItems(layout);
    EXPECT_FALSE(Printed(layout, 5, 543));

    // Item 605 printed above when 602 read "0", but here 602 is absent. A missing controlling item
    // therefore doesn't count as zero.
    ReceiptLayout without = Layout({{6, 605}, {6, 607}, {5, 525}});
    info.FillReceiptItems(without);
    EXPECT_FALSE(Printed(without, 6, 605));
    EXPECT_FALSE(Printed(without, 6, 607));
    EXPECT_FALSE(Printed(without, 5, 525));
}

}  // namespace
