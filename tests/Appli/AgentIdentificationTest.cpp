/*
 * Checks how an agent's card is turned into a profile, and how the equipment identifier and the
 * reason of a mode are worked out. Each agent test writes an ini file under a temporary root and
 * then asks AgentIdentification, which reads the settings at the time of the call. The agent data
 * come from the card or from an override entry, the access level from a fake white list or from
 * that override, and the level must then match a profile in the ini file. The traces are collected
 * so that tests can check what is logged and that secret values are not.
 */
#include "Appli/src/application/AgentIdentification.h"

#include <gtest/gtest.h>

#include <string>

#include "Appli/src/application/ApplicationSettings.h"
#include "Appli/src/application/EquipmentIdentification.h"
#include "Appli/src/sales/FareTicketSlot.h"
#include "Data/AgentAuthorizationData.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/FakeParameters.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/TestRoot.h"

namespace {

// The agent list: answers with the access level, keeps what it was asked.
class WhiteList : public testsupport::FakeParameters {
public:
    int VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) override {
        ++calls;
        // The copy is taken before the access level is set, so it shows the agent exactly as the
        // caller passed it in.
        asked = agent;
        askedDegraded = degraded;
        agent.SetAccessLevel(accessLevel);
        return answer;
    }
    int answer = 0;
    int accessLevel = 40;
    int calls = 0;
    AgentAuthorizationData asked;
    // Starts as true so that a later false proves the caller passed it.
    bool askedDegraded = true;
};

// An entry holds two values, a description and a header value, and the access levels start at the
// fifth item. Key 9 therefore lists no level, its 4 being the header. The order of the keys is
// deliberate: 7 comes before 8 and both list 41. The x among the levels of 8 does not make the
// entry invalid.
constexpr const char* kSumUp =
    "[Agent_SumUp]\n"
    "9=1,2,Four items only,4\n"
    "7=11,12,Supervisor,13,40,41\n"
    "8=21,22,Operator,23,50,x,41\n";

class AgentIdentificationTest : public ::testing::Test {
protected:
    AgentIdentificationTest() {
        // The serial number 1234 is the key under which the override entry is looked up. The
        // card's agent 77 of type 3 differs from the override's 501 and 6, so a result shows which
        // source was used.
        card.CardSerialNumberLSB = 1234;
        card.CardCodedAgentId = 77;
        card.CardCodedAgentType = 3;
        card.CardCodedPINCode = 4321;
        card.CardIssuingDate = 100;
        card.CardExpiryDate = 200;
        identification.SetParameters(&whiteList);
    }
    void Settings(const std::string& text) { root.WriteFile("Data/Parameters/Application.ini", text); }
    bool TracedContaining(const std::string& text) const {
        for (const auto& [level, line] : trace.lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The order matters: identification is given references to settings and trace, so both must be
    // built before it and destroyed after it.
    testsupport::TestRoot root;
    ApplicationSettings settings;
    saletest::TraceRecorder trace;
    WhiteList whiteList;
    AgentIdentification identification{settings, trace};
    FareCardInformation card;
};

}  // namespace

// UseCardData x UseWhiteListEntries x the override entry x the white list's answer.
TEST_F(AgentIdentificationTest, TheCardTheWhiteListAndTheOverrideDecide) {
    struct Case {
        bool useCard;
        bool useWhiteList;
        const char* override;  // the card's entry, null: none
        int whiteListAnswer;
        int accessLevel;
        int result;
        int agentId, agentType, agentTypeCode, checkValue, profileKey;
        int whiteListCalls;
    };
    // Result 2 goes with a filled profile and 3 with one left at zero. With a white list its level
    // 40 wins over the override's 41, and the check value is the card's PIN code; without it both
    // come from the override. An override is refused unless it has four items that can be read as
    // numbers.
    const Case cases[] = {
        // Card and white list: the override is never read.
        {true, true, "501,6,41,9999", 0, 40, 2, 77, 3, 40, 4321, 7, 1},
        {true, true, nullptr, 1, 40, 3, 0, 0, 0, 0, 0, 1},
        {true, true, nullptr, 0, 99, 3, 0, 0, 0, 0, 0, 1},  // no profile for that level
        // No white list: the override gives the level and the check value.
        {true, false, "501,6,41,9999", 0, 40, 2, 77, 3, 41, 9999, 7, 0},
        {true, false, "501,6,50,9999", 0, 40, 2, 77, 3, 50, 9999, 8, 0},
        {true, false, "501,6,41", 0, 40, 3, 0, 0, 0, 0, 0, 0},  // three items
        {true, false, "501,six,41,9999", 0, 40, 3, 0, 0, 0, 0, 0, 0},
        {true, false, nullptr, 0, 40, 3, 0, 0, 0, 0, 0, 0},
        // No card data: the override gives the agent, the white list still decides.
        {false, true, "501,6,41,9999", 0, 40, 2, 501, 6, 40, 4321, 7, 1},
        {false, true, "501,6,41,9999", 1, 40, 3, 0, 0, 0, 0, 0, 1},
        {false, false, "501,6,41,9999", 0, 40, 2, 501, 6, 41, 9999, 7, 0},
        {false, false, "501,6,4", 0, 40, 3, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.useCard << c.useWhiteList << " " << (c.override ? c.override : "-") << " "
                                        << c.whiteListAnswer << " " << c.accessLevel);
        std::string text = kSumUp;
        if (c.override != nullptr) text += std::string("[Overriden_AgentProfile]\n1234=") + c.override + "\n";
        Settings(text);
        settings.useCardData = c.useCard;
        settings.useWhiteListEntries = c.useWhiteList;
        whiteList.calls = 0;
        // Clears what the previous row left, since the fake is shared and a row that skips the
        // white list would otherwise keep old data.
        whiteList.asked.Reset();
        whiteList.askedDegraded = true;
        whiteList.answer = c.whiteListAnswer;
        whiteList.accessLevel = c.accessLevel;
        trace.lines.clear();
        AgentProfile profile;
        EXPECT_EQ(identification.PrepareAgentIdentification(card, profile), c.result);
        EXPECT_EQ(profile.agentId, c.agentId);
        EXPECT_EQ(profile.agentType, c.agentType);
        EXPECT_EQ(profile.agentTypeCode, c.agentTypeCode);
        EXPECT_EQ(profile.passwordCheckValue, c.checkValue);
        EXPECT_EQ(profile.profileKey, c.profileKey);
        EXPECT_EQ(whiteList.calls, c.whiteListCalls);
        if (c.whiteListCalls == 1) {
            // The agent asked for follows the chosen source, but the PIN and the validity dates
            // are the card's even when the override supplies the agent.
            EXPECT_EQ(whiteList.asked.GetAgentId(), c.useCard ? 77 : 501);
            EXPECT_EQ(whiteList.asked.GetPin(), 4321);
            EXPECT_EQ(whiteList.asked.GetValidityStart(), 100);
            EXPECT_EQ(whiteList.asked.GetValidityEnd(), 200);
            EXPECT_FALSE(whiteList.askedDegraded);
        }
        // The line naming the switches is expected as soon as one of them is off, so with both on
        // it must be absent.
        EXPECT_EQ(TracedContaining("UseCardData["), !(c.useCard && c.useWhiteList));
        // No PIN, coded PIN or check value in any line.
        EXPECT_FALSE(TracedContaining("4321"));
        EXPECT_FALSE(TracedContaining("9999"));
    }
}

TEST_F(AgentIdentificationTest, WithoutTheParametersTheCardIsRefused) {
    Settings(kSumUp);
    identification.SetParameters(nullptr);
    AgentProfile profile;
    EXPECT_EQ(identification.PrepareAgentIdentification(card, profile), agentid::kRefused);
    EXPECT_TRUE(TracedContaining("Parameter pointer INVALID"));
}

TEST_F(AgentIdentificationTest, TheProfilesOfAgentSumUp) {
    std::string text = kSumUp;
    // The description is longer than the profile's buffer: of its 500 characters 391 are kept,
    // followed by the terminating zero at index 391.
    text += "10=1,2," + std::string(500, 'd') + ",3,60\n";
    Settings(text);
    AgentProfile profile;
    profile.agentTypeCode = 41;  // listed by 7 and by 8: the first in the file wins
    ASSERT_TRUE(identification.ReadAgentProperties(profile));
    EXPECT_EQ(profile.profileKey, 7);
    EXPECT_EQ(profile.logonValue, 11);
    EXPECT_EQ(profile.sessionValue, 12);
    EXPECT_EQ(profile.Description(), "Supervisor");
    EXPECT_EQ(profile.textHeader, 13);
    profile.agentTypeCode = 4;  // only in the entry of four items
    EXPECT_FALSE(identification.ReadAgentProperties(profile));
    EXPECT_TRUE(TracedContaining("End ReadAgentProperties() XDR agent type =4 not found"));
    profile.agentTypeCode = 60;
    ASSERT_TRUE(identification.ReadAgentProperties(profile));
    EXPECT_EQ(profile.Description(), std::string(391, 'd'));
    EXPECT_EQ(profile.description[391], u'\0');

    std::list<int> keys;
    identification.GetAgentSumUpList(keys);
    // The list follows the order of the file, not the numbers, and includes key 9 although it
    // lists no level.
    EXPECT_EQ(keys, (std::list<int>{9, 7, 8, 10}));
}

// Agent, type, level and check value are passed in directly here. Level 50 is found in entry 8; 51
// is in none, and the refusal leaves the profile untouched.
TEST_F(AgentIdentificationTest, TheDegradedIdentificationNeedsAProfile) {
    Settings(kSumUp);
    AgentProfile profile;
    EXPECT_EQ(identification.PrepareAgentIdentificationDEG(5, 2, 50, 1111, profile), agentid::kAccepted);
    EXPECT_EQ(profile.agentId, 5);
    EXPECT_EQ(profile.passwordCheckValue, 1111);
    EXPECT_EQ(profile.profileKey, 8);
    AgentProfile refused;
    EXPECT_EQ(identification.PrepareAgentIdentificationDEG(5, 2, 51, 1111, refused), agentid::kRefused);
    EXPECT_EQ(refused.agentId, 0);
    EXPECT_FALSE(TracedContaining("1111"));
}

TEST_F(AgentIdentificationTest, DisplayPeripheralListsAndTheFallbackAgent) {
    Settings(
        "[Display_Peripheral]\nOPERATION=1, 2,x,3\nmaintenance=7\n"
        "[COMP_APPLICATION]\nFallbackAgentId=9\nFallbackAgentType=2\nFallbackAgentTypeCode=41\n");
    // The 99 shows that the list is emptied first, even for a name that is not found. Names match
    // in either case, and an item that is no number is left out.
    std::list<int> list{99};
    identification.GetDisplayPeripheralList("operation", list);
    EXPECT_EQ(list, (std::list<int>{1, 2, 3}));
    identification.GetDisplayPeripheralList("MAINTENANCE", list);
    EXPECT_EQ(list, (std::list<int>{7}));
    identification.GetDisplayPeripheralList("OTHER", list);
    EXPECT_TRUE(list.empty());

    AgentProfile profile;
    EXPECT_FALSE(identification.FallbackAgent(profile));  // no check value: no fallback agent
    Settings(
        "[COMP_APPLICATION]\nFallbackAgentId=9\nFallbackAgentType=2\nFallbackAgentTypeCode=41\n"
        "FallbackAgentPasswordCheck=5\n");
    ASSERT_TRUE(identification.FallbackAgent(profile));
    EXPECT_EQ(profile.agentId, 9);
    EXPECT_EQ(profile.agentType, 2);
    EXPECT_EQ(profile.agentTypeCode, 41);
    EXPECT_EQ(profile.passwordCheckValue, 5);
}

namespace {

// Builds values that can be traced back: a synthetic alarm of 30 becomes component 13 and alarm
// 130, and the rule value is then 13 * 1000 + 130 = 13130.
class RuleAlarms : public testsupport::NullAlarmManager {
public:
    int FindUnitaryAlarm(std::int32_t synthetic, std::int16_t& component, std::int16_t& alarm) override {
        component = 13;
        alarm = static_cast<std::int16_t>(synthetic + 100);
        return 0;
    }
    int GetAlarmRuleValue(std::int16_t component, std::int16_t alarm, std::int32_t& value) override {
        value = component * 1000 + alarm;
        return 0;
    }
};

}  // namespace

TEST(EquipmentIdentificationTest, TheIdentifierAndTheReasonOfTheMode) {
    // The decimal digits are read as hexadecimal, two for each of the first two numbers and four
    // for the last: 12, 3 and 0 give 0x12030000. The widths are minimums, so 255, 15 and 4095 make
    // the nine digits 255154095, of which the first eight remain.
    EXPECT_EQ(EquipmentIdentifier(2, 8, 5), 0x02080005u);
    EXPECT_EQ(EquipmentIdentifier(12, 3, 0), 0x12030000u);
    EXPECT_EQ(EquipmentIdentifier(0, 0, 4095), 0x00004095u);
    EXPECT_EQ(EquipmentIdentifier(255, 15, 4095), 0x25515409u);  // cut to eight characters

    RuleAlarms alarms;
    // Causes 9, 2 and 3 go through the alarm manager, which the values starting with 13 show. The
    // others listed give fixed numbers, with 0 for a cause that has no reason.
    const std::pair<int, int> reasons[] = {{9, 13130}, {2, 13133}, {3, 13134}, {8, 500}, {5, 128},
                                           {7, 128},   {6, 127},   {0, 0},     {4, 0},   {10, 0}};
    for (const auto& [cause, reason] : reasons) EXPECT_EQ(ModeCauseReason(cause, &alarms), reason) << cause;
    // Cause 9 needs the alarm manager, so without one the reason is 0 instead of 13130.
    EXPECT_EQ(ModeCauseReason(9, nullptr), 0);
}
