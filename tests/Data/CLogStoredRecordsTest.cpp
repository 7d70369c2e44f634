#include <gtest/gtest.h>

#include <cstring>

#include "Data/LogEventRecords.h"
#include "Data/SLogContext.h"
#include "tests/Data/LogRecordTestSupport.h"

namespace {

using logtest::EventTags;
using Tags = std::vector<std::pair<std::string, int>>;

class StoredRecordsTest : public logtest::LogRecordTest {
protected:
    int Status(int index, int value) {
        auto event = std::make_unique<RStatusEvent>();
        event->tagIndex = index;
        event->value = value;
        return m_log->StoreData(*event);
    }
    std::vector<std::vector<std::uint8_t>> Messages() {
        std::vector<std::vector<std::uint8_t>> out;
        std::vector<std::uint8_t> slot(10000);
        for (int more = m_log->GetMessage(slot.data()); more != 2; more = m_log->GetMessage(slot.data())) {
            std::uint16_t length = 0;
            std::memcpy(&length, slot.data(), 2);
            out.emplace_back(slot.begin() + 2, slot.begin() + 2 + length);
            if (more == 0) break;
        }
        return out;
    }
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
    EXPECT_EQ(Messages(),
              (std::vector<std::vector<std::uint8_t>>{Message("NACCOM", {0, 1}), Message("METBNA", {0, 1})}));

    // The same value again logs nothing; a tag that is always logged is logged again but not sent.
    EXPECT_EQ(Status(82, 1), 45);
    EXPECT_EQ(Status(3, 2), 0);  // MODSTA: written, not managed by the central system
    EXPECT_EQ(Status(3, 2), 0);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"NACCOM", 1}, {"METBNA", 1}, {"MODSTA", 2}, {"MODSTA", 2}}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StoredRecordsTest, DiskTagsDriveTheStorageState) {
    Status(12, 1);  // DATNFU
    EXPECT_EQ(m_log->Context().tags[11].value, 2);
    Status(13, 1);  // DATFUL
    EXPECT_EQ(m_log->Context().tags[11].value, 3);
}

TEST_F(StoredRecordsTest, AlarmsBecomeTagsThroughTheTable) {
    m_alarms.raised = {23};
    SAlarmEvent alarm{RORORODUZ_COMP, 14, 0, 1};  // NACCOM
    EXPECT_EQ(m_log->StoreData(alarm), 0);
    EXPECT_EQ(m_log->Context().tags[82].value, 1);
    alarm = {RORORODUZ_COMP, 20, 0, 1};  // HO1EMP while alarm 23 is raised
    m_log->StoreData(alarm);
    EXPECT_EQ(m_log->Context().tags[33].value, 2);
    alarm = {RORORODUZ_COMP, 10, 0, 1};  // no tag
    EXPECT_EQ(m_log->StoreData(alarm), 45);
}

TEST_F(StoredRecordsTest, BanknoteAlarmCodesAreClampedToTheTable) {
    auto event = std::make_unique<RStatusEvent>();
    event->tagIndex = 133;
    event->banknoteAlarmCount = 1500;
    for (int i = 0; i < RStatusEvent::kBanknoteAlarms; ++i) event->banknoteAlarms[i] = static_cast<std::uint16_t>(i);
    EXPECT_EQ(m_log->StoreData(*event), 0);
    EXPECT_EQ(m_log->Context().tags[133].value, 1);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"ALABNA", 1024}}));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].size(), 8u + 2 * 1024);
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
    ASSERT_EQ(m_log->GetTagValue("STO", 8, &length, buffer, true), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(buffer[6], 0x0A);
    ASSERT_EQ(m_log->GetTagValue("STOCKS", 8, &length, buffer, false), 0);
    EXPECT_EQ(buffer[0], 0x02);

    Status(82, 1);
    ASSERT_EQ(m_log->GetTagValue("METBNA", 2, &length, buffer, true), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(m_log->GetTagValue("METBNA", 1, &length, buffer, true), 5);  // does not fit
    EXPECT_EQ(m_log->GetTagValue("VERSTA", 2, &length, buffer, true), 5);
    EXPECT_EQ(m_log->GetTagValue("FSTOKS", 100, &length, buffer, true), 5);
    EXPECT_EQ(m_log->GetTagValue("", 100, &length, buffer, true), 5);
}

TEST_F(StoredRecordsTest, CommandsAndCentralCommandsAreWrittenWithTheirNames) {
    RCommandStatus command;
    command.kind = 1;
    command.code = 2;
    command.value = 0x0105;
    EXPECT_EQ(m_log->StoreData(command), 0);
    command.kind = 0;
    command.code = 99;
    m_log->StoreData(command);
    RCentralCommand central{99, 0, 7};
    m_log->StoreData(central, nullptr);
    m_log->StoreData(central, "STACLOXX");
    EXPECT_EQ(m_log->StoreCommandSdataf(2, 1, 2, 3), 0);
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
    event->moduleVersions[0] = {u"258", u'A', 1};  // value 0
    event->moduleVersions[1] = {u"7", u'F', 44};   // value 87: message only
    event->moduleVersions[2] = {u"9", u'X', 2};    // other kinds are left out
    m_log->StoreData(*event);
    event->tagIndex = 170;  // VERSTA
    event->softwareVersionCount = 499;
    m_log->StoreData(*event);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(messages[0].size(), 182u);
    EXPECT_EQ(messages[0][6], 0x01);
    EXPECT_EQ(messages[0][7], 0x02);
    EXPECT_EQ(messages[0][6 + 2 * 87 + 1], 7);
    EXPECT_EQ(messages[1].size(), 6u + 20 * RStatusEvent::kVersions);
    EXPECT_EQ(EventTags(EvtFile()), (Tags{{"VERSUS", 258}}));
}

}  // namespace
