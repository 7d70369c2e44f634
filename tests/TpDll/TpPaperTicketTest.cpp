// The paper ticket's checks, its black-list search, the agents' white list and the signed data.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpBlackListBuilder.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpCscBlackList.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpPaperTicket.h"

namespace tptest {
namespace {

// Checks the paper ticket functions against ticket fields, lists and product bytes set up in the
// bound context. SetUp runs a command and selects a layout first; the tests then write fields
// through Card. Checks that can refuse run inside a command through Within, which returns the
// command's result, while the refusal code stays in the context. Searches and signed-data builders
// are called directly: the black-list search leaves its code in the context, and the white-list
// search keeps the agent it found for the station check that follows, so that pair must run in
// order.
class TpPaperTicketTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        ASSERT_EQ(SelectLayout(5, 311), COMMAND_OK);
        Ctx().CstType = 6;
        Area().CurrentFareProduct = 311;
    }
    FieldSlot Card(unsigned field) { return FieldSlot(Ctx(), field); }
    // The refusal code is cleared first, so a code read after the call belongs to that call. The
    // status goes through the context because the lambda captures nothing.
    std::uint16_t Status(std::uint8_t equipment, std::uint32_t status) {
        Ctx().EquipmentType = equipment;
        Card(F_CSCIssueStatus) = static_cast<std::int32_t>(status);
        Ctx().RefuseCode = 0;
        return Within([] { HlTkt_CheckStatus(85); });
    }
    std::uint16_t RejectCode(std::uint32_t code) {
        Card(F_RejectCode) = static_cast<std::int32_t>(code);
        Ctx().RefuseCode = 0;
        return Within([] { HlTkt_CheckRejectCode(); });
    }
    // The first product record seen as raw bytes. Writes through it change the table that the
    // checks read, and they last until the test ends or writes again.
    std::uint8_t* Definition() {
        return reinterpret_cast<std::uint8_t*>(&m_records.Fare()->Products.Products.items[0]);
    }
    // The entry starts zeroed, so an agent is authorised at no station until a test sets its
    // station bits.
    static AgentEntry Agent(std::uint16_t number, std::uint8_t type, std::uint16_t pin) {
        AgentEntry e{};
        e.AgentId = number;
        e.AgentType = type;
        e.Password = pin;
        return e;
    }
    // Writes the ticket's side of the comparison: the same three values that Agent puts in a list
    // entry.
    void Holder(std::uint16_t number, std::uint8_t type, std::uint16_t pin) {
        Card(F_AgentNumber) = number;
        Card(F_AgentType) = type;
        Card(F_PINCode) = pin;
    }
};

TEST_F(TpPaperTicketTest, StatusesByEquipment) {
    // Trying the whole byte range pins both rules: equipment 8 refuses just 3 and 5, while
    // equipment 6 accepts 1 and everything from 6 up.
    for (std::uint32_t status = 0; status < 256; ++status) {
        const bool vendingPasses = status != 3 && status != 5;
        EXPECT_EQ(Status(8, status), vendingPasses ? COMMAND_OK : PROCESS_NOK) << status;
        if (!vendingPasses) {
            EXPECT_EQ(+Ctx().RefuseCode, 119);
        }
        const bool gatePasses = status == 1 || status >= 6;
        EXPECT_EQ(Status(6, status), gatePasses ? COMMAND_OK : PROCESS_NOK) << status;
    }
    // Equipment 3 refuses even status 1, which the other two accept, and does so with code 40
    // instead of 119.
    EXPECT_EQ(Status(3, 1), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 40);
}

TEST_F(TpPaperTicketTest, RejectCodes) {
    Ctx().EquipmentType = 8;
    EXPECT_EQ(RejectCode(0), PROCESS_NOK) << "the ticket vending machine always refuses";
    EXPECT_EQ(+Ctx().RefuseCode, 40);
    Ctx().EquipmentType = 6;
    EXPECT_EQ(RejectCode(0), COMMAND_OK);
    // These two reject codes are passed on unchanged as the refusal code.
    for (const std::uint32_t refused : {35u, 161u}) {
        EXPECT_EQ(RejectCode(refused), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, refused);
    }
    Ctx().EntryGate = 0;
    EXPECT_EQ(RejectCode(170), PROCESS_NOK);
    EXPECT_EQ(RejectCode(162), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 162);
    // At an entry the codes 170 and 162, refused just above, are let through. 170 stays on the
    // ticket, while 12 and 162 are reset to 0.
    Ctx().EntryGate = 1;
    EXPECT_EQ(RejectCode(170), COMMAND_OK);
    EXPECT_EQ(Card(F_RejectCode), 170);
    EXPECT_EQ(RejectCode(12), COMMAND_OK);
    EXPECT_EQ(Card(F_RejectCode), 0);
    // 162 at an entry: the occurrence count is cleared when it and the divisor pass 7.
    for (const auto& [divisor, occurrences] : {std::pair{3, 0}, std::pair{2, 5}}) {
        // Byte 56 of the product record holds the divisor.
        Definition()[56] = static_cast<std::uint8_t>(divisor);
        Card(F_OccurenceControl) = 5;
        EXPECT_EQ(RejectCode(162), COMMAND_OK);
        EXPECT_EQ(Card(F_RejectCode), 0);
        EXPECT_EQ(Card(F_OccurenceControl), occurrences) << "divisor " << divisor;
    }
}

TEST_F(TpPaperTicketTest, EntryExitAndTheBlackList) {
    Card(F_EntryExit) = 0x21;
    EXPECT_TRUE(HlTkt_IsEntered());
    EXPECT_FALSE(HlTkt_IsExited());
    EXPECT_FALSE(HlTkt_FindInBlackList()) << "no list";
    BlackListBuilder list;
    // Serial bytes 0-6: low = 0x44332211, high = 0x776655.
    list.Ticket(0x776655, 0x44332211, 21).TicketRange(0x10, 0x100, 0x30, 0x200, 22);
    Ctx().CscBlackList = &list.List();
    // The serial number field gives bytes 0 to 2 and the other field bytes 3 to 6, low byte first:
    // 11 22 33, then 44 55 66 77. The search regroups them into a low part of four bytes and a
    // high part of three.
    Card(F_ManufacturerSerialNumber) = 0x332211;
    Card(F_ManufacturerCode_HI) = 0x77665544;
    EXPECT_TRUE(HlTkt_FindInBlackList());
    EXPECT_EQ(+Ctx().ListCode, 21);
    Card(F_ManufacturerSerialNumber) = 0x000150;
    Card(F_ManufacturerCode_HI) = 0x2000;  // high 0x20, low 0x150: inside each bound
    EXPECT_TRUE(HlTkt_FindInBlackList());
    EXPECT_EQ(+Ctx().ListCode, 22);
    Card(F_ManufacturerSerialNumber) =
        0x000050;  // low 0x50 below its bound, though (0x20, 0x50) lies between the pairs
    EXPECT_FALSE(HlTkt_FindInBlackList());
    // A search without a hit resets the list code, so the 22 of the previous hit does not linger.
    EXPECT_EQ(+Ctx().ListCode, 0);
}

TEST_F(TpPaperTicketTest, TheWhiteListOrdersAgentsOfType1AfterType0) {
    EXPECT_FALSE(HlTkt_IsAgentInWhiteList()) << "no list";
    // The list must be in search order: type 1 agents after the others, then by number, then by
    // PIN. That is why 5 and 6 follow 65000, and why the two entries for 65000 stand with 7 before
    // 9.
    std::vector<AgentEntry> agents = {Agent(3, 0, 1), Agent(65000, 0, 7), Agent(65000, 0, 9), Agent(5, 1, 2),
                                      Agent(6, 1, 1)};
    agents[3].StationBits[0] = 0x8000;  // station 0
    // Station bits run from the top of each 16-bit word: station 17 is word 17 / 16 = 1, and
    // position 1 from the top is 0x4000.
    agents[3].StationBits[1] = 0x4000;  // station 17
    AgentList list{};
    list.Field1 = static_cast<std::uint32_t>(agents.size());
    list.Agents = {static_cast<std::uint32_t>(agents.size()), agents.data()};
    Ctx().AgentList = &list;
    for (const AgentEntry& a : agents) {
        Holder(a.AgentId, a.AgentType, a.Password);
        EXPECT_TRUE(HlTkt_IsAgentInWhiteList()) << a.AgentId << "/" << int{a.AgentType};
    }
    Holder(5, 0, 2);
    EXPECT_FALSE(HlTkt_IsAgentInWhiteList()) << "type 0 number 5 is another agent";
    // The search just before found nobody, so the station check has no agent to authorise.
    EXPECT_FALSE(HlTkt_AgentAuthorizedHere());
    // PIN 8 falls between the two entries for 65000, so a search on the number alone would wrongly
    // succeed.
    Holder(65000, 0, 8);
    EXPECT_FALSE(HlTkt_IsAgentInWhiteList()) << "the PIN decides";
    Holder(5, 1, 2);
    ASSERT_TRUE(HlTkt_IsAgentInWhiteList());
    // The answer points at the entry in the list itself, not at a copy, so the list must outlive
    // its use.
    EXPECT_EQ(HlTkt_FoundAgent(), &agents[3]);
    // 0 and 17 are the stations set above; 1 and 16 are their neighbours in the same words. 256
    // and 65535 are refused as well.
    for (const auto& [station, allowed] :
         {std::pair{0, true}, std::pair{1, false}, std::pair{17, true}, std::pair{16, false}, std::pair{255, false},
          std::pair{256, false}, std::pair{65535, false}}) {
        Ctx().StationCode2 = static_cast<std::uint16_t>(station);
        EXPECT_EQ(HlTkt_AgentAuthorizedHere(), allowed) << station;
    }
    // The record's leading value is no count: the central system's lists leave it 0.
    for (const std::uint32_t leading : {0u, 1u, 1000u}) {
        list.Field1 = leading;
        EXPECT_TRUE(HlTkt_IsAgentInWhiteList()) << leading;
    }
    Holder(9999, 1, 9);
    EXPECT_FALSE(HlTkt_IsAgentInWhiteList());
}

TEST_F(TpPaperTicketTest, SignedDataOfBothKinds) {
    // Just the low three bytes of this field are signed, so the 0x11 must not appear in the
    // result.
    Card(F_ManufacturerSerialNumber) = 0x11223344;
    Card(F_ManufacturerCode_HI) = 0x55667788;
    Card(F_FareProductType) = 0x0136;
    Card(F_CSCIssueDate) = 0x1234;
    Card(F_FirstPossibleUtilizationDate) = 0x2345;
    Card(F_UtilizationTime) = 0x3456;
    Card(F_Entry) = 7;
    Card(F_Exit) = 9;
    Card(F_LastPossibleUtilizationDate) = 0x4567;
    Card(F_Duration) = 0x0102;
    Card(F_CurrentUsedNumberOfJourneys) = 3;
    // The price is signed as a single byte: 0x1FF leaves 0xFF.
    Card(F_FareFixedPrice) = 0x1FF;
    std::uint8_t buffer[30];
    // The filler tells bytes the function wrote from bytes it left alone. The zeros expected after
    // the 23 signed bytes show that it clears the rest of the 30-byte buffer.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    std::uint16_t length = 0;
    HlTkt_PassengerMacData(buffer, &length);
    // Values go in low byte first, with no padding between them. The order is part of what is
    // signed, so moving a field changes the data as surely as changing its value.
    const std::vector<std::uint8_t> passenger = {0x44, 0x33, 0x22, 0x88, 0x77, 0x66, 0x55, 0x36, 0x01, 0x34, 0x12, 0x45,
                                                 0x23, 0x56, 0x34, 7,    9,    0x67, 0x45, 0x02, 0x01, 3,    0xFF};
    EXPECT_EQ(length, 23);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 23), passenger);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer + 23, buffer + 30), std::vector<std::uint8_t>(7, 0));
    Card(F_AgentNumber) = 0xA1B2;
    Card(F_PINCode) = 0x0C0D;
    Card(F_AgentType) = 1;
    Card(F_TestEntryExit) = 1;
    HlTkt_AgentMacData(buffer, &length);
    // The agent's data shares the first 13 bytes, then leaves out the utilization time, entry,
    // exit, duration and price. Agent number, PIN and type stand before the journey count, and the
    // test flag ends it at 22 bytes.
    const std::vector<std::uint8_t> agent = {0x44, 0x33, 0x22, 0x88, 0x77, 0x66, 0x55, 0x36, 0x01, 0x34, 0x12,
                                             0x45, 0x23, 0x67, 0x45, 0xB2, 0xA1, 0x0D, 0x0C, 1,    3,    1};
    EXPECT_EQ(length, 22);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 22), agent);
}

// Seeded random agent lists and contactless-card lists, sorted or not, with
// counts past their arrays: sorted lists find every member, none reads out of bounds.
TEST_F(TpPaperTicketTest, SeededRandomAgentAndCardLists) {
    // With a fixed seed, mt19937 gives the same numbers everywhere, and plain modulo keeps them
    // so, whereas the standard distributions may differ between libraries. A round number in a
    // failure message can therefore be replayed.
    std::mt19937 engine(6003);
    auto random = [&engine](std::uint32_t n) { return static_cast<std::uint32_t>(engine() % n); };
    for (int round = 0; round < 300; ++round) {
        // Two rounds in three are sorted; in the third a search may miss a member, so its result
        // is not checked.
        const bool sorted = round % 3 != 2;
        // Up to 29 agents share 8 numbers, 3 types and 4 PINs, which makes duplicates common.
        std::vector<AgentEntry> agents(random(30));
        for (AgentEntry& a : agents) {
            a = Agent(static_cast<std::uint16_t>(random(8)), static_cast<std::uint8_t>(random(3)),
                      static_cast<std::uint16_t>(random(4)));
        }
        // Adding 65536 lifts type 1 above any 16-bit number; types 0 and 2 share the lower range.
        // This key must follow the order the white-list search assumes, or the sorted rounds would
        // fail.
        const auto order = [](const AgentEntry& a) {
            return std::pair{a.AgentId + (a.AgentType == 1 ? 65536u : 0u), static_cast<unsigned>(a.Password)};
        };
        if (sorted) {
            std::sort(agents.begin(), agents.end(),
                      [&](const AgentEntry& a, const AgentEntry& b) { return order(a) < order(b); });
        }
        AgentList list{};
        // In every fifth round the leading value claims 60000 entries, far past the array.
        list.Field1 = round % 5 == 0 ? 60000 : static_cast<std::uint32_t>(agents.size());
        list.Agents = {static_cast<std::uint32_t>(agents.size()), agents.empty() ? nullptr : agents.data()};
        Ctx().AgentList = &list;
        for (const AgentEntry& a : agents) {
            Holder(a.AgentId, a.AgentType, a.Password);
            const bool found = HlTkt_IsAgentInWhiteList();
            if (sorted) {
                ASSERT_TRUE(found) << round;
            }
            // Station numbers up to 299 include some past 255, beyond the last station tried in
            // the white-list test's lower range.
            Ctx().StationCode2 = static_cast<std::uint16_t>(random(300));
            (void)HlTkt_AgentAuthorizedHere();
        }

        BlackListBuilder cards;
        std::vector<std::uint32_t> serials(random(40));
        for (std::uint32_t& s : serials) s = random(100);
        if (sorted) std::sort(serials.begin(), serials.end());
        for (const std::uint32_t s : serials) cards.Card(s, 1);
        // Up to three ranges of ten serials start at 200 and lie 20 apart, clear of the single
        // serials below 100. Their code is 2, so a hit on a range cannot pass for the 1 expected
        // of a single card.
        for (std::uint32_t r = random(4), first = 200; r > 0; --r, first += 20) cards.CardRange(first, first + 9, 2);
        // Both leading fields of the card list get the same overstated count as the agent list in
        // these rounds.
        if (round % 5 == 0) cards.List().Fields[0] = cards.List().Fields[1] = 60000;
        Ctx().CscBlackList = &cards.List();
        for (const std::uint32_t s : serials) {
            const std::int16_t found = HlCsc_FindInBlackList(s);
            if (sorted) {
                ASSERT_EQ(found, 1) << round;
            }
        }
        // The sweep covers the single serials, the ranges, the gaps between them and values past
        // the last range, hits and misses alike. It runs for its reads, so the answers are
        // dropped.
        for (std::uint32_t s = 0; s < 300; ++s) (void)HlCsc_FindInBlackList(s);
    }
}

}  // namespace
}  // namespace tptest
