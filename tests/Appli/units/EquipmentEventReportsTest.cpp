// The maintenance bridge's equipment event reports: handed to the central
// proxy, which is not connected and has the real log store them, then
// decoded from the transaction file; the status messages, the event-history
// entries and the reports that send nothing, on a recording proxy.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/reports/EquipmentEventReports.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "Services/cash/RororoduzHopperInfo.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/Central_Proxy/ProxyTestBed.h"
#include "tests/support/RecordingCentralProxy.h"

namespace {

constexpr std::uint32_t kNow = 1709593689;

class Source : public IEquipmentEventSource {
public:
    std::int32_t AgentId() override { return 0x00050102; }
    std::int32_t AgentType() override { return 0x203; }
    bool IsAgentSessionOpen() override { return sessionOpen; }
    std::int32_t StationId() override { return 0x107; }
    std::int32_t ServiceProviderId() override { return 5; }
    std::array<std::uint32_t, 2> AgentCard() override { return {0x01020304, 0xA1B2C3D4}; }
    std::int32_t Counter(int counter) override {
        const auto found = counters.find(counter);
        return found == counters.end() ? 0 : found->second;
    }
    bool sessionOpen = true;
    std::map<int, std::int32_t> counters;
};

class History : public IEventHistoryWriter {
public:
    void AddEvent(const EventHistoryRecord& record) override { entries.push_back(record); }
    std::vector<std::int32_t> Kinds() const {
        std::vector<std::int32_t> kinds;
        for (const EventHistoryRecord& entry : entries) kinds.push_back(entry.eventKind);
        return kinds;
    }
    std::vector<EventHistoryRecord> entries;
};

std::array<std::uint8_t, 16> Tag() {
    std::array<std::uint8_t, 16> tag{};
    for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = static_cast<std::uint8_t>(0xA0 + i);
    return tag;
}

RororoduzHopperInfo Box(int box, std::uint32_t serial, std::int32_t amount,
                        std::initializer_list<std::pair<std::int32_t, std::int32_t>> contents) {
    RororoduzHopperInfo info{};
    info.boxId = box;
    info.serialNumber = serial;
    info.totalAmount = amount;
    for (const auto& [type, count] : contents) info.contents[info.contentCount++] = {type, count};
    return info;
}

// The replenishment event of the cash service with its 80-byte block of four drums
// (unused, denomination index, unit value, count before, count after).
CKIVEvent Replenishment(std::int16_t userType = RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END, bool withBlock = true) {
    const std::int32_t items[4][5] = {{9, 0, 5, 10, 30}, {9, 1, 10, 4, 4}, {9, 0, 5, 1, 2}, {9, 7, 20, 1, 1}};
    CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
    event.SetUserType(userType);
    if (withBlock) {
        EXPECT_EQ(event.AddData(RORORODUZ_EVT_TAG_REPLENISHMENT, items, sizeof items), 0);
    }
    return event;
}

CKIVEvent ContainerEvent(std::uint16_t source, std::int16_t userType, std::size_t bytes) {
    CKIVEvent event(source, AUTO_EVENT);
    event.SetUserType(userType);
    if (bytes != 0) {
        std::vector<std::uint8_t> data(bytes, 0);
        const std::uint16_t serial = 0x4321;
        const std::uint16_t quantity = 250;
        if (bytes >= 94) {
            std::memcpy(data.data() + 84, &serial, sizeof serial);
            std::memcpy(data.data() + 92, &quantity, sizeof quantity);
        }
        EXPECT_EQ(event.AddData(23, data.data(), data.size()), 0);
    }
    return event;
}

class EquipmentEventReportsTest : public proxytest::CentralProxyTest {
protected:
    Source m_source;
    History m_history;
    saletest::TraceRecorder m_trace;
};

TEST_F(EquipmentEventReportsTest, TheNotConnectedProxyHasTheLogStoreTheRecordsAsTheCentralSystemReadsThem) {
    CCentralProxyKIV& proxy = StartProxy();
    CEquipmentEventReports reports(&proxy, m_source, m_history, &m_trace, [] { return kNow; });
    // Face values of coin types 1 to 3, and of the coins of hopper 2 (box 3).
    m_source.counters = {{670, 50}, {671, 5}, {672, 10}, {708, 10}};

    int recordNumber = 0;
    EXPECT_EQ(reports.ReportTokenContainerInsertion(0x1234, 100, recordNumber), 0);
    EXPECT_EQ(recordNumber, 1);
    EXPECT_EQ(reports.TreatLogon(), 0);
    EXPECT_EQ(reports.TreatLogout(), 0);
    reports.LogUD_OnRororoduzChange(Box(1, 0x00010203, 1500, {{2, 100}, {3, 20}}), true, Tag());
    RororoduzHopperInfo hopper = Box(3, 7, 30, {{1, 1}, {2, 2}});
    hopper.itemType = 10;
    hopper.itemNumber = 3;
    reports.LogUD_OnRororoduzChange(hopper, true, Tag());
    EXPECT_EQ(reports.GetFromTag(Replenishment()), 0);
    // Only the second store dumped coins.
    EXPECT_EQ(reports.ReportEvent111(1, 80), 0);

    const std::vector<std::string> expected = {
        // 30: serial, quantity, service provider, station, agent id and type (a session is open).
        "1E 34 12 64 00 05 07 02 01 03",
        // 32: the card's serial number, most significant half first; station, agent id, agent type.
        "20 D4 C3 B2 A1 04 03 02 01 07 02 01 03",
        // 33: station, agent id, agent type.
        "21 07 02 01 03",
        // 101: agent, serial number, amount 1500, pairs (5, 100) and (10, 20), then the tag image.
        "65 02 01 03 03 02 01 00 DC 05 00 00 05 00 64 00 0A 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
        // 107: amount 30 x the hopper's face value 10; first pair (coin type 10, 3 coins), then (5, 2).
        "6B 02 01 03 07 00 00 00 2C 01 00 00 0A 00 03 00 05 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
        // 112: total 220; before (10, 11) (10, 4); after (10, 32) (10, 4).
        "70 02 01 03 DC 00 00 00 0A 00 0B 00 0A 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "0A 00 20 00 0A 00 04",
        // 111: store 2, 80 coins.
        "6F 02 01 03 02 00 00 00 50",
    };
    const std::vector<SDisRecord> stored = logtest::TransactionFileRecords(m_root);
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(logtest::BodyHex(stored[i]), expected[i]) << i;
        EXPECT_EQ(std::uint32_t{stored[i].Tx.RecordNumber}, i + 1);
    }
    // 110, 111 and 112 have no history entry; the box change keeps the box's serial number.
    EXPECT_EQ(m_history.Kinds(), (std::vector<std::int32_t>{30, 32, 33, 101, 107}));
    EXPECT_EQ(m_history.entries[3].boxSerialNumber, 0x00010203);
    EXPECT_EQ(m_history.entries[0].agentId, 0x00050102);
    EXPECT_EQ(m_history.entries[0].eventTime, static_cast<std::int32_t>(kNow));
}

TEST(EquipmentEventReports, ReportsThatQualifyAndThoseThatSendNothing) {
    Source source;
    History history;
    testsupport::RecordingCentralProxy proxy;
    CEquipmentEventReports reports(&proxy, source, history, nullptr, [] { return kNow; });
    int number = -1;
    // The extraction report and the container data need the dispenser's event 15 with 100 bytes in tag 23.
    for (const CKIVEvent& event :
         {ContainerEvent(RORORODUZ_COMP, 15, 100), ContainerEvent(CST_DISPENSER_COMP, 14, 100),
          ContainerEvent(CST_DISPENSER_COMP, 15, 0), ContainerEvent(CST_DISPENSER_COMP, 15, 99)}) {
        EXPECT_EQ(reports.ReportTokenContainerExtraction(event, number), CEquipmentEventReports::kNotSent);
        EXPECT_EQ(reports.SendTokenContainerData(event), CEquipmentEventReports::kNotSent);
    }
    EXPECT_TRUE(proxy.Reports().empty());
    EXPECT_TRUE(proxy.StatusChanges().empty());
    source.sessionOpen = false;
    EXPECT_EQ(reports.ReportTokenContainerExtraction(ContainerEvent(CST_DISPENSER_COMP, 15, 100), number), 0);
    EXPECT_EQ(reports.SendTokenContainerData(ContainerEvent(CST_DISPENSER_COMP, 15, 100)), 0);
    ASSERT_EQ(proxy.Reports().size(), 1u);
    // Without a session no agent fields.
    EXPECT_EQ(logtest::BodyHex(proxy.Reports()[0]), "1F 21 43 FA 00 05 07");

    // A replenishment of another user type or without its block counts zeros.
    EXPECT_EQ(reports.GetFromTag(Replenishment(37)), 0);
    EXPECT_EQ(reports.GetFromTag(Replenishment(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END, false)), 0);
    ASSERT_EQ(proxy.Reports().size(), 3u);
    EXPECT_EQ(logtest::BodyHex(proxy.Reports()[1]), "70 02 01 03");
    EXPECT_EQ(logtest::BodyHex(proxy.Reports()[2]), "70 02 01 03");

    // Box 13 records nothing; box 14 only its history entry.
    history.entries.clear();
    reports.LogUD_OnRororoduzChange(Box(13, 1, 1, {}), true, Tag());
    reports.LogUD_OnRororoduzChange(Box(14, 9, 1, {}), false, Tag());
    reports.LogUD_OnRororoduzChange(Box(14, 9, 1, {}), true, Tag());
    EXPECT_EQ(proxy.Reports().size(), 3u);
    EXPECT_EQ(history.Kinds(), (std::vector<std::int32_t>{118, 119}));

    // Over five pairs the first five; a type of 15 or more has value 0; the vault carries no tag.
    source.counters = {{669, 1}, {670, 2}, {671, 3}, {672, 4}, {673, 5}, {674, 6}};
    reports.LogUD_OnRororoduzChange(Box(5, 7, 250, {{0, 1}, {1, 1}, {15, 1}, {3, 1}, {4, 1}, {5, 1}}), false, Tag());
    EXPECT_EQ(logtest::BodyHex(proxy.Reports().back()),
              "68 02 01 03 FA 00 00 00 01 00 01 00 02 00 01 00 00 00 01 00 04 00 01 00 05 00 01");
    // A bank-note box reads the notes' face values; a cassette keeps only its first pair.
    source.counters = {{687, 100}};
    RororoduzHopperInfo notes = Box(0, 3, 200, {{2, 2}});
    notes.itemKind = 2;
    reports.LogUD_OnRororoduzChange(notes, false, Tag());
    EXPECT_EQ(logtest::BodyHex(proxy.Reports().back()).substr(0, 47),
              "66 02 01 03 03 00 00 00 C8 00 00 00 64 00 02 00");
    source.counters = {{994, 100}};
    RororoduzHopperInfo cassette = Box(11, 4, 3, {{2, 2}});
    cassette.itemType = 7;
    cassette.itemNumber = 3;
    reports.LogUD_OnRororoduzChange(cassette, true, Tag());
    EXPECT_EQ(logtest::BodyHex(proxy.Reports().back()).substr(0, 47),
              "75 02 01 03 04 00 00 00 2C 01 00 00 07 00 03 00");
}

TEST(EquipmentEventReports, StatusMessagesAndBoxCodes) {
    Source source;
    History history;
    testsupport::RecordingCentralProxy proxy;
    CEquipmentEventReports reports(&proxy, source, history, nullptr);
    EXPECT_EQ(reports.SendTokenContainerMessage109(7, 8), 0);
    EXPECT_EQ(reports.SendTokenContainerMessage107(1, 2), 0);
    EXPECT_EQ(reports.SendTokenContainerMessage110(), 0);
    for (const int box : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) reports.LogEV_OnRororoduzChange(box, box % 2 == 0);
    using Change = testsupport::RecordingCentralProxy::StatusChange;
    EXPECT_EQ(proxy.StatusChanges(), (std::vector<Change>{{109, 109, 0},
                                                          {107, 107, 0},
                                                          {110, 110, 0},
                                                          {78, 78, 0},
                                                          {24, 24, 1},
                                                          {34, 34, 0},
                                                          {40, 40, 1},
                                                          {199, 199, 0},
                                                          {45, 45, 1},
                                                          {51, 51, 0},
                                                          {57, 57, 1},
                                                          {63, 63, 0},
                                                          {199, 199, 1},
                                                          {199, 199, 0}}));

    // Without a central proxy: records answer 0, messages 5, the history is written all the same.
    CEquipmentEventReports alone(nullptr, source, history, nullptr);
    history.entries.clear();
    EXPECT_EQ(alone.TreatLogout(), 0);
    EXPECT_EQ(alone.SendTokenContainerMessage109(1, 1), CEquipmentEventReports::kNotSent);
    int number = 0;
    EXPECT_EQ(alone.ReportTokenEvent(1, 2, number), 0);
    EXPECT_EQ(history.Kinds(), (std::vector<std::int32_t>{33}));
}

}  // namespace
