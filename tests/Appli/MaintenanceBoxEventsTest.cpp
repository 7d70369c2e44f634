// The maintenance bridge's box events, insertion ends and box history on
// fakes: what an insertion or extraction books, its alarms and counters, the
// doors, the corrections of a box record from its tag, and the history ring.
#include <gtest/gtest.h>

#include "MaintenanceBoxBridgeBench.h"

namespace {

using boxbench::Bench;
using boxbench::Box;
using boxbench::Extracted;
using boxbench::Inserted;
using boxbench::TagRead;

std::uint8_t KindOf(const STransactionReport& report) { return reinterpret_cast<const std::uint8_t*>(&report)[17]; }

std::vector<int> ReportKinds(const Bench& b) {
    std::vector<int> kinds;
    for (const STransactionReport& report : b.proxy.Reports()) kinds.push_back(KindOf(report));
    return kinds;
}

// Inserts the managed box and has its tag read; the put-into-service call recorded.
std::string InsertManaged(Bench& b, CMaintenanceAutomaton_specific& bridge, const RororoduzHopperInfo& record,
                          const ContainerTag& tag) {
    (void)bridge.TreatRororoduzEvt(Inserted(record), true, nullptr, nullptr);
    (void)bridge.TreatRororoduzEvt(TagRead(true, &tag), true, nullptr, nullptr);
    const std::vector<std::string> calls = b.CallsStarting("PutIntoService");
    return calls.empty() ? std::string() : calls.back();
}

TEST(MaintenanceBoxInsertionTest, TheBoxRecordIsCorrectedFromTheTag) {
    Bench b("1=1\n2=1,0,0,0,0,1\n11=1\n");
    b.root.WriteFile("Data/Parameters/Rororoduz.ini", "[BankNote_Dispenser]\nCassette_FacialValue_1=100\n");
    auto bridge = b.Make();
    // Hopper 1 says coin type 3, its tag 2: the tag's type, the counter's facial value, the tag quantity.
    (void)b.counters.Put(671, 20);
    RororoduzHopperInfo hopper = Box(2, 21);
    hopper.itemType = 3;
    hopper.itemNumber = 99;
    hopper.reportAmount = 40;
    EXPECT_EQ(InsertManaged(b, *bridge, hopper, b.OwnTag(800, 2)), "PutIntoService 2 21 2 40");
    EXPECT_TRUE(b.Traced("Protection : Different[CoinType] : fiduciary $3 != TAG $2 => Use TAG : CoinType"));
    EXPECT_TRUE(b.Traced("Different[CoinQty] : fiduciary $99 != TAG $40"));
    EXPECT_EQ(b.Calls("CHS_SingleFunc_ReInit"), 1);
    // Cassette 11 of 100: content type 3 and coin value 100.
    RororoduzHopperInfo cassette = Box(11, 31);
    cassette.reportAmount = 60;
    EXPECT_EQ(InsertManaged(b, *bridge, cassette, b.OwnTag()), "PutIntoService 11 31 3 60");
    EXPECT_TRUE(b.Traced("Different[CoinValue] : fiduciary $0 != TAG $100"));
    // The coin box: content type and tag quantity 0.
    RororoduzHopperInfo coinBox = Box(1, 41);
    coinBox.itemType = 4;
    coinBox.itemNumber = 7;
    coinBox.reportAmount = 9;
    EXPECT_EQ(InsertManaged(b, *bridge, coinBox, b.OwnTag()), "PutIntoService 1 41 0 7");
}

TEST(MaintenanceBoxInsertionTest, AnInsertionIsBookedOnceInOrder) {
    Bench b("1=1\n3=1\n");
    auto bridge = b.Make();
    (void)InsertManaged(b, *bridge, Box(1, 41), b.OwnTag());
    // Into service, then the contents, then the usage record.
    const std::vector<std::string> calls = b.cash.Calls();
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("PutIntoService 1 41 0 0"), at("TillExtraction 1 14"));
    EXPECT_EQ(b.Calls("TillExtraction 1 14"), 1);
    EXPECT_EQ(ReportKinds(b), (std::vector<int>{101}));
    EXPECT_EQ(b.Alarm(11), 0);
    // Ended: a later end of the same action books nothing.
    bool result = true;
    (void)bridge->EndInsertion(1, boxbench::kNow, nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_EQ(b.Calls("PutIntoService"), 1);
    EXPECT_EQ(ReportKinds(b), (std::vector<int>{101}));

    // A refusal of hopper 2 (box 3): alarm 18, nothing booked.
    b.cash.putAnswer = 3;
    (void)InsertManaged(b, *bridge, Box(3, 42), b.OwnTag());
    EXPECT_EQ(b.Alarm(18), 1);
    EXPECT_EQ(b.Calls("TillExtraction 3"), 0);
    EXPECT_EQ(ReportKinds(b), (std::vector<int>{101}));
    EXPECT_EQ(bridge->Actions().Size(), 0u);
}

TEST(MaintenanceBoxInsertionTest, WithTheDoorsClosedNoReceiptNorRecordButTheBoxGoesIntoService) {
    Bench b("2=1\n");
    b.cash.doorOpen = false;
    auto bridge = b.Make();
    (void)InsertManaged(b, *bridge, Box(2, 21), b.OwnTag());
    EXPECT_EQ(b.Calls("PutIntoService 2 21"), 1);
    EXPECT_EQ(b.Calls("TillExtraction"), 0);
    EXPECT_TRUE(b.proxy.Reports().empty());
    // A box without tag goes into service at once and is logged.
    (void)bridge->TreatRororoduzEvt(Inserted(Box(4, 61)), false, nullptr, nullptr);
    EXPECT_EQ(b.Calls("PutIntoService 4 61"), 1);
    EXPECT_EQ(ReportKinds(b), (std::vector<int>{107}));
}

TEST(MaintenanceBoxEventsTest, TheBankNoteBoxAfterTheDoorsClosedFollowsTheProgramsClock) {
    const std::pair<std::int64_t, bool> cases[] = {{10, true}, {40, false}, {-5, false}};
    for (const auto& [since, sent] : cases) {
        SCOPED_TRACE(since);
        Bench b("0=1\n");
        b.cash.doorOpen = false;
        b.cash.doorClosedTime = static_cast<std::time_t>(boxbench::kNow - since);
        auto bridge = b.Make();
        (void)InsertManaged(b, *bridge, Box(0, 11), b.OwnTag());
        EXPECT_EQ(b.proxy.StatusChanges().size(), sent ? 1u : 0u);
        EXPECT_EQ(b.counters.Value(962), sent ? 1 : 0);
        // The supplementary event has the insertion logged as if the doors were open.
        EXPECT_EQ(ReportKinds(b), sent ? std::vector<int>{103} : std::vector<int>{});
    }
}

TEST(MaintenanceBoxEventsTest, ExtractionsClearTheBoxAlarmsAndCancelAQueuedInsertion) {
    Bench b("2=1\n3=1\n");
    auto bridge = b.Make();
    // Box 3 reading, box 2 queued behind it.
    (void)bridge->TreatRororoduzEvt(Inserted(Box(3, 9)), true, nullptr, nullptr);
    (void)bridge->TreatRororoduzEvt(Inserted(Box(2, 8)), true, nullptr, nullptr);
    for (int alarm : {22, 12, 17, 33, 27}) b.alarms.Set(boxbench::kOwner, alarm, 1);
    (void)bridge->TreatRororoduzEvt(Extracted(Box(2, 8)), true, nullptr, nullptr);
    EXPECT_FALSE(bridge->Actions().HasType(2, ACTION_INSERTION));
    for (int alarm : {22, 12, 17, 33, 27}) EXPECT_EQ(b.Alarm(alarm), 0) << alarm;
    EXPECT_TRUE(b.proxy.Reports().empty());
    EXPECT_EQ(b.Calls("TillExtraction"), 0);
    EXPECT_EQ(b.mode.GetExBoxFromRegistry(2), 8u);
    // Door open, allowed: the status message and counter 965.
    EXPECT_EQ(b.counters.Value(965), 1);

    // In INIT an extraction raises the unauthorised-change alarm; outside it is booked and logged.
    b.mode.mode = 0;
    (void)bridge->TreatRororoduzEvt(Extracted(Box(1, 5)), false, nullptr, nullptr);
    EXPECT_EQ(b.Alarm(26), 1);
    EXPECT_EQ(b.Calls("TillExtraction 1 15"), 1);
    EXPECT_EQ(ReportKinds(b), (std::vector<int>{100}));
    EXPECT_EQ(b.counters.Value(977), 1);
}

TEST(MaintenanceBoxEventsTest, InsertionsAllowedOrRefused) {
    Bench b("1=1\n");
    auto bridge = b.Make();
    // Not allowed with the door open: alarm 16, no action.
    (void)bridge->TreatRororoduzEvt(Inserted(Box(1, 5)), false, nullptr, nullptr);
    EXPECT_EQ(b.Alarm(16), 1);
    EXPECT_EQ(bridge->Actions().Size(), 0u);
    EXPECT_EQ(b.counters.Value(976), 1);
    // The same box that was taken out last.
    (void)bridge->TreatRororoduzEvt(Extracted(Box(1, 5)), true, nullptr, nullptr);
    (void)bridge->TreatRororoduzEvt(Inserted(Box(1, 5)), true, nullptr, nullptr);
    EXPECT_TRUE(bridge->getLastBoxCheck(1));
    EXPECT_EQ(b.Alarm(26), 0);
    EXPECT_EQ(b.counters.Value(960), 1);
    EXPECT_EQ(b.counters.Value(961), 1);
    // Box numbers of 15 or more, and events without their record, change nothing.
    const std::size_t calls = b.cash.Calls().size();
    (void)bridge->TreatRororoduzEvt(Inserted(Box(15, 5)), true, nullptr, nullptr);
    CKIVEvent bare(RORORODUZ_COMP, AUTO_EVENT);
    bare.SetUserType(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
    (void)bridge->TreatRororoduzEvt(bare, true, nullptr, nullptr);
    EXPECT_TRUE(b.Traced("TreatRororoduzEvt - Bad hopper number! - 15"));
    EXPECT_TRUE(b.Traced("box event without its box record, ignored"));
    EXPECT_EQ(b.cash.Calls().size(), calls);
    EXPECT_EQ(b.mode.GetExBoxFromRegistry(0), 0u);
}

TEST(MaintenanceBoxHistoryTest, TheRingKeepsTwentyEntriesAndTenDenominations) {
    Bench b("");
    b.cash.facialValues[{1, 3}] = 50;
    auto bridge = b.Make();
    (void)b.counters.Put(53, 1234);
    RororoduzHopperInfo record = Box(1, 77);
    record.itemNumber = 5;
    record.contentCount = 16;
    for (int i = 0; i < 16; ++i) record.contents[i] = {3, i + 1};
    MaintenanceBoxRecord bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    for (int i = 0; i < 21; ++i) (void)bridge->TreatBoxData(1, bytes, 100 + i, 200 + i);
    std::vector<std::uint8_t> raw;
    bridge->GetBoxHistoryBlock(1, raw);
    ASSERT_EQ(raw.size(), sizeof(BoxHistoryBlock));
    BoxHistoryBlock block;
    std::memcpy(&block, raw.data(), sizeof block);
    // The empty ring starts at 1; the 21st entry lands on 1 again after 19 and 0.
    EXPECT_EQ(block.latest, 1);
    EXPECT_EQ(block.entries[1].operationTime, 220u);
    EXPECT_EQ(block.entries[0].operationTime, 219u);
    EXPECT_EQ(block.entries[19].operationTime, 218u);
    const BoxHistoryEntry& entry = block.entries[1];
    EXPECT_EQ(entry.serialNumber, 77u);
    EXPECT_EQ(entry.previousTime, 120u);
    EXPECT_EQ(entry.insertion, 0);
    EXPECT_EQ(entry.transactionNumber, 1234u);
    EXPECT_EQ(entry.denominationCount, 10);
    EXPECT_EQ(entry.counts[9], 10);
    EXPECT_EQ(entry.facialValues[0], 50);
    EXPECT_EQ(entry.totalCount, 5 + 55);
    EXPECT_TRUE(b.Traced("16 denominations listed, the first 10 kept"));
}

TEST(MaintenanceBoxHistoryTest, TheHistorySurvivesARestart) {
    Bench b("");
    {
        auto bridge = b.Make();
        (void)bridge->TreatBoxData(0, MaintenanceBoxRecord{}, 0, 5);
    }
    auto bridge = b.Make();
    std::vector<std::uint8_t> raw;
    bridge->GetBoxHistoryBlock(0, raw);
    BoxHistoryBlock block;
    std::memcpy(&block, raw.data(), sizeof block);
    EXPECT_EQ(block.latest, 1);
    EXPECT_EQ(block.entries[1].operationTime, 5u);
}

TEST(MaintenanceBoxHistoryTest, AStoredLatestIndexOutsideTheRingStartsItAgainAtZero) {
    Bench b("");
    for (const int stored : {20, -1, 42}) {
        SCOPED_TRACE(stored);
        {
            BoxHistoryImage image{};
            image.blocks[2].latest = stored;
            CContextFile file("Box_history", "01.00", &image, static_cast<std::uint32_t>(sizeof image));
            ASSERT_EQ(file.Open(true), 0);
            ASSERT_EQ(file.Save(), 0);
        }
        auto bridge = b.Make();
        (void)bridge->TreatBoxData(2, MaintenanceBoxRecord{}, 0, 7);
        std::vector<std::uint8_t> raw;
        bridge->GetBoxHistoryBlock(2, raw);
        BoxHistoryBlock block;
        std::memcpy(&block, raw.data(), sizeof block);
        EXPECT_EQ(block.latest, 0);
        EXPECT_EQ(block.entries[0].operationTime, 7u);
    }
}

}  // namespace
