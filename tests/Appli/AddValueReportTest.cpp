// The add-value report: usage-data files and their counter, the type-40 record,
// the add-value counters and the receipt lines.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Appli/src/sales/transaction/AddValueReportPeers.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/UsageDataFile.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/cash/IReceiptCash.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;
using saletest::FakeCounters;
using saletest::TraceRecorder;

// Stands in for the machine around the report. Each hand-over is recorded and reported as a
// success, so a test reads what was sent, and a failure it sees comes from the files and not from
// here.
class FakePeers : public IAddValueReportPeers {
public:
    std::int32_t GetLogicalId() override { return logicalId; }
    std::int32_t GetStationId() override { return stationId; }
    std::int32_t GetMachineId() override { return machineId; }
    std::uint32_t Now() override { return now; }
    bool FileSend(const std::string& name) override {
        sent.push_back(name);
        return true;
    }
    bool SendTransaction(STransactionReport& report) override {
        records.push_back(report);
        return true;
    }
    IMaintenanceCounter* Counters() override { return &counters; }
    bool PrintReceipt(const std::vector<std::string>& lines) override {
        receipts.push_back(lines);
        return true;
    }

    // In file names the logical identifier is hexadecimal, so 18 appears as 012 in "A0121D.005".
    std::int32_t logicalId = 18;
    std::int32_t stationId = 7;
    std::int32_t machineId = 42;
    // The clock stands still, which lets the expected file and record be compared byte for byte.
    std::uint32_t now = 1700000000;
    std::vector<std::string> sent;
    std::vector<STransactionReport> records;
    std::vector<std::vector<std::string>> receipts;
    FakeCounters counters;
};

// Banknotes of 500 and 1000 at indexes 0 and 1.
class FakeCash : public IReceiptCash {
public:
    int GetReceiptFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t& value) override {
        // Another kind or index gives a non-zero result and leaves the value untouched.
        if (kind != kBill || index > 1) return 2;
        value = index == 0 ? 500 : 1000;
        return 0;
    }
};

// A card record whose report block counts bytes 1, 2, 3 ... and carries a date and time.
AddValueCardRecord Card(std::uint8_t profile) {
    AddValueCardRecord card{};
    card.cardProfile = profile;
    card.balance = 350;
    card.amountToAdd = 150;
    // The count wraps in a byte: index 254 holds 255 and index 255 holds 0.
    for (std::size_t i = 0; i < sizeof card.reportBlock; ++i) card.reportBlock[i] = static_cast<std::uint8_t>(i + 1);
    // Positions are written less 84, where the block starts, so the identifier is at 124 of the
    // block, the date at 212 and the time at 220. The three texts are copied without a closing
    // zero.
    std::memcpy(card.reportBlock + (208 - 84), "CARD0000000000000123", 20);
    std::memcpy(card.reportBlock + (296 - 84), "20260317", 8);
    std::memcpy(card.reportBlock + (304 - 84), "093015", 6);
    return card;
}

void PutBigEndian(std::string& out, std::uint32_t value) {
    // The highest byte goes first whatever the host's order, so 18 becomes 00 00 00 12 in
    // hexadecimal.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The usage-data file as RFC 4506 lays it out, built without the XDR library.
std::string ExpectedFile(const AddValueCardRecord& card, std::uint32_t number, std::uint32_t logical,
                         std::uint8_t station, std::uint32_t now) {
    std::string out;
    // The nine header words. The time stands in it twice, and 42 is the machine identifier of
    // FakePeers.
    for (std::uint32_t value : {1u, now, 1u, 1u, number, now, logical, std::uint32_t{station}, 42u})
        PutBigEndian(out, value);
    std::vector<std::uint8_t> block(card.reportBlock, card.reportBlock + sizeof card.reportBlock);
    // Four bytes are given and the other seven are zero. The eleven cover 113 to 123 of the block
    // and stop just before the card identifier at 124.
    const std::uint8_t replaced[11] = {0x01, 0x28, 0x39, 0x10};
    std::memcpy(block.data() + 113, replaced, sizeof replaced);
    // XDR gives each single byte a full word of four, so the block of 497 bytes takes 1988 in the
    // file.
    for (std::uint8_t byte : block) PutBigEndian(out, byte);
    for (int i = 0; i < 4; ++i) PutBigEndian(out, 0);
    return out;
}

void WriteCounter(const testsupport::TestRoot& root, std::int32_t value) {
    // The counter is the four raw bytes of the number in the host's order, not text.
    root.WriteFile("Data/logs/ST_UD_Num", std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

std::int32_t ReadCounter(const testsupport::TestRoot& root) {
    const std::string bytes = root.ReadFile("Data/logs/ST_UD_Num");
    // Kept when the file does not hold exactly four bytes. No test expects -99, so a missing or
    // partly written counter cannot pass for a number.
    std::int32_t value = -99;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

int CountFiles(const fs::path& folder) {
    int count = 0;
    // With the error code a missing folder counts as 0 instead of throwing, so a count of 0 does
    // not prove that the folder exists.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

class AddValueReportTest : public ::testing::Test {
protected:
    AddValueReportTest() {
        info.SetAddValueReportPeers(&peers);
        info.SetTrace(&trace);
    }
    void PlaceCard(const AddValueCardRecord& card) { info.SetAddValueRecord(&card); }
    fs::path Stud() const { return root.Path() / "Data/STUD"; }
    fs::path Archive() const { return root.Path() / "Data/Log_archive/STUD"; }
    fs::path Upload() const { return root.Path() / "Exchange/STUDUpload"; }

    testsupport::TestRoot root;
    FakeCash cash;
    FakePeers peers;
    TraceRecorder trace;
    // Declared last and so destroyed first, before the cash, peers and trace whose addresses it
    // was given.
    CTransactionInfo info{&cash};
};

// The file is made in the data folder, copied to the archive and moved to the upload folder, which
// leaves two equal copies and an empty data folder. Only its name is handed over. The stored 4
// gives number 5, and a second call for the same transaction neither sends nor takes a number.
TEST_F(AddValueReportTest, AProfileSixCardMakesTheUsageDataFileAnnouncedByItsName) {
    WriteCounter(root, 4);
    const AddValueCardRecord card = Card(6);
    PlaceCard(card);
    info.BuildTransaction_AddValueReport(true);

    const std::string expected = ExpectedFile(card, 5, 18, 7, peers.now);
    // 510 words of four bytes: 2040 in all.
    EXPECT_EQ(expected.size(), 4u * (9 + 497 + 4));
    EXPECT_EQ(root.ReadFile("Exchange/STUDUpload/A0121D.005"), expected);
    EXPECT_EQ(root.ReadFile("Data/Log_archive/STUD/A0121D.005"), expected);
    EXPECT_EQ(CountFiles(Stud()), 0);
    EXPECT_EQ(peers.sent, std::vector<std::string>{"A0121D.005"});
    EXPECT_TRUE(peers.records.empty());
    EXPECT_EQ(ReadCounter(root), 5);
    EXPECT_TRUE(trace.Has(4, "BuildTransaction_AddValueReport - ret [0], STUD File A0121D.005"));

    // Once per transaction.
    info.BuildTransaction_AddValueReport(true);
    EXPECT_EQ(peers.sent.size(), 1u);
    EXPECT_EQ(ReadCounter(root), 5);
}

// A card of another profile is reported as a record with the block copied unchanged, without the
// eleven bytes the file replaces. No file number is taken, so the counter file is not even
// created.
TEST_F(AddValueReportTest, AnotherProfileMakesATypeFortyRecordAndNoFile) {
    const AddValueCardRecord card = Card(2);
    PlaceCard(card);
    info.BuildTransaction_AddValueReport(true);
    ASSERT_EQ(peers.records.size(), 1u);
    const STransactionReport& report = peers.records[0];
    EXPECT_EQ(report.DataType, 1u);
    EXPECT_EQ(report.Tx.DateTime, peers.now);
    EXPECT_EQ(report.Tx.Body.TransactionType, 40);
    EXPECT_EQ(std::memcmp(&report.Tx.Body.AddValueReport, card.reportBlock, 497), 0);
    // Pins the layout of the record: the transaction type must be the byte at offset 17.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&report)[17], 40);
    EXPECT_TRUE(peers.sent.empty());
    EXPECT_FALSE(fs::exists(Stud()));
    EXPECT_FALSE(fs::exists(root.Path() / "Data/logs/ST_UD_Num"));
}

// The flag holds back only the hand-over. The file is still numbered, written and moved for
// profile 6, and no record is sent for profile 0.
TEST_F(AddValueReportTest, SendFalseWritesAndMovesTheFileAndHandsNothingOver) {
    PlaceCard(Card(6));
    info.BuildTransaction_AddValueReport(false);
    EXPECT_TRUE(fs::exists(Upload() / "A0121D.001"));
    EXPECT_TRUE(peers.sent.empty());

    // A transaction reports once, so the second card needs a transaction of its own.
    CTransactionInfo other{&cash};
    other.SetAddValueReportPeers(&peers);
    const AddValueCardRecord card = Card(0);
    other.SetAddValueRecord(&card);
    other.BuildTransaction_AddValueReport(false);
    EXPECT_TRUE(peers.records.empty());
}

// The stored value is the last number used. 4094 gives 4095, the most that three hexadecimal
// digits can show, and 4095 goes back to 1, so 0 is never given out. A value already beyond that
// also gives 1 instead of overflowing.
TEST_F(AddValueReportTest, TheCounterCountsFromAMissingOrShortFileAndWrapsAfter4095) {
    struct Case {
        const char* what;
        std::string stored;  // "none": no file
        std::int32_t number;
    };
    const auto raw = [](std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // The text of the "short" case ends at its zero byte when it becomes a string, so one byte is
    // stored.
    const Case cases[] = {
        {"missing", "none", 1},    {"short", "\x07\x00", 1},     {"zero", raw(0), 1},
        {"4094", raw(4094), 4095}, {"4095 wraps", raw(4095), 1}, {"huge", raw(0x7FFFFFFF), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root.Path() / "Data/logs/ST_UD_Num");
        if (c.stored != "none") root.WriteFile("Data/logs/ST_UD_Num", c.stored);
        bool kept = false;
        EXPECT_EQ(usagedata::NextFileNumber(kept), c.number);
        EXPECT_TRUE(kept);
        EXPECT_EQ(ReadCounter(root), c.number);
    }
}

// The counter moves on before the number is checked: -5 becomes -4, which is kept although it is
// refused. The file is not written and the report sends nothing.
TEST_F(AddValueReportTest, ANumberBelowOneIsRefusedWithNothingWritten) {
    WriteCounter(root, -5);
    PlaceCard(Card(6));
    std::string name;
    EXPECT_EQ(info.XDR_UD_WriteFile(name), -1);
    EXPECT_EQ(ReadCounter(root), -4);
    EXPECT_FALSE(fs::exists(Stud()));
    info.BuildTransaction_AddValueReport(true);
    EXPECT_TRUE(peers.sent.empty());
}

// The identifier is padded to three digits, as in 012 for 18, but not cut, so 0xABCD makes the
// name one character longer. The file number is written in hexadecimal too, in the extension.
TEST_F(AddValueReportTest, ALogicalIdentifierAbove4095TakesMoreDigits) {
    EXPECT_EQ(usagedata::FileName(18, 5), "A0121D.005");
    EXPECT_EQ(usagedata::FileName(0xABCD, 0xFFF), "AABCD1D.FFF");
    EXPECT_EQ(usagedata::FileName(0, 1), "A0001D.001");
}

// Each step that fails leaves the file where the last good step put it, and nothing is announced.
// A failed archive copy gives -6 with the file still in the data folder. A failed move gives -7
// with the file there and in the archive. The number is spent either way, so the second file is
// 002.
TEST_F(AddValueReportTest, FailedCopiesAndMovesAreTracedAndNotAnnounced) {
    PlaceCard(Card(6));
    // A file where the archive folder should be: every copy fails.
    root.WriteFile("Data/Log_archive/STUD", "not a folder");
    info.BuildTransaction_AddValueReport(true);
    EXPECT_TRUE(peers.sent.empty());
    EXPECT_TRUE(trace.Has(4, "BuildTransaction_AddValueReport - ret [-6], STUD File A0121D.001"));
    EXPECT_TRUE(fs::exists(Stud() / "A0121D.001"));

    fs::remove(root.Path() / "Data/Log_archive/STUD");
    root.WriteFile("Exchange/STUDUpload", "not a folder");
    std::string name;
    EXPECT_EQ(info.XDR_UD_WriteFile(name), -7);
    EXPECT_EQ(name, "A0121D.002");
    EXPECT_TRUE(fs::exists(Stud() / "A0121D.002"));
    EXPECT_TRUE(fs::exists(Archive() / "A0121D.002"));
    bool moveTraced = false;
    // The error code inside the brackets depends on the system, so only the start of the line is
    // compared.
    for (const auto& [level, text] : trace.lines)
        moveTraced = moveTraced || text.rfind("XDR_UD_WriteFile - MoveFileEx Failed Error Code[", 0) == 0;
    EXPECT_TRUE(moveTraced);

    // A data folder that cannot be made: the file is not written.
    fs::remove(root.Path() / "Exchange/STUDUpload");
    fs::remove_all(Stud());
    root.WriteFile("Data/STUD", "not a folder");
    EXPECT_EQ(info.XDR_UD_WriteFile(name), -6);
    EXPECT_FALSE(fs::exists(Upload() / name));
}

// The counter must hold a whole number at whatever moment the process dies. The child takes
// numbers without pause until it is killed, and the parent then reads the file it left. A partly
// written one would read as -99 and fail the range check.
TEST_F(AddValueReportTest, AChildKilledDuringTheCounterWritesLeavesAWholeNumber) {
    WriteCounter(root, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this loop by itself, so it cannot run on into the parent's
        // checks.
        for (;;) {
            bool kept = false;
            (void)usagedata::NextFileNumber(kept);
        }
    }
    // Each write is synced: a loaded machine takes its time.
    const bool advanced = testsupport::WaitFor([&] { return ReadCounter(root) >= 20; }, std::chrono::minutes(2));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after the child is killed and waited for, so a failure here leaves no process
    // running.
    ASSERT_TRUE(advanced);
    const std::int32_t left = ReadCounter(root);
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 4095);
    bool kept = false;
    // The next number follows the one left behind, with the same wrap to 1 after 4095.
    EXPECT_EQ(usagedata::NextFileNumber(kept), left == 4095 ? 1 : left + 1);
    EXPECT_EQ(CountFiles(root.Path() / "Data/logs"), 1);  // no temporary left behind
}

// Builds the payment report the cash service sends, with a count, kind and value in each entry.
// The entries must fit the fixed array of the list.
CKIVEvent BanknotesPaid(const std::vector<RororoduzEventMoneyEntry>& entries) {
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    RororoduzEventMoneyList list;
    for (std::size_t i = 0; i < entries.size(); ++i) list.entries[i] = entries[i];
    (void)event.AddData(RORORODUZ_EVT_TAG_PAYMENT_ITEMS, &list, sizeof list);
    return event;
}

// Two notes of 500 and one of 1000 make 3 notes and 2000. A failed sale adds none of it and leaves
// 1040 at 6, yet the recorded notes stay, and the successful update after it counts them.
TEST_F(AddValueReportTest, ASuccessfulSaleCountsItsBanknotesAndAFailedOneNothing) {
    peers.counters.values[685] = 500;
    peers.counters.values[686] = 1000;
    peers.counters.values[1040] = 6;
    info.RecordMoneyCounts(BanknotesPaid({{2, 2, 500}, {1, 2, 1000}}));
    info.UpdateAddValueCounters(false);
    EXPECT_EQ(peers.counters.Value(1040), 6);
    EXPECT_EQ(peers.counters.Value(1038), 0);

    info.UpdateAddValueCounters(true);
    EXPECT_EQ(peers.counters.Value(1038), 3);
    EXPECT_EQ(peers.counters.Value(1039), 2000);
    EXPECT_EQ(peers.counters.Value(1040), 7);
    EXPECT_EQ(peers.counters.Value(1041), 2000);
    EXPECT_EQ(peers.counters.saves, 4);
}

// Labels and values take turns, so a value's index is even: 10 is the card type, 12 the card
// identifier, 14 and 18 the balance before and after. Only the labels set in the file change, such
// as Paid and Army; the others keep their key as text.
TEST(AddValueReceiptTest, TheLinesAlternateLabelsAndValuesWithTheSettingsLabels) {
    testsupport::TestRoot root;
    root.WriteFile("Data/Parameters/NewReceipt.ini",
                   "[NEW_ADDVALUE_RECEIPT]\nTitle=Add value\nPaidAmount=Paid\n[CARD_PROFILE]\nMilitary=Army\n");
    FakePeers peers;
    // The machine number printed on its own comes from this counter, while the last line of the
    // receipt uses the peers' 42, as 042, and ends with counter 1040, as 009.
    peers.counters.values[809] = 1234;
    peers.counters.values[1040] = 9;
    CTransactionInfo info{nullptr};
    info.SetAddValueReportPeers(&peers);
    const AddValueCardRecord card = Card(80);
    info.SetAddValueRecord(&card);
    info.PrintAddValueReceipt();
    ASSERT_EQ(peers.receipts.size(), 1u);
    const std::vector<std::string> expected = {
        "Add value",
        "Date",
        "2026/03/17",
        "Time",
        "09:30:15",
        "Station",
        "7",
        "MachineID",
        "1234",
        "CardType",
        "Army",
        "CardID",
        "CARD0000000000000123",
        "BeforeAddvalueAmount",
        "350",
        "AddvalueAmount",
        "150",
        "AfterAddvalueAmount",
        "500",
        "Paid",
        "150",
        "UDSN",
        "20260317-01-07-042-009",
    };
    EXPECT_EQ(peers.receipts[0], expected);

    // The reader's record after the write may already hold the new balance: the receipt keeps the
    // balance the write was asked with.
    AddValueCardRecord written = card;
    // Without the kept balance the receipt would start from the new 500 and end at 650 instead of
    // 350 and 500.
    info.SetAddValueBalanceBefore(350);
    written.balance = 500;
    info.SetAddValueRecord(&written);
    const std::vector<std::string> lines = info.AddValueReceiptLines();
    EXPECT_EQ(lines[14], "350");
    EXPECT_EQ(lines[18], "500");

    // A profile with no name of its own is printed as "Other".
    const AddValueCardRecord other = Card(99);
    info.SetAddValueRecord(&other);
    EXPECT_EQ(info.AddValueReceiptLines()[10], "Other");
    EXPECT_EQ(info.NoteAddValueFailure(), 0);

    // The card identifier is printed whole, a zero byte inside it included.
    AddValueCardRecord zeroed = card;
    zeroed.reportBlock[208 - 84 + 4] = 0;
    info.SetAddValueRecord(&zeroed);
    // The length is given because a plain literal would stop at the zero byte. The literal is
    // split after it, since the digits that follow would otherwise be read as part of the escape.
    EXPECT_EQ(info.AddValueReceiptLines()[12], std::string("CARD\0"
                                                           "000000000000123",
                                                           20));
}

}  // namespace
