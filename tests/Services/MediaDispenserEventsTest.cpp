// The dispenser library's events as records of the dispenser service, raised
// through the simulated library's control socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Services/Inta/DispenserPayloads.h"
#include "Services/Inta/ExecCommands.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace dispenser;
using dispensertest::Hex;
using dispensertest::HexBytes;

// One expected mapping from a library event to a posted record. The kind, xfs, eventType and data
// fields describe what is raised, and the rest is what the record must hold. When userType is -1
// the status and tags are not looked at.
struct SRow {
    const char* kind;  // "auto" or "return"
    std::uint32_t xfs;
    std::uint32_t eventType;
    // An empty string sends the event with no data clause at all, not with a zero-filled payload.
    std::string data;  // hex
    int userType;      // -1: nothing posted
    int status;
    // Compared as a whole set, so a tag that is posted but not listed here fails the row just as a
    // missing one does.
    std::vector<std::uint16_t> tags;  // besides tag 14
};

// The parameter is the component id handed to the fixture, so each TEST_P below runs once per
// dispenser named in the instantiation. Raise sends one row and fetches its record, and Check
// compares that record with the row.
class DispenserEventsTest : public dispensertest::DispenserFixture, public ::testing::WithParamInterface<EComponentId> {
protected:
    DispenserEventsTest() : DispenserFixture(GetParam()) {}

    // Raises the row from the card dispenser (peripheral 0); the one record posted, if any.
    std::optional<CKIVEvent> Raise(const SRow& row) {
        // Without this the records of the previous row would still be counted, and both the limit
        // of one record and the "nothing posted" rows would fail.
        m_events.Clear();
        std::string command =
            std::string("event ") + row.kind + " 0 " + std::to_string(row.xfs) + " " + std::to_string(row.eventType);
        // The clause is appended only when there are bytes, giving for example "event auto 0 703
        // 1902 data 01000000" against "event auto 0 302 1305".
        if (!row.data.empty()) command += " data " + row.data;
        Sim(command);
        // The kind is wrapped in a std::string because comparing two char pointers would compare
        // addresses, not text. Only records of the matching event type are fetched, so one posted
        // under the other type shows up as missing.
        const std::vector<CKIVEvent> posted = Posted(row.kind == std::string("auto") ? AUTO_EVENT : RETURN_EVENT);
        // Two or more records fail the test here without stopping it, and the first one is still
        // returned for the remaining checks.
        EXPECT_LE(posted.size(), 1u) << command;
        if (posted.empty()) return std::nullopt;
        return posted.front();
    }

    // The function must stay void, because the ASSERT_TRUE inside returns from it. A missing
    // record therefore skips the remaining rows of this list, while the calling test goes on with
    // its next statement.
    void Check(const std::vector<SRow>& rows) {
        for (const SRow& row : rows) {
            const std::string what =
                std::string(row.kind) + " " + std::to_string(row.xfs) + "/" + std::to_string(row.eventType);
            const std::optional<CKIVEvent> event = Raise(row);
            // A row that expects silence ends here, since there is no record to read a type,
            // status or tag from.
            if (row.userType < 0) {
                EXPECT_FALSE(event.has_value()) << what;
                continue;
            }
            ASSERT_TRUE(event.has_value()) << what;
            EXPECT_EQ(event->GetUserType(), row.userType) << what;
            EXPECT_EQ(event->GetStatus(), row.status) << what;
            std::vector<std::uint16_t> expected = row.tags;
            // Every record is expected to carry the command tag, so the rows leave it out and it
            // is added here. The row 301/1325 with tags 9 and 10 becomes 14, 9, 10 and is sorted
            // to 9, 10, 14 below.
            expected.insert(expected.begin(), DISPENSOR_EVT_TAG_COMMAND);
            std::vector<std::uint16_t> tags;
            // The record is probed for each tag number from 0 to 31, with 0 from FindTag meaning
            // found. A tag numbered 32 or higher would go unnoticed, so the bound has to grow with
            // the tag numbers.
            for (std::uint16_t tag = 0; tag < 32; ++tag) {
                std::uint16_t offset = 0, length = 0;
                if (event->FindTag(tag, offset, length) == 0) tags.push_back(tag);
            }
            // The probe loop collects tags in ascending order, so the expected list needs the same
            // order for the vectors to compare equal.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(tags, expected) << what;
            // The rows raise events without calling an operation first, so the command recorded in
            // the tag is still 0.
            EXPECT_EQ(IntTag(*event, DISPENSOR_EVT_TAG_COMMAND), 0) << what;
        }
    }
};

// Rows that every dispenser posts alike.
const std::vector<SRow> kCommonRows = {
    {"auto", 230, 7, "", 34, 0, {}},
    {"auto", 301, 1325, "0000010000", 27, 0, {9, 10}},
    {"auto", 301, 1325, "00", 27, 0, {}},
    {"auto", 301, 1, "", -1, 0, {}},
    {"auto", 302, 1305, "", 9, 0, {}},
    {"auto", 309, 1318, "01020304", 10, 0, {7}},
    {"auto", 302, 1326, "", 3, 0, {}},
    {"auto", 303, 1302, "", 8, 0, {}},
    {"auto", 304, 1306, "", 11, 0, {}},
    {"auto", 304, 1302, "", -1, 0, {}},
    {"auto", 308, 1, "", 39, 1, {}},
    {"auto", 308, 2, "", 39, 0, {}},
    {"auto", 703, 1301, "", 1, 0, {}},
    {"auto", 703, 1902, "01000000", 17, 0, {3}},
    {"auto", 703, 1903, "0100000001000000", 16, 0, {5}},
    {"auto", 703, 1905, HexBytes(28), 18, 0, {6}},
    {"auto", 703, 1905, HexBytes(27), 18, 0, {}},
    {"auto", 703, 4242, "", -1, 0, {}},
    {"auto", 705, 1307, "", 7, 0, {}},
    {"auto", 1901, 3501, HexBytes(72), 43, 1, {27}},
    {"auto", 1901, 1, "", -1, 0, {}},
    {"auto", 10001, 1, "", -1, 0, {}},
    {"auto", 9999, 1, "", -1, 0, {}},
    {"return", 10001, 1, "", 20, 1, {}},
    {"return", 10002, 2, "", 21, 0, {}},
    {"return", 703, 1, "", 22, 1, {}},
    {"return", 704, 2, "", 23, 0, {}},
    {"return", 230, 1904, "", 0, 1, {}},
    {"return", 231, 9, "", -1, 0, {}},
    {"return", 301, 1, "01", 27, 1, {9}},
    {"return", 301, 1, "", 27, 1, {}},
    {"return", 302, 1324, "", 4, 1, {}},
    {"return", 309, 3, "", 4, 1, {}},
    {"return", 308, 2, "", 26, 0, {}},
    {"return", 311, 1, "", 32, 1, {}},
    {"return", 311, 2, "", 32, 1, {}},
    {"return", 311, 1329, "", 32, 0, {}},
    {"return", 312, 1, HexBytes(12), 41, 1, {25}},
    {"return", 312, 1, HexBytes(8), 41, 1, {}},
    {"return", 804, 1, Hex(PutIntoServiceRecord{1, 0, 40, 0}), 25, 1, {21, 22}},
    {"return", 808, 3, "11000000", 37, 1, {24}},
    {"return", 808, 2, "", 37, 2, {}},
    {"return", 808, 7, "", 37, 0, {}},
    {"return", 809, 1, "0100000002000000", 40, 0, {24}},
    {"return", 777, 1, "", -1, 0, {}},
};

TEST_P(DispenserEventsTest, EveryRowPostsItsUserTypeStatusAndTagsAfterTag14) {
    StartClean();
    // Several rows come in pairs that differ only in payload length. With HexBytes(28) the event
    // 703/1905 carries tag 6, while with HexBytes(27) it is still posted as user type 18 but
    // without that tag. A payload that does not fit costs the tag, not the record.
    Check(kCommonRows);
    const bool token = GetParam() == CST_DISPENSER_COMP;
    // These rows depend on the component. The event 703/1904 becomes user type 13 with tag 4 on
    // the token dispenser, but user type 0 with no extra tag on the two others. The row with
    // HexBytes(139) expects the same from all three, as one byte less than the row before it
    // leaves no tag 8 even on the token dispenser.
    Check({
        {"auto", 703, 1904, "0200000001000000", token ? 13 : 0, 0,
         token ? std::vector<std::uint16_t>{4} : std::vector<std::uint16_t>{}},
        {"auto", 303, 1904, "0200000001000000", token ? 13 : 0, 0,
         token ? std::vector<std::uint16_t>{4} : std::vector<std::uint16_t>{}},
        {"auto", 302, 1324, "", token ? 4 : 39, 0, {}},
        {"auto", 302, 1301, HexBytes(140), 6, 0, token ? std::vector<std::uint16_t>{8} : std::vector<std::uint16_t>{}},
        {"auto", 309, 1301, HexBytes(139), 6, 0, {}},
        {"return", 303, 1, "05000000", 28, 1, token ? std::vector<std::uint16_t>{15} : std::vector<std::uint16_t>{}},
        {"return", 304, 2, "06000000", 33, 0, token ? std::vector<std::uint16_t>{13} : std::vector<std::uint16_t>{}},
    });
}

TEST_P(DispenserEventsTest, TheDumpCountAndTheFirmwareVersionArriveAsSent) {
    StartClean();
    {
        m_events.Clear();
        Sim("event return 0 808 3 data 11000000");
        const auto posted = Posted(RETURN_EVENT);
        ASSERT_EQ(posted.size(), 1u);
        // The four payload bytes are read as a little-endian integer, so 11 00 00 00 is 0x11,
        // which is 17.
        EXPECT_EQ(IntTag(posted[0], DISPENSOR_EVT_TAG_DUMPED), 17);
    }
    // Until a version event arrives the service reports eight zero bytes, which is what makes the
    // later comparison meaningful.
    EXPECT_EQ(m_service->RwFirmwareVersion(), (std::array<std::uint8_t, 8>{}));
    m_events.Clear();
    Sim("event return 0 313 1 data 0102030441424344");
    const auto posted = Posted(RETURN_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), 42);
    EXPECT_EQ(devicetest::TagBytes(posted[0], DISPENSOR_EVT_TAG_FWVERSION),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0x41, 0x42, 0x43, 0x44}));
    // The same eight bytes go two ways: into the tag of the posted record and into the copy that
    // the service keeps for later callers.
    EXPECT_EQ(m_service->RwFirmwareVersion(), (std::array<std::uint8_t, 8>{1, 2, 3, 4, 0x41, 0x42, 0x43, 0x44}));
    // A version of another length is not kept.
    Sim("event return 0 313 1 data 09090909");
    // The four bytes sent are all 9, so a first byte of 1 shows that the stored version was not
    // overwritten, not even at its start.
    EXPECT_EQ(m_service->RwFirmwareVersion()[0], 1);
}

TEST_P(DispenserEventsTest, ACardCommandAnswerThatNoCommandWaitsForIsDroppedAndNotPosted) {
    StartClean();
    m_events.Clear();
    Sim("event return 0 307 1 data 9000a1a2");
    // The second answer is far longer than the first and has the other event type, so neither a
    // short successful answer nor a long one leaves a trace when nobody waits.
    Sim("event return 0 307 2 data " + HexBytes(300, 0x77));
    EXPECT_TRUE(Posted(RETURN_EVENT).empty());
    // Length 0 and a first byte of 0 rule out both payloads, which begin with 0x90 and 0x77.
    const CDispenserAnswer::SAnswer answer = m_service->SmartIsoAnswer();
    EXPECT_EQ(answer.length, 0);
    EXPECT_EQ(answer.bytes[0], 0);
}

// The generator names each instance after its dispenser instead of a running number. GoogleTest
// requires these names to be unique and free of spaces and punctuation, so a new component needs a
// NameOf result that fits.
INSTANTIATE_TEST_SUITE_P(Dispensers, DispenserEventsTest,
                         ::testing::Values(CST_DISPENSER_COMP, CT_DISPENSER_COMP, TFC_DISPENSER_COMP),
                         [](const auto& info) { return std::string(CMediaDispenser::NameOf(info.param)); });

class TokenDispenserEventsTest : public dispensertest::DispenserFixture {
protected:
    TokenDispenserEventsTest() : DispenserFixture(CST_DISPENSER_COMP) {}

    // Copies the hopper record out of the tag's bytes. The size is checked before the memcpy, so a
    // missing or shorter tag fails the test but is never read past its end, and the caller then
    // gets the freshly declared record.
    DispenserHopperRecord Record(const CKIVEvent& event) {
        DispenserHopperRecord record;
        const auto bytes = devicetest::TagBytes(event, DISPENSOR_EVT_TAG_HOPPER_RECORD);
        EXPECT_EQ(bytes.size(), sizeof record);
        if (bytes.size() == sizeof record) std::memcpy(&record, bytes.data(), sizeof record);
        return record;
    }
};

TEST_F(TokenDispenserEventsTest, HopperInsertionAndExtractionReportsBecomeHopperRecordsAndResetTheCounters) {
    StartClean();
    // Four different non-zero values make it visible which counter a report resets and which ones
    // keep their value.
    m_mode.counters.SetValue(175, 5, true);
    m_mode.counters.SetValue(176, 6, true);
    m_mode.counters.SetValue(457, 7, true);
    m_mode.counters.SetValue(458, 8, true);

    // Peripheral 2 is the second hopper: twelve pairs give the first ten.
    Sim("device 2 insert 12");
    auto posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), DISPENSER_EVT_USERTYPE_HOPPER_INSERTION);
    DispenserHopperRecord record = Record(posted[0]);
    EXPECT_EQ(record.hopperIndex, 1u);
    EXPECT_EQ(record.pairCount, 10u);
    // Index 9 is the last slot that is filled, and it holds the tenth pair sent, 10 and 1000.
    // Pairs eleven and twelve are dropped without failing the report.
    EXPECT_EQ(record.pairs[9].first, 10u);
    EXPECT_EQ(record.pairs[9].second, 1000u);
    EXPECT_EQ(record.extractionValue, 0u);
    // The insertion at the second hopper clears 176, while 175 and 458 keep the values set above.
    EXPECT_EQ(Counter(176), 0);
    EXPECT_EQ(Counter(175), 5);
    EXPECT_EQ(Counter(458), 8);

    m_events.Clear();
    // Peripheral 1 is the hopper with index 0. The command asks for three pairs and an extraction
    // value of 77.
    Sim("device 1 extract 3 77");
    posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), DISPENSER_EVT_USERTYPE_HOPPER_EXTRACTION);
    record = Record(posted[0]);
    EXPECT_EQ(record.hopperIndex, 0u);
    EXPECT_EQ(record.pairCount, 3u);
    EXPECT_EQ(record.extractionValue, 77u);
    // The first slot after the three counted pairs is zero, so nothing of the earlier twelve-pair
    // report has leaked into this record.
    EXPECT_EQ(record.pairs[3].first, 0u);
    // An extraction at the first hopper clears two counters, 175 and 457. The 8 in counter 458 is
    // left alone.
    EXPECT_EQ(Counter(175), 0);
    EXPECT_EQ(Counter(457), 0);
    EXPECT_EQ(Counter(458), 8);

    // A report of a hopper that is not one of ours counts as the first.
    m_events.Clear();
    HopperMovementReport foreign;
    foreign.pairCount = 1;
    // The report's own address serves as a pointer that matches neither hopper. No ICmdHopper
    // lives there, so this works only as long as the handler compares the pointer and does not
    // call through it.
    foreign.hopper = reinterpret_cast<ICmdHopper*>(&foreign);
    // The callback is called directly instead of through the control socket, because the test
    // needs to choose the hopper pointer and to see the return value.
    EXPECT_EQ(m_service->IntaOnAutoEvent("P", "TokenDispenser", "K", EXEC_LOCK, 0, 0x2000, HP_EVT_HOPPER_INSERTED,
                                         &foreign, sizeof foreign),
              0);
    posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Record(posted[0]).hopperIndex, 0u);
    // Commands and event types without a row answer 2 and post nothing.
    EXPECT_EQ(m_service->IntaOnAutoEvent("P", "TokenDispenser", "K", 9999, 0, 0x1000, 1, nullptr, 0), 2);
    EXPECT_EQ(m_service->IntaOnAutoEvent("P", "TokenDispenser", "K", 703, 0, 0x1000, 5, nullptr, 0), 2);
    EXPECT_EQ(m_service->IntaOnReturnEvent("P", "TokenDispenser", "K", 777, 0, 0x1000, 1, nullptr, 0), 2);
    EXPECT_EQ(m_service->IntaOnReturnEvent("P", "TokenDispenser", "K", 230, 0, 0x4, 5, nullptr, 0), 2);
    // Command 307 does have a handler, so it answers 0 and not 2, although with no command waiting
    // it posts nothing either.
    EXPECT_EQ(m_service->IntaOnReturnEvent("P", "TokenDispenser", "K", 307, 0, 0x2, 1, nullptr, 0), 0);
    // The events were not cleared after the foreign report, so the one record counted here is
    // still that insertion.
    EXPECT_EQ(Posted(AUTO_EVENT).size(), 1u);
    EXPECT_TRUE(Posted(RETURN_EVENT).empty());
    // A report of another length goes without the record.
    m_events.Clear();
    // The length is given as 24 instead of the size of the report. The event is still accepted
    // with 0 and posted, and only the record tag is left out.
    EXPECT_EQ(m_service->IntaOnAutoEvent("P", "TokenDispenser", "K", EXEC_LOCK, 0, 0x2000, HP_EVT_HOPPER_EXTRACTED,
                                         &foreign, 24),
              0);
    posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(devicetest::TagBytes(posted[0], DISPENSOR_EVT_TAG_HOPPER_RECORD).empty());
}

TEST_F(TokenDispenserEventsTest, AHopperPutIntoServiceCarriesItsIdentifierAndQuantity) {
    StartClean();
    Sim("device 1 service 250");
    const auto posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), DISPENSER_EVT_USERTYPE_HOPPER_PUT_INTO_SERVICE);
    // The identifier for peripheral 1 is 1 here, whereas the movement records number the same
    // hopper 0 in hopperIndex. The two values must not be mixed up.
    EXPECT_EQ(IntTag(posted[0], DISPENSOR_EVT_TAG_HOPPER_ID), 1);
    EXPECT_EQ(IntTag(posted[0], DISPENSOR_EVT_TAG_QUANTITY), 250);
}

TEST_F(TokenDispenserEventsTest, TheTokensBlockReadCarriesItsDataAsSentAndWakesTheReader) {
    StartClean();
    Sim("event return 0 305 1 data 0102030405");
    const auto posted = Posted(RETURN_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    // The token dispenser passes the bytes on unparsed, whatever their number. The ticket
    // dispenser reads the payload of the same command 305 as a BlockReadReport.
    EXPECT_EQ(devicetest::TagBytes(posted[0], DISPENSOR_EVT_TAG_TOKEN_DATA),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // The answer kept for a waiting reader is filled by the same event that posts the record.
    EXPECT_TRUE(m_service->RwAnswer().ok);
}

class TicketDispenserEventsTest : public dispensertest::DispenserFixture {
protected:
    TicketDispenserEventsTest() : DispenserFixture(TFC_DISPENSER_COMP) {}
};

TEST_F(TicketDispenserEventsTest, TheReadReportsFirstPresentBlockFillsTheReadBuffer) {
    StartClean();
    BlockReadReport report;
    // Entry 0 is left unmarked, so the search has to skip it and stop at entry 1.
    report.present[1] = 1;
    report.blocks[1].track = 2;
    // Each byte holds its own index, so a shifted or shortened copy shows in the value found at a
    // given position.
    for (std::size_t i = 0; i < kBlockSize; ++i) report.blocks[1].data[i] = static_cast<std::uint8_t>(i);
    // A second present block with another track number proves that the search stops at the first
    // one, as track 3 would otherwise appear in the tag.
    report.blocks[2].track = 3;
    report.present[2] = 1;
    Sim("event return 0 305 1 data " + Hex(report));
    auto posted = Posted(RETURN_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), DISPENSER_EVT_USERTYPE_RW_READBLOCK);
    EXPECT_EQ(IntTag(posted[0], DISPENSOR_EVT_TAG_TRACK), 2);
    EXPECT_EQ(IntTag(posted[0], DISPENSOR_EVT_TAG_BLOCK_LENGTH), 256);
    EXPECT_EQ(devicetest::TagBytes(posted[0], DISPENSOR_EVT_TAG_BLOCK_DATA).size(), 256u);
    CDispenserAnswer::SAnswer answer = m_service->RwAnswer();
    EXPECT_TRUE(answer.ok);
    // Byte 255 is the last of the 256 and holds 255, so the block was copied to its end.
    EXPECT_EQ(answer.bytes[255], 255);

    // A failed read and a write wake the reader with the result alone.
    m_events.Clear();
    Sim("event return 0 305 2");
    posted = Posted(RETURN_EVENT);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetStatus(), 0);
    // The read before left ok set, so a false value can only come from the failed read.
    EXPECT_FALSE(m_service->RwAnswer().ok);
    Sim("event return 0 306 1");
    // The flag goes from false back to true, which shows that a completed write updates the same
    // answer as a read.
    EXPECT_TRUE(m_service->RwAnswer().ok);
}

}  // namespace
