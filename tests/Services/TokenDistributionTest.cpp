// A token sale's road through the token dispenser service and the simulated
// token dispenser, on the real dispatcher: prepare, distribution with its
// reports, the token under the reader answering card commands, then eject,
// keep or trash, and the dumps of the hoppers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Services/Inta/DispenserCodes.h"
#include "tests/Services/DispenserFixture.h"

namespace {

using namespace dispenser;
using namespace std::chrono_literals;

// The bytes of 32-bit values, as an event's tag holds them.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

class TokenDistributionTest : public dispensertest::DispenserFixture {
protected:
    TokenDistributionTest() : DispenserFixture(CST_DISPENSER_COMP) {}
    void SetUp() override {
        StartClean();
        m_service->SetSmartIsoWait(10s);
        Sim("device 0 token apdu 00a4 9000");
        Sim("device 0 token apdu 00b00000 0a0b0c9000");
        Sim("clear-calls");
    }

    // A card command with a buffer of 16 bytes; the answer, empty when the result is not 0.
    std::vector<std::uint8_t> Command(std::vector<std::uint8_t> command) {
        std::vector<std::uint8_t> answer(16, 0xEE);
        std::uint16_t length = 16;
        if (m_service->SmartIso(0, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                                answer.data()) != 0)
            return {};
        answer.resize(length);
        return answer;
    }

    // A card command with room for a whole read answer (66 bytes); the answer, empty when the result is not 0.
    std::vector<std::uint8_t> LongCommand(std::vector<std::uint8_t> command) {
        std::vector<std::uint8_t> answer(252, 0xEE);
        std::uint16_t length = 252;
        if (m_service->SmartIso(0, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                                answer.data()) != 0)
            return {};
        answer.resize(length);
        return answer;
    }

    // The record of `userType` that follows the last Clear; waits for it.
    CKIVEvent Wait(EEventType type, std::int16_t userType) {
        CKIVEvent event;
        EXPECT_TRUE(m_events.WaitFor(type, userType, &event)) << type << "/" << userType;
        return event;
    }

    // Whether the reader reports a medium (the presence answer's tag 9).
    int Present() {
        m_events.Clear();
        EXPECT_EQ(m_service->RwIsCardPresent(), 0);
        const std::vector<std::uint8_t> flag = devicetest::TagBytes(
            Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_ISCARDPRESENT), DISPENSOR_EVT_TAG_CARD_PRESENT);
        return flag.size() == 1 ? flag[0] : -1;
    }

    // A distribution of one token, up to its completion; the completion's status.
    int Distribute() {
        m_events.Clear();
        EXPECT_EQ(m_service->DistributeMedia(1, 3, 1), 0);
        return Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE).GetStatus();
    }
};

TEST_F(TokenDistributionTest, APreparedTokenIsDistributedUnderTheReaderAnswersItsCommandsAndIsEjected) {
    ASSERT_EQ(m_service->PrepareCard(3), 0);
    EXPECT_EQ(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD).GetStatus(), 1);
    ASSERT_EQ(m_service->StopTDPolling(), 0);
    EXPECT_EQ(Present(), 0);

    ASSERT_EQ(Distribute(), 1);
    // The token under the reader, its coding and distribution reports and the end, before the completion.
    const std::vector<CKIVEvent> reports = Posted(AUTO_EVENT);
    std::vector<int> userTypes;
    for (const CKIVEvent& event : reports) userTypes.push_back(event.GetUserType());
    ASSERT_EQ(userTypes, (std::vector<int>{
                             DISPENSER_EVT_USERTYPE_RW_CARDPRESENT, DISPENSER_EVT_USERTYPE_CD_CODING_REPORT,
                             DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_DONE}));
    const std::vector<std::uint8_t> detection = devicetest::TagBytes(reports[0], DISPENSOR_EVT_TAG_DETECTION_DATA);
    ASSERT_EQ(detection.size(), kDetectionDataSize);
    EXPECT_EQ(detection[139], 140);
    EXPECT_EQ(devicetest::TagBytes(reports[1], DISPENSOR_EVT_TAG_CODING_REPORT), Words({1}));
    EXPECT_EQ(devicetest::TagBytes(reports[2], DISPENSOR_EVT_TAG_DISTRIBUTE_REPORT), Words({0, 1}));
    const std::vector<std::uint8_t> done = devicetest::TagBytes(reports[3], DISPENSOR_EVT_TAG_DISTRIBUTE_DONE);
    ASSERT_EQ(done.size(), kDistributeDoneSize);
    EXPECT_EQ(std::vector<std::uint8_t>(done.begin(), done.begin() + 12), Words({1, 1, 0}));
    // The distribution leaves the prepare's code in tag 14.
    for (const CKIVEvent& event : reports) EXPECT_EQ(IntTag(event, DISPENSOR_EVT_TAG_COMMAND), CMD_PERPARE_CARD);

    // The token answers from its script; a command it does not know gets 6D 00.
    EXPECT_EQ(Present(), 1);
    EXPECT_EQ(Command({0x00, 0xA4}), (std::vector<std::uint8_t>{0x90, 0x00}));
    EXPECT_EQ(Command({0x00, 0xB0, 0x00, 0x00}), (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x90, 0x00}));
    EXPECT_EQ(Command({0x00, 0xD6}), (std::vector<std::uint8_t>{0x6D, 0x00}));

    m_events.Clear();
    ASSERT_EQ(m_service->RwEjectMedia(), 0);
    const CKIVEvent ejected = Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_EJECTCARD);
    EXPECT_EQ(ejected.GetStatus(), 1);
    EXPECT_EQ(devicetest::TagBytes(ejected, DISPENSOR_EVT_TAG_EJECT_REPORT), Words({1}));
    EXPECT_EQ(IntTag(ejected, DISPENSOR_EVT_TAG_COMMAND), CMD_EJECT);
    EXPECT_FALSE(m_service->IsCardPrepared());
    ASSERT_EQ(m_service->StartTDPolling(), 0);

    // Gone from the reader: no presence, and card commands fail.
    EXPECT_EQ(Present(), 0);
    EXPECT_TRUE(Command({0x00, 0xA4}).empty());
    std::vector<std::string> calls;
    for (const std::string& call : Calls())
        if (call.find("IsCardPresent") == std::string::npos) calls.push_back(call);
    EXPECT_EQ(calls, (std::vector<std::string>{"0 PrepareCard 3", "0 StopTDPolling", "0 DistributeMedia 1 3 1",
                                               "3 SmartIso 0 00a4", "3 SmartIso 0 00b00000", "3 SmartIso 0 00d6",
                                               "0 EjectMedia", "0 StartTDPolling", "3 SmartIso 0 00a4"}));
}

// Held as on the machine: the token under the reader at once; a kept one goes to the trash and the
// next one comes; the reports, the end and the completion follow the eject.
TEST_F(TokenDistributionTest, AHeldDistributionEndsWhenItsTokenIsEjected) {
    Sim("device 0 token hold");
    m_events.Clear();
    ASSERT_EQ(m_service->DistributeMedia(1, 3, 1), 0);
    Wait(AUTO_EVENT, DISPENSER_EVT_USERTYPE_RW_CARDPRESENT);
    EXPECT_EQ(Present(), 1);
    const auto userTypes = [&] {
        std::vector<int> types;
        for (const CKIVEvent& event : Posted(AUTO_EVENT)) types.push_back(event.GetUserType());
        return types;
    };

    m_events.Clear();
    ASSERT_EQ(m_service->RwKeepCard(), 0);
    EXPECT_EQ(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_KEEPCARD).GetStatus(), 1);
    Wait(AUTO_EVENT, DISPENSER_EVT_USERTYPE_RW_CARDPRESENT);
    EXPECT_EQ(userTypes(),
              (std::vector<int>{DISPENSER_EVT_USERTYPE_RW_TRASHED_REPORT, DISPENSER_EVT_USERTYPE_RW_CARDPRESENT}));

    m_events.Clear();
    ASSERT_EQ(m_service->RwEjectMedia(), 0);
    EXPECT_EQ(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_EJECTCARD).GetStatus(), 1);
    EXPECT_EQ(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE).GetStatus(), 1);
    EXPECT_EQ(userTypes(),
              (std::vector<int>{DISPENSER_EVT_USERTYPE_CD_CODING_REPORT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT,
                                DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_DONE}));
    EXPECT_EQ(Present(), 0);
}

TEST_F(TokenDistributionTest, AFailedTokenIsKeptOrTrashedAndEmptyHoppersEndTheDistributionFailed) {
    // A second token while one lies under the reader fails; keeping it clears the reader.
    ASSERT_EQ(Distribute(), 1);
    EXPECT_EQ(Distribute(), 0);
    m_events.Clear();
    ASSERT_EQ(m_service->RwKeepCard(), 0);
    const CKIVEvent kept = Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_KEEPCARD);
    EXPECT_EQ(kept.GetStatus(), 1);
    EXPECT_EQ(devicetest::TagBytes(kept, DISPENSOR_EVT_TAG_KEEP_REPORT), Words({1}));
    EXPECT_EQ(Present(), 0);

    // The first hopper empty: the token comes from the second, and goes to the trash.
    Sim("device 1 stack 0");
    ASSERT_EQ(Distribute(), 1);
    EXPECT_EQ(devicetest::TagBytes(Wait(AUTO_EVENT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT),
                                   DISPENSOR_EVT_TAG_DISTRIBUTE_REPORT),
              Words({1, 1}));
    m_events.Clear();
    ASSERT_EQ(m_service->TrashCard(), 0);
    EXPECT_EQ(devicetest::TagBytes(Wait(AUTO_EVENT, DISPENSER_EVT_USERTYPE_RW_TRASHED_REPORT),
                                   DISPENSOR_EVT_TAG_TRASH_REPORT),
              Words({1, 1}));
    EXPECT_EQ(Present(), 0);

    // Both hoppers empty: the end counts the token as failed.
    Sim("device 2 stack 0");
    EXPECT_EQ(Distribute(), 0);
    const std::vector<std::uint8_t> done = devicetest::TagBytes(
        Wait(AUTO_EVENT, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_DONE), DISPENSOR_EVT_TAG_DISTRIBUTE_DONE);
    ASSERT_EQ(done.size(), kDistributeDoneSize);
    EXPECT_EQ(std::vector<std::uint8_t>(done.begin(), done.begin() + 12), Words({1, 0, 1}));
    EXPECT_EQ(Present(), 0);
}

// The page image of a token: page p holds p, p+16, p+32, p+48.
std::string PagesHex() {
    std::string hex;
    for (unsigned page = 0; page < 16; ++page)
        for (unsigned b = 0; b < 4; ++b) hex += dispensertest::HexBytes(1, static_cast<std::uint8_t>(page + 16 * b));
    return hex;
}

TEST_F(TokenDistributionTest, TheTokenUnderTheReaderAnswersPageReadsAndWritesAndATornWriteKeepsTheFirstPages) {
    Sim("device 0 token pages " + PagesHex());
    ASSERT_EQ(Distribute(), 1);

    // Pages 0, 4, 8 and 12 give the 16 pages; page 14 wraps to page 0 after page 15.
    const std::vector<std::uint8_t> read = LongCommand({0x90, 0x02, 0x01, 0x02, 0x04, 0x00, 0x04, 0x08, 0x0C});
    ASSERT_EQ(read.size(), 66u);
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(read[i], (i / 4) + 16 * (i % 4)) << i;
    EXPECT_EQ(read[64], 0x90);
    EXPECT_EQ(read[65], 0x00);
    const std::vector<std::uint8_t> wrapped = LongCommand({0x90, 0x02, 0x01, 0x02, 0x01, 0x0E});
    ASSERT_EQ(wrapped.size(), 18u);
    EXPECT_EQ(wrapped[8], 0x00);

    // Two pages written; the control reads them back.
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x03, 0x0A, 0x05, 0xA1, 0xA2, 0xA3, 0xA4, 0x0F, 0xB1, 0xB2, 0xB3, 0xB4}),
              (std::vector<std::uint8_t>{0x90, 0x00}));
    std::string pages = Sim("device 0 token pages");
    EXPECT_NE(pages.find(" a1a2a3a4 "), std::string::npos) << pages;
    EXPECT_EQ(pages.substr(pages.size() - 8), "b1b2b3b4");

    // Torn after the first page of three: that page is written, the command fails, the rest stay.
    Sim("device 0 token tear 1");
    EXPECT_TRUE(LongCommand({0x90, 0x02, 0x01, 0x03, 0x0F, 0x04, 0xC1, 0xC2, 0xC3, 0xC4,
                             0x05, 0xD1, 0xD2, 0xD3, 0xD4, 0x06, 0xE1, 0xE2, 0xE3, 0xE4})
                    .empty());
    pages = Sim("device 0 token pages");
    EXPECT_NE(pages.find(" c1c2c3c4 a1a2a3a4 06162636 "), std::string::npos) << pages;
    // Away until read again; then the next write goes through; a page past 15 is refused whole.
    EXPECT_TRUE(LongCommand({0x90, 0x02, 0x01, 0x03, 0x05, 0x06, 0xE1, 0xE2, 0xE3, 0xE4}).empty());
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x02, 0x01, 0x00}).size(), 18u);
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x03, 0x05, 0x06, 0xE1, 0xE2, 0xE3, 0xE4}),
              (std::vector<std::uint8_t>{0x90, 0x00}));
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x03, 0x05, 0x10, 0xE1, 0xE2, 0xE3, 0xE4}),
              (std::vector<std::uint8_t>{0x6A, 0x82}));
    EXPECT_NE(Sim("device 0 token pages").find(" e1e2e3e4 "), std::string::npos);

    // The next token comes with the pages last given.
    m_events.Clear();
    ASSERT_EQ(m_service->RwKeepCard(), 0);
    Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_KEEPCARD);
    ASSERT_EQ(Distribute(), 1);
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x02, 0x01, 0x04})[0], 0x04);
}

// A tear armed before a distribution waits for the next writes, on the token
// that the distribution brings under the reader.
TEST_F(TokenDistributionTest, ATearArmedBeforeADistributionReachesTheNextTokensWrite) {
    Sim("device 0 token pages " + PagesHex());
    Sim("device 0 token tear 1");
    ASSERT_EQ(Distribute(), 1);
    EXPECT_EQ(LongCommand({0x90, 0x02, 0x01, 0x02, 0x01, 0x00}).size(), 18u) << "a read spends nothing";
    EXPECT_TRUE(LongCommand({0x90, 0x02, 0x01, 0x03, 0x0A, 0x04, 0xC1, 0xC2, 0xC3, 0xC4, 0x05, 0xD1, 0xD2, 0xD3, 0xD4})
                    .empty());
    const std::string pages = Sim("device 0 token pages");
    EXPECT_NE(pages.find(" c1c2c3c4 05152535 "), std::string::npos) << pages;
}

TEST_F(TokenDistributionTest, DumpsCountTheTokensTakenAndTheVersionsArriveAsSent) {
    Sim("device 1 stack 30");
    Sim("device 2 stack 12");
    m_events.Clear();
    ASSERT_EQ(m_service->Dump(0, 1, 10), 0);
    EXPECT_EQ(IntTag(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_HOPPER_DUMP), DISPENSOR_EVT_TAG_DUMPED), 10);
    m_events.Clear();
    ASSERT_EQ(m_service->DumpAll(), 0);
    EXPECT_EQ(devicetest::TagBytes(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_CD_DUMPALL), DISPENSOR_EVT_TAG_DUMPED),
              Words({20, 12}));
    m_events.Clear();
    ASSERT_EQ(m_service->Dump(1, 1, 10), 0);
    EXPECT_EQ(IntTag(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_HOPPER_DUMP), DISPENSOR_EVT_TAG_DUMPED), 0);

    m_events.Clear();
    ASSERT_EQ(m_service->GetSamID(), 0);
    EXPECT_EQ(devicetest::TagBytes(Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_SAMID), DISPENSOR_EVT_TAG_SAMID).size(),
              kSamIdSize);
    ASSERT_EQ(m_service->GetFirmwareVersion(), 0);
    Wait(RETURN_EVENT, DISPENSER_EVT_USERTYPE_RW_FWVERSION);
    std::uint8_t firmware[8] = {};
    EXPECT_EQ(m_service->GetRwFirmwareVersion(firmware), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(firmware)), "SIM1.00");
    EXPECT_EQ(m_service->SendGetVersion(), 0);
    EXPECT_EQ(m_service->GetVersionText(), "1.00");
}

}  // namespace
