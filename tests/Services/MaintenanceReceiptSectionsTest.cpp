// The status sections and the claim, history, operational-data and
// accounting sections of the maintenance receipts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Data/CHistories.h"
#include "Data/IFinancialCounter.h"
#include "KivCore/IComponent.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/maintenancereceipt/CAccountingRatesAction.h"
#include "Services/maintenancereceipt/CBNAHistoryAction.h"
#include "Services/maintenancereceipt/CClaimAction.h"
#include "Services/maintenancereceipt/CEventHistoryAction.h"
#include "Services/maintenancereceipt/CIncidentHistoryAction.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/COperationalParametersAction.h"
#include "Services/maintenancereceipt/CReceiptStatusBase.h"
#include "Services/maintenancereceipt/CTransactionHistoryAction.h"
#include "Services/maintenancereceipt/IReceiptTransaction.h"
#include "Services/maintenancereceipt/IReceiptVersions.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "tests/Services/MaintenanceReceiptFixture.h"
#include "tests/Services/ReceiptSectionFakes.h"

namespace {

using receipttest::FakeCash;
using receipttest::FakeFinancial;
using receipttest::MaintenanceReceiptFixture;
using receipttest::NoComponent;

// Checks the lines and figures of the status sections and of the claim, history, version and
// accounting sections. StartWith loads the receipt texts and puts fake cash and sale services into
// the component table; a test then sets counters, fakes or history records, gives an action its
// rows with SetEventData where it takes any, and compares the lines it generates. Only one test
// prints real pages. Because sections reach their data through the component table, erasing an
// entry is how a test takes a service away. Money is kept in tenths.
class FakeSale : public NoComponent, public IReceiptTransaction {
public:
    ReceiptClaimTransaction GetClaimTransaction() override { return sale; }
    ReceiptClaimTransaction sale;
};

class FakeVersions : public NoComponent, public IReceiptVersions {
public:
    // Returns the public list as it stands, so a test edits `versions` directly and the next
    // generation sees it.
    std::vector<ReceiptVersion> GetReceiptVersions() override { return versions; }
    std::vector<ReceiptVersion> versions;
};

// Byte offsets of the row numbers in the record ScreenEvent builds, each with a flag that must be
// 1 for the number to count.
constexpr std::size_t kSectionsLastPresent = 212;
constexpr std::size_t kSectionsLast = 220;
constexpr std::size_t kSectionsFirstPresent = 184;
constexpr std::size_t kSectionsFirst = 192;

class MaintenanceReceiptSectionsTest : public MaintenanceReceiptFixture {
protected:
    // The services are registered by address as members of the test, so a test may erase or change
    // them at any point after this call.
    void StartWith(const std::string& texts) {
        StartReceipts(texts);
        UseSectionParameters();
        m_mode.components[RORORODUZ_COMP] = &m_cash;
        m_mode.components[APPLICATION_COMP] = &m_sale;
    }
    // Both flags are set even for a row of 0 or below, so the section gets the number itself and
    // not a default.
    static CKIVEvent Rows(std::int32_t first, std::int32_t last) {
        return ScreenEvent(
            419,
            {{kSectionsFirstPresent, 1}, {kSectionsFirst, first}, {kSectionsLastPresent, 1}, {kSectionsLast, last}});
    }
    // Generates before reading, so a repeated call shows the present data. The cast is to a
    // reference and throws if the action has no document.
    static std::vector<std::string> Generated(IAction& action) {
        action.Generate();
        return LinesOf(dynamic_cast<CReceiptActionBase&>(action).GetDocument());
    }
    void SetCounter(int index, std::int32_t value) { ASSERT_EQ(m_mode.counters.SetValue(index, value, false), 0); }

    FakeCash m_cash;
    FakeSale m_sale;
};

TEST_F(MaintenanceReceiptSectionsTest, StatusSectionsPrintAndFillTheirEntries) {
    StartWith(
        "CoinBoxCheckoutPrint=Coins %.1f\nBNACheckoutPrint=Bills %.0f\nHopperCheckoutPrint=Hopper %d: %.1f\n"
        "NbTokenInContainerLabel=Container %d, 0\nNbTokenInContainerValue=%d, 300\n");
    // The coin box and the bill box hold the same 1234. Coins print divided by 10 as 123.4, bills
    // print as 1234, and both entries store the undivided number.
    SetCounter(367, 1234);
    SetCounter(369, 1234);
    // Counter 604 names coin index 1, worth 10 tenths, and 601 says there are 7 of them: 7 * 10 =
    // 70 tenths, printed as 7.0.
    SetCounter(604, 1);  // hopper 1: coins of 10 tenths
    SetCounter(601, 7);
    // The audit's face value for hopper 1; it agrees with the coin table here, so nothing is
    // traced.
    SetCounter(707, 10);
    // Index 16 is not in the coin table, so hopper 2 prints no line even though counter 602 says
    // it holds 3 coins.
    SetCounter(605, 16);  // hopper 2: no coin type
    SetCounter(602, 3);
    // Container 1 holds 50 and container 2 holds 0; the empty one still gets its line.
    SetCounter(140, 50);
    SetCounter(141, 0);
    struct Case {
        int type;
        std::vector<std::string> lines;
        std::map<int, std::int32_t> fields;
    };
    const Case cases[] = {
        {1, {"Coins 123.4"}, {{1, 1234}, {37, 1}}},
        {4, {"Bills 1234"}, {{1, 1234}, {37, 4}}},
        {2, {"Hopper 1: 7.0"}, {{1, 70}, {2, 10}, {18, 7}, {34, 1}, {37, 2}}},
        {6, {" ", "Container 1+50", "Container 2+0"}, {{18, 50}, {19, 0}, {37, 6}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IStatus> status = CreateMaintenanceStatus(c.type);
        ASSERT_NE(status, nullptr);
        MaintenanceStatusEntry entry{};
        status->Fill(entry);
        EXPECT_EQ(LinesOf(dynamic_cast<CReceiptStatusBase&>(*status).GetDocument()), c.lines) << c.type;
        // Starts from all zeros and sets only the listed fields, so comparing whole entries also
        // shows that a status writes nowhere else. Field 37 holds the status type.
        MaintenanceStatusEntry expected{};
        for (const auto& [field, value] : c.fields) expected[static_cast<std::size_t>(field)] = value;
        EXPECT_EQ(entry, expected) << c.type;
    }
    // Types without a status give null, so a caller must test the pointer before it fills an
    // entry.
    for (const int type : {0, 3, 5, 7}) EXPECT_EQ(CreateMaintenanceStatus(type), nullptr);
    // An audit value other than the face value still prints, with the face value, and is traced.
    SetCounter(707, 20);
    MaintenanceStatusEntry entry{};
    CreateMaintenanceStatus(2)->Fill(entry);
    EXPECT_EQ(entry[1], 70);
    EXPECT_NE(Trace().find("Drivers and AR not coherent"), std::string::npos);
    // Without the cash service the cash statuses add nothing and leave their entry.
    m_mode.components.erase(RORORODUZ_COMP);
    // Type 6 is not in this list: its figures come from the counters and not from the cash
    // service.
    for (const int type : {1, 2, 4}) {
        MaintenanceStatusEntry untouched{};
        auto status = CreateMaintenanceStatus(type);
        status->Fill(untouched);
        EXPECT_TRUE(LinesOf(dynamic_cast<CReceiptStatusBase&>(*status).GetDocument()).empty());
        EXPECT_EQ(untouched, MaintenanceStatusEntry{});
    }
}

TEST_F(MaintenanceReceiptSectionsTest, AMaintenanceEndReceiptRebuildsItsStatusesAtEachPrint) {
    StartWith("TitleMaintenanceEnd=End\nCoinBoxCheckoutPrint=Coins %.1f\n");
    CMaintenanceReceiptPrinter receipt;
    receipt.Activate(m_printer.get());
    receipt.SetHeader(MaintenanceReceiptHeader(MAINT_ACTION_MAINTENANCE_END));
    // Prints although no action was added: for this kind the statuses are the content, while an
    // alarm history receipt without a section fails.
    ASSERT_TRUE(receipt.Print());
    EXPECT_EQ(receipt.StatusCount(), 4u);
    ASSERT_TRUE(receipt.Print());
    // Four and not eight: the statuses of the first print are dropped before the new ones are
    // made, otherwise the second page would repeat them.
    EXPECT_EQ(receipt.StatusCount(), 4u);
    EXPECT_EQ(Page(1), Page(2));
    // Counter 367 was not set in this test, so the coin line prints 0.0 and is not left out.
    EXPECT_NE(Page(1).find("Coins 0.0"), std::string::npos);
}

TEST_F(MaintenanceReceiptSectionsTest, TheClaimsTransactionNumberAndMoney) {
    StartWith(
        "TransactionNumberLabel=Tx %d\nTestTicket=TEST\nCoinItemLabel=%.1f, 0\nCoinBoxItemValue=x %d, 200\n"
        "NoteItemLabel=%d, 0\nNoteBoxItemValue=x %d, 200\nChangeAmount=Change %d\nSelectedFare=Fare %d\n");
    SetCounter(53, 100);
    struct Case {
        int quantity, issued, number;
    };
    // With the counter at 100, a sale of 3 gives 103 whether 2 or 3 are issued, and a single one
    // with none issued gives 101.
    for (const Case c : {Case{3, 2, 103}, Case{3, 3, 103}, Case{1, 0, 101}}) {
        m_sale.sale.quantity = c.quantity;
        m_sale.sale.issuedCount = c.issued;
        CClaimAction claim;
        claim.Prepare();
        EXPECT_EQ(claim.GetTransactionNumber(), c.number) << c.quantity << " " << c.issued;
        claim.Prepare();  // again: recomputed, not grown
        EXPECT_EQ(claim.GetTransactionNumber(), c.number);
    }
    // Without the counters a repeated Prepare stays put.
    m_mode.components.erase(MAINTENANCE_COUNTER_COMP);
    CClaimAction uncounted;
    uncounted.Prepare();
    uncounted.Prepare();
    // The sale is still the last case, quantity 1 with none issued. Its 101 becomes 1, since
    // without the counter service the base is 0.
    EXPECT_EQ(uncounted.GetTransactionNumber(), 1);

    // Two entries of one face value add up; unknown face values and kinds count nothing.
    CKIVEvent inserted(RORORODUZ_COMP, AUTO_EVENT);
    inserted.SetUserType(6);
    std::vector<std::int32_t> report(300, 0);
    // Each entry is a count, a kind (1 coin, 2 bill) and a face value in tenths, written one after
    // another as 32-bit numbers. The 5-tenth coins add up to 2 + 3 = 5; a coin of 7 is not in the
    // cash table, and kind 3 is neither coin nor bill.
    const std::int32_t entries[][3] = {{2, 1, 5}, {3, 1, 5}, {1, 2, 200}, {4, 1, 7}, {9, 3, 5}};
    for (std::size_t e = 0; e < std::size(entries); ++e)
        for (int f = 0; f < 3; ++f) report[e * 3 + static_cast<std::size_t>(f)] = entries[e][f];
    // The block is larger than the five entries; the zeros behind them add nothing to the counts.
    ASSERT_EQ(inserted.AddData(18, report.data(), report.size() * sizeof(std::int32_t)), 0);
    CMaintenanceReceiptPrinter receipt;
    receipt.Activate(m_printer.get());
    ASSERT_EQ(receipt.AddEventAction(inserted), 0);
    auto* claim = dynamic_cast<CClaimAction*>(receipt.GetFirstAction());
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(claim->InsertedCoins()[0], 5);
    // The arrays are indexed like the cash table: coin 0 is 5 tenths, coin 1 is 10, and bill 1 is
    // 200.
    EXPECT_EQ(claim->InsertedCoins()[1], 0);
    EXPECT_EQ(claim->InsertedBills()[1], 1);
    // A second report of the payment reuses the listed claim and stops further appends.
    CKIVEvent returned = inserted;
    returned.SetUserType(8);
    EXPECT_EQ(receipt.AddEventAction(returned), 0);  // no tag 19: no count changes
    EXPECT_FALSE(receipt.KeepsActions());
    // Answers 0 like a successful add, but the count stays 1, so the result alone does not tell
    // whether an action was appended.
    EXPECT_EQ(receipt.AddAction(MAINT_ACTION_CLAIM), 0);
    EXPECT_EQ(receipt.ActionCount(), 1u);
    EXPECT_EQ(claim->ReturnedCoins()[0], 0);

    // Amounts print as whole tenths divided by 10, coin face values as reals; test mode.
    m_sale.sale.unitPrice = 125;
    m_sale.sale.paidAmount = 200;
    m_sale.sale.totalPrice = 125;
    m_mode.testMode = true;
    claim->Prepare();
    const auto lines = Generated(*claim);
    // The counter service is still missing here, so the number is 1 and not 101.
    EXPECT_EQ(lines[0], "Tx 1");
    EXPECT_EQ(lines[3], "Fare 12");
    EXPECT_EQ(lines[4], "TEST");
    EXPECT_EQ(lines[5], "Change 7");
    // Coin face values keep their decimal, 5 tenths as 0.5. The bills below print whole, 100
    // tenths as 10 and 200 as 20. Kinds with a count of 0 are listed too.
    EXPECT_EQ(lines[7], "0.5+x 5");
    EXPECT_EQ(lines[8], "1.0+x 0");
    EXPECT_EQ(lines[10], "10+x 0");
    EXPECT_EQ(lines[11], "20+x 1");
    WriteTexts("");
    // With no text loaded the ticket mark falls back to a built-in one, so a test receipt stays
    // marked. It moves from index 4 to 2 because lines without a text are left out.
    EXPECT_EQ(Generated(*claim)[2], "!!! TEST TICKET !!!");
}

TEST_F(MaintenanceReceiptSectionsTest, HistoryRowsOfIncidentsTransactionsBanknotesAndEvents) {
    StartWith(
        "TransactionNumberLabel=Tx %d\nTXDate=%s\nInsertedBillStatus=Status %s\nInsertedBillValue=Bill %d\n"
        "TitleRecyclerReplenishment=Replenishment\nReplenishmentRecycler=Drum %d of %d: %d\n"
        "ReplenishmentRecyclerInserted=Inserted\nEventTx=%d\n");
    CHistories histories;
    // Incidents, newest first: 3 records, range 2 to 10 prints records 2 and 3.
    for (int n = 1; n <= 3; ++n) {
        IncidentRecord record;
        record.m_transacSN = n;
        histories.Incidents().AddIncident(record, nullptr);
    }
    auto numbers = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind("Tx ", 0) == 0) found.push_back(line);
        return found;
    };
    CIncidentHistoryAction incidents(&histories);
    incidents.SetEventData(Rows(2, 10));
    EXPECT_EQ(numbers(Generated(incidents)), (std::vector<std::string>{"Tx 2", "Tx 1"}));

    // Transactions: records not recorded or of value 0 are passed over uncounted.
    const std::int32_t values[] = {0, 50, 0, 60, 70};  // oldest first
    for (int n = 0; n < 5; ++n) {
        TransactionHistoryRecord record;
        record.recorded = 1;
        record.transactionNumber = n + 1;
        record.transactionValue = values[n];
        histories.Transactions().AddTransaction(record, nullptr);
    }
    CTransactionHistoryAction transactions(&histories);
    transactions.SetEventData(Rows(1, 2));
    EXPECT_EQ(numbers(Generated(transactions)), (std::vector<std::string>{"Tx 5", "Tx 4"}));
    transactions.SetEventData(Rows(3, 3));
    EXPECT_EQ(numbers(Generated(transactions)), (std::vector<std::string>{"Tx 2"}));

    // Banknotes: the status text of "BNA_HISTO_<status>"; the date in the printed format, local once.
    m_root.WriteFile("Data/MMI/MMI Agent/MMI_Maint_English.ini", "[BNA_HISTO]\nBNA_HISTO_4=Rejected\n");
    histories.BankNotes().Add({static_cast<std::int32_t>(receipttest::kNow), 100, 4}, nullptr);
    CBNAHistoryAction banknotes(&histories);
    banknotes.SetEventData(Rows(1, 1));
    EXPECT_EQ(Generated(banknotes), (std::vector<std::string>{"05/03/2024", "Bill 100", "Status Rejected", " "}));

    // Events: row 1 is the newest; a replenishment prints in full; a row beyond the history prints nothing.
    EventHistoryRecord logon;
    logon.eventKind = 32;
    histories.Events().AddEvent(logon, nullptr);
    EventHistoryRecord replenishment;
    replenishment.recordType = 3;
    replenishment.eventTime = static_cast<std::int32_t>(receipttest::kNow);
    replenishment.transactionNumber[0] = 9;
    // The printed count is the difference of the two, 25 - 10 = 15, for drum 1 with face value 10.
    replenishment.drumInitialCounts[0] = 10;
    replenishment.drumFinalCounts[0] = 25;
    replenishment.drumFaceValues[0] = 10;
    histories.Events().AddEvent(replenishment, nullptr);
    CEventHistoryAction events(&histories);
    // Here the last number alone names the one event to print; it is not the end of a range, as
    // the next request for 0 and 2 shows by printing the logon only.
    events.SetEventData(Rows(0, 1));
    const auto lines = Generated(events);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Tx 9");
    EXPECT_EQ(lines[2], "Replenishment");
    EXPECT_EQ(lines[3], "Tx 9");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Drum 1 of 10: 15"), lines.end());
    events.SetEventData(Rows(0, 2));
    EXPECT_EQ(Generated(events), (std::vector<std::string>{"Tx 0", " ", " "}));
    // Two events exist, so 3 lies beyond the history, while 0 and -1 lie before the first row;
    // these print nothing and do not fall back to the newest.
    for (const std::int32_t row : {3, 0, -1}) {
        events.SetEventData(Rows(0, row));
        EXPECT_TRUE(Generated(events).empty()) << row;
    }
}

TEST_F(MaintenanceReceiptSectionsTest, VersionsAndAccountingRegisters) {
    StartWith("Version=Version %d\nState=State %s\nArLabel=%s, 0\nArValue=%I64d, 300\n");
    FakeVersions versions;
    // The first name holds a comma and percent signs that AddLine would take for layout parts and
    // values. The flag in front chooses the state letter: false prints A and true prints F.
    versions.versions = {{false, "Fares %d, 300, %n", 4, 0}, {true, "", 5, 0}, {true, "Fares", 6, 0}};
    m_mode.components[VERSION_COMP] = &versions;
    COperationalParametersAction operational;
    // The name is printed as it is, never read as a layout; the empty name is skipped.
    EXPECT_EQ(Generated(operational), (std::vector<std::string>{"Fares %d, 300, %n", "Version 4", "State A", " ",
                                                                "Fares", "Version 6", "State F", " "}));
    // The same action is used again, so the version service is looked up at each generation and
    // not kept.
    m_mode.components.erase(VERSION_COMP);
    EXPECT_TRUE(Generated(operational).empty());

    FakeFinancial financial;
    // Register 1000 has an empty label.
    financial.registers = {{42, 7}, {5, -3}, {123, std::int64_t{1} << 33}, {1000, 1}};
    m_mode.components[FINANCIAL_COUNTER_COMP] = &financial;
    CAccountingRatesAction accounting;
    EXPECT_EQ(Generated(accounting), (std::vector<std::string>{"005+-3", "042+7", "123+8589934592", "1"}));
    financial.registers.clear();
    EXPECT_TRUE(Generated(accounting).empty());
    m_mode.components.erase(FINANCIAL_COUNTER_COMP);
    // A new action made after the service is gone; the one above was built while it was still
    // there.
    CAccountingRatesAction unconnected;
    EXPECT_TRUE(Generated(unconnected).empty());
}

}  // namespace
