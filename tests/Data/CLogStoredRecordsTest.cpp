/*
 * Stores status events, alarms and commands in the log and compares three results: the tag values
 * in the context, the records in the event file and the messages queued for the central system.
 * These differ on purpose, as some tags are written but not sent and others sent but not written.
 * Messages empties the queue, so each call shows only what was stored since the one before. The
 * later tests put a fake cash service behind its component id and read the financial stock that
 * the log assembles from boxes, alarms, element state and counters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Data/ILogCashService.h"
#include "Data/LogEventRecords.h"
#include "Data/SLogContext.h"
#include "tests/Data/LogRecordTestSupport.h"

namespace {

using logtest::EventTags;
using Tags = std::vector<std::pair<std::string, int>>;

class StoredRecordsTest : public logtest::LogRecordTest {
protected:
    // Answers 0 when the value was stored and 45 when there was nothing to log.
    int Status(int index, int value) {
        auto event = std::make_unique<RStatusEvent>();
        event->tagIndex = index;
        event->value = value;
        return m_log->StoreData(*event);
    }
    std::vector<std::vector<std::uint8_t>> Messages() {
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> slot(10000);
        // A slot begins with a two-byte length in host order, followed by the message. The answer
        // 2 means that the queue is empty and 0 that this was the last message, which must still
        // be kept before leaving the loop.
        for (int more = m_log->GetMessage(slot.data()); more != 2; more = m_log->GetMessage(slot.data())) {
            std::uint16_t length = 0;
            std::memcpy(&length, slot.data(), 2);
            out.emplace_back(slot.begin() + 2, slot.begin() + 2 + length);
            if (more == 0) break;
        }
        return out;
    }
    // A message is the six letters of the tag followed by its data, where numbers have the high
    // byte first.
    static std::vector<std::uint8_t> Message(const std::string& tag, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> bytes(tag.begin(), tag.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
};

TEST_F(StoredRecordsTest, AChangeLogsTheTagThenTheSyntheticTagItRecomputes) {
    EXPECT_EQ(Status(82, 1), 0);                    // NACCOM
    EXPECT_EQ(m_log->Context().tags[76].value, 1);  // METBNA
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"NACCOM", 1}, {"METBNA", 1}}));
    // The cause comes before its consequence, in the messages as in the file.
    EXPECT_EQ(Messages(),
              (std::vector<std::vector<std::uint8_t>>{Message("NACCOM", {0, 1}), Message("METBNA", {0, 1})}));

    // The same value again logs nothing; a tag that is always logged is logged again but not sent.
    EXPECT_EQ(Status(82, 1), 45);
    EXPECT_EQ(Status(3, 2), 0);  // MODSTA: written, not managed by the central system
    EXPECT_EQ(Status(3, 2), 0);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"NACCOM", 1}, {"METBNA", 1}, {"MODSTA", 2}, {"MODSTA", 2}}));
    // The earlier call to Messages took the first two, so an empty list shows that neither MODSTA
    // record was queued.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StoredRecordsTest, DiskTagsDriveTheStorageState) {
    Status(12, 1);  // DATNFU
    // Tag 11 is never set directly here: it becomes 2 through tag 12 and 3 through tag 13.
    EXPECT_EQ(m_log->Context().tags[11].value, 2);
    Status(13, 1);  // DATFUL
    EXPECT_EQ(m_log->Context().tags[11].value, 3);
}

TEST_F(StoredRecordsTest, AlarmsBecomeTagsThroughTheTable) {
    // The alarms reported as standing while the next ones are stored; they influence the value of
    // the hopper tag.
    m_alarms.raised = {23};
    SAlarmEvent alarm{RORORODUZ_COMP, 14, 0, 1};  // NACCOM
    EXPECT_EQ(m_log->StoreData(alarm), 0);
    EXPECT_EQ(m_log->Context().tags[82].value, 1);
    alarm = {RORORODUZ_COMP, 20, 0, 1};  // HO1EMP while alarm 23 is raised
    m_log->StoreData(alarm);
    // The tag gets 2 although the alarm itself came with the value 1.
    EXPECT_EQ(m_log->Context().tags[33].value, 2);
    alarm = {RORORODUZ_COMP, 10, 0, 1};  // no tag
    // An alarm that the table does not map is answered like an unchanged value, with 45.
    EXPECT_EQ(m_log->StoreData(alarm), 45);
}

TEST_F(StoredRecordsTest, BanknoteAlarmCodesAreClampedToTheTable) {
    auto event = std::make_unique<RStatusEvent>();
    event->tagIndex = 133;
    // More than the table can hold. The count has to be cut to 1024 before it is used, or the
    // codes would be read past the end of the array.
    event->banknoteAlarmCount = 1500;
    for (int i = 0; i < RStatusEvent::kBanknoteAlarms; ++i) event->banknoteAlarms[i] = static_cast<std::uint16_t>(i);
    EXPECT_EQ(m_log->StoreData(*event), 0);
    // The context only notes that alarms exist; the number of codes, 1024, goes into the event
    // record.
    EXPECT_EQ(m_log->Context().tags[133].value, 1);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"ALABNA", 1024}}));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Six letters of the tag, two bytes for the count, then two bytes for each code.
    ASSERT_EQ(messages[0].size(), 8u + 2 * 1024);
    // 1024 is 0x0400, so the bytes are 04 and 00; the last code, 1023, is 0x03FF.
    EXPECT_EQ(messages[0][6], 0x04);  // count 1024, network order
    EXPECT_EQ(messages[0][7], 0x00);
    EXPECT_EQ(messages[0][8 + 2 * 1023], 0x03);  // last code 1023
    EXPECT_EQ(messages[0][9 + 2 * 1023], 0xFF);
}

TEST_F(StoredRecordsTest, TagValuesAnswerInNetworkOrderWhenAsked) {
    m_counters.SetValue(144, 0x0102, false);
    m_counters.SetValue(141, 0x0A0B, false);
    std::uint8_t buffer[200] = {};
    std::uint32_t length = 0;
    // The shortened name "STO" finds the same values as "STOCKS" below. Counter 144 fills the
    // first two bytes and counter 141 begins at byte 6.
    ASSERT_EQ(m_log->GetTagValue("STO", 8, &length, buffer, true), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(buffer[6], 0x0A);
    ASSERT_EQ(m_log->GetTagValue("STOCKS", 8, &length, buffer, false), 0);
    // In host order the low byte of 0x0102 comes first.
    EXPECT_EQ(buffer[0], 0x02);

    Status(82, 1);
    ASSERT_EQ(m_log->GetTagValue("METBNA", 2, &length, buffer, true), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 1);
    // The value needs two bytes. A buffer of one is refused with 5 instead of getting half a
    // number.
    EXPECT_EQ(m_log->GetTagValue("METBNA", 1, &length, buffer, true), 5);  // does not fit
    EXPECT_EQ(m_log->GetTagValue("VERSTA", 2, &length, buffer, true), 5);
    EXPECT_EQ(m_log->GetTagValue("FSTOKS", 100, &length, buffer, true), 5);
    EXPECT_EQ(m_log->GetTagValue("", 100, &length, buffer, true), 5);
}

TEST_F(StoredRecordsTest, CommandsAndCentralCommandsAreWrittenWithTheirNames) {
    RCommandStatus command;
    command.kind = 1;
    command.code = 2;
    // The message carries both bytes, 01 and 05, while the event record keeps only the low one, 5.
    command.value = 0x0105;
    EXPECT_EQ(m_log->StoreData(command), 0);
    command.kind = 0;
    command.code = 99;
    m_log->StoreData(command);
    RCentralCommand central{99, 0, 7};
    m_log->StoreData(central, nullptr);
    // Tags have six letters, so the name is cut to "STACLO"; with no name the record is called
    // "CENTRA".
    m_log->StoreData(central, "STACLOXX");
    EXPECT_EQ(m_log->StoreCommandSdataf(2, 1, 2, 3), 0);
    // Of these two calls only the one beginning with 1 leaves an event record, with its second
    // argument, 4, as the value.
    EXPECT_EQ(m_log->StoreCommandSdataf(1, 4, 5, 6), 0);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"COMCUR", 5}, {"ACKXXX", 5}, {"CENTRA", 7}, {"STACLO", 7}, {"COMDAT", 4}}));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], Message("COMCUR", {0x01, 0x05}));
    EXPECT_EQ(m_log->Context().files[2].lastMsgNumber, 18);
}

TEST_F(StoredRecordsTest, ModuleVersionsGoToTheirPositionsAndSoftwareVersionsAreClamped) {
    auto event = std::make_unique<RStatusEvent>();
    event->tagIndex = 19;  // VERSUS
    event->moduleVersionCount = 3;
    // The text is turned into a number: 258 is 0x0102, which gives the bytes 01 and 02 at position
    // 0.
    event->moduleVersions[0] = {u"258", u'A', 1};  // value 0
    event->moduleVersions[1] = {u"7", u'F', 44};   // value 87: message only
    event->moduleVersions[2] = {u"9", u'X', 2};    // other kinds are left out
    m_log->StoreData(*event);
    event->tagIndex = 170;  // VERSTA
    // Above the size of the array, so the message below must stop at kVersions entries of 20
    // bytes.
    event->softwareVersionCount = 499;
    m_log->StoreData(*event);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Six letters and 88 positions of two bytes make 182; position 87 is the last one.
    ASSERT_EQ(messages[0].size(), 182u);
    EXPECT_EQ(messages[0][6], 0x01);
    EXPECT_EQ(messages[0][7], 0x02);
    EXPECT_EQ(messages[0][6 + 2 * 87 + 1], 7);
    EXPECT_EQ(messages[1].size(), 6u + 20 * RStatusEvent::kVersions);
    // One record for the first version only. The software versions are sent but not written to the
    // file.
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"VERSUS", 258}}));
}

}  // namespace

namespace {

// The cash service as the log component sees it.
class FakeCashService : public IComponent, public ILogCashService {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int GetElementState(void* buffer, std::uint32_t size) override {
        calls.push_back("GetElementState");
        // Refuses a wrong size as well as a switched-off state, so the log has to ask with exactly
        // the size of the block. The call is recorded in either case.
        if (!stateAnswers || size != kElementStateSize) return 3;
        std::memcpy(buffer, state, sizeof state);
        return 0;
    }
    // The number is used as an index without a check and must lie between 0 and 9.
    void GetInformation(int boxId, RororoduzBoxInformation* record) override {
        calls.push_back("GetInformation(" + std::to_string(boxId) + ")");
        *record = boxes[boxId];
    }
    void SetAlarmTime(std::time_t time) override { calls.push_back("SetAlarmTime(" + std::to_string(time) + ")"); }
    int GetPeripheralModuleStatus(std::uint32_t module) override {
        calls.push_back("GetPeripheralModuleStatus(" + std::to_string(module) + ")");
        return 0;
    }

    std::uint8_t state[kElementStateSize] = {};
    bool stateAnswers = true;
    RororoduzBoxInformation boxes[10];
    std::vector<std::string> calls;
};

class CashStockTest : public StoredRecordsTest {
protected:
    CashStockTest() { m_mode.components[RORORODUZ_COMP] = &m_cash; }
    // The log lives in the base class and outlasts m_cash, so the pointer is taken out before the
    // fake is destroyed.
    ~CashStockTest() override { m_mode.components.erase(RORORODUZ_COMP); }

    static RororoduzBoxInformation Box(std::uint8_t type, std::uint16_t unit, std::uint16_t pieces) {
        RororoduzBoxInformation box;
        box.present = 1;
        box.entries = 1;
        box.types[0] = type;
        box.unitValues[0] = unit;
        box.pieces[0] = pieces;
        // Widened before multiplying, so that two large 16-bit factors cannot overflow. Box(6,
        // 100, 10) has the amount 1000.
        box.amount = static_cast<std::uint32_t>(unit) * pieces;
        return box;
    }

    FakeCashService m_cash;
};

}  // namespace

TEST_F(CashStockTest, TheFinancialStockComesFromTheBoxesAlarmsElementStateAndBillCounters) {
    RororoduzBoxInformation& till = m_cash.boxes[1];
    till = Box(0, 50, 4);
    till.entries = 5;
    const std::uint16_t units[5] = {50, 100, 200, 500, 1000}, pieces[5] = {4, 3, 2, 1, 0};
    for (std::uint8_t i = 0; i < 5; ++i) {
        till.types[i] = i;
        till.unitValues[i] = units[i];
        till.pieces[i] = pieces[i];
    }
    // The sum of the five entries: 50*4 + 100*3 + 200*2 + 500*1 + 1000*0.
    till.amount = 1400;
    m_cash.boxes[2] = Box(6, 100, 10);
    m_cash.boxes[3] = Box(7, 100, 20);
    m_cash.boxes[5] = Box(1, 100, 30);
    m_cash.state[10] = 1;  // the hopper of box 3 is absent
    m_alarms.raised = {8, 20};
    // Each of the first two blocks multiplies a value by a number of pieces: 1000 * 3 from 994 and
    // 996, 500 * 4 from 995 and 997. Counters 1004 to 1006 go into Field5 unchanged.
    const std::pair<int, int> counters[] = {{994, 1000}, {996, 3},  {1004, 2}, {995, 500},
                                            {997, 4},    {1005, 1}, {1006, 9}};
    for (const auto& [index, value] : counters) m_counters.SetValue64(index, value, false);

    StockStatus stock;
    std::uint32_t length = 0;
    ASSERT_EQ(m_log->GetTagValue("FSTOCK", sizeof stock, &length, reinterpret_cast<std::uint8_t*>(&stock), false), 0);
    EXPECT_EQ(length, 180u);
    const std::vector<std::string> asked = {
        "GetElementState",   "GetInformation(1)", "GetInformation(0)", "GetInformation(2)", "GetInformation(3)",
        "GetInformation(5)", "GetInformation(6)", "GetInformation(7)", "GetInformation(8)", "GetInformation(9)"};
    // The order is part of the check: element state first, then box 1 ahead of box 0. Box 4 is not
    // asked for.
    EXPECT_EQ(m_cash.calls, asked);
    // The plus sign makes a copy of the field as an ordinary number, so that a byte is printed as
    // a figure and not as a character.
    EXPECT_EQ(+stock.Field1, 2);  // alarm 8: full
    EXPECT_EQ(+stock.Field2, 1400u);
    EXPECT_EQ(+stock.Items3[1].Field1, 1);
    EXPECT_EQ(+stock.Items3[1].Field2, 3);
    EXPECT_EQ(+stock.Items3[1].Field3, 300u);
    EXPECT_EQ(+stock.Field4, 1);  // alarm 20: low
    EXPECT_EQ(+stock.Item5.Field1, 6);
    EXPECT_EQ(+stock.Item5.Field3, 1000u);
    // The element state outweighs the box record, which still reports the 20 pieces checked in the
    // next line.
    EXPECT_EQ(+stock.Field6, 3);  // absent by the element state
    EXPECT_EQ(+stock.Item7.Field2, 20);
    EXPECT_EQ(+stock.Items9[0].Field2, 30);
    EXPECT_EQ(+stock.Items9[0].Field3, 3000u);
    EXPECT_EQ(+stock.Items9[1].Field3, 0u);
    EXPECT_EQ(+stock.Field10, 3);  // the banknote box is absent
    EXPECT_EQ(+stock.Blocks[0].Field1, 1);
    EXPECT_EQ(+stock.Blocks[0].Field4, 3000u);
    EXPECT_EQ(+stock.Blocks[0].Field5, 2u);
    EXPECT_EQ(+stock.Blocks[1].Field1, 2);
    EXPECT_EQ(+stock.Blocks[1].Field4, 2000u);
    EXPECT_EQ(+stock.Blocks[2].Field4, 0u);
    // A number of pieces without a unit value gives the amount 0 but keeps its own counter.
    EXPECT_EQ(+stock.Blocks[2].Field5, 9u);

    // Network order; the element state last read stays when the next reading fails.
    m_cash.stateAnswers = false;
    std::uint8_t bytes[180] = {};
    ASSERT_EQ(m_log->GetTagValue("FSTOCK", sizeof bytes, &length, bytes, true), 0);
    EXPECT_EQ(bytes[0], 2);
    // The amount 1400 is 0x0578, here in four bytes with the highest first.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 1, bytes + 5), (std::vector<std::uint8_t>{0, 0, 0x05, 0x78}));
    // Still 3 for the absent hopper, although the service refused its state this time.
    EXPECT_EQ(bytes[48], 3);
    // One byte less than the 180 needed, so the request is refused.
    EXPECT_EQ(m_log->GetTagValue("FSTOCK", 179, &length, bytes, false), 5);
}

TEST_F(CashStockTest, CoinModuleAlarmsGiveTheCashServiceTheirTimeAndAskForTheModuleStatus) {
    // The list mixes alarms that lead to a request with 5 and 33, which must cause no call at all.
    for (const int alarm : {5, 6, 7, 29, 32, 33}) {
        m_cash.calls.clear();
        m_log->StoreData(SAlarmEvent{RORORODUZ_COMP, alarm, 1700000000u, 1});
        const bool asks = alarm == 6 || alarm == 7 || alarm == 29 || alarm == 32;
        // The time has to be handed over before the status is asked for, so the order of the calls
        // is compared too.
        EXPECT_EQ(m_cash.calls,
                  asks ? (std::vector<std::string>{"SetAlarmTime(1700000000)", "GetPeripheralModuleStatus(1)"})
                       : std::vector<std::string>{})
            << alarm;
    }
    m_cash.calls.clear();
    // Alarm 6 triggers the request above, but here it comes from another component and must be
    // ignored.
    m_log->StoreData(SAlarmEvent{CST_DISPENSER_COMP, 6, 1700000000u, 1});
    EXPECT_TRUE(m_cash.calls.empty());
}
