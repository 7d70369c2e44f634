/*
 * Checks the coin till by its effects on host variables, alarms and events: fill levels by weight,
 * extraction and insertion, putting into service, and refused dumps. State lives in two places,
 * the till's own variables under m_till and the peripheral's totals under kPeriph, and an
 * extraction changes both. Till() prepares a configured and started till; tests of missing
 * settings call Start themselves. Alarms are held by the peripheral, so they are read from there.
 */
#include "rororoduz/src/coinhopper/CCoinHopper.h"

#include <string>
#include <vector>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

class CoinHopperTest : public BoxFixture {
protected:
    // Variables and thresholds are set before Start because Start already judges the weight: a
    // till starting at 1000 has its full alarm at once. The default id is nonzero, so the till
    // counts as present.
    CCoinHopper& Till(std::int32_t weight = 0, std::int32_t hopperId = 21) {
        m_host.DeclareVariable(m_till, "Serial_Number_Till", hopperId);
        m_host.DeclareVariable(m_till, "NumberOfCoins", 0);
        m_host.DeclareVariable(m_till, "ActualTillWeight", weight);
        CCoinHopper& till = *Periph().Boxes().Till();
        till.SetAlmostFullWeight(800);
        till.SetMaxWeight(1000);
        EXPECT_EQ(till.Start(&m_host, &m_host), INTA_RESULT_OK);
        return till;
    }
    bool Alarm(const char* name) { return Periph().GetAlarmState(name); }

    const std::string m_till = Box("_TillHopper");
};

TEST_F(CoinHopperTest, WeightThresholdsRaiseTheFillAlarms) {
    struct Case {
        std::int32_t weight;
        bool almostFull, full;
    };
    // Both limits are inclusive: 799 raises nothing, 800 the almost-full alarm, and 1000 both.
    for (const Case c : {Case{799, false, false}, Case{800, true, false}, Case{1000, true, true}}) {
        SCOPED_TRACE(c.weight);
        // Each case needs a new peripheral, since a second Start on the same till is refused as
        // already started.
        m_periph.reset();
        Till(c.weight);
        EXPECT_EQ(Alarm("ALARM_COIN_TILL_ALMOST_FULL"), c.almostFull);
        EXPECT_EQ(Alarm("ALARM_COIN_TILL_FULL"), c.full);
        EXPECT_FALSE(Alarm("ALARM_TILL_EXTRACTED"));
    }
}

TEST_F(CoinHopperTest, ThresholdsNeverConfiguredAreNeverReached) {
    m_host.DeclareVariable(m_till, "Serial_Number_Till", 3);
    // Two billion would exceed any sensible limit, so the absent alarms show that an unset
    // threshold is not treated as 0.
    m_host.DeclareVariable(m_till, "ActualTillWeight", 2000000000);
    CCoinHopper& till = *Periph().Boxes().Till();
    till.Start(&m_host, &m_host);
    EXPECT_FALSE(Alarm("ALARM_COIN_TILL_ALMOST_FULL"));
    EXPECT_FALSE(Alarm("ALARM_COIN_TILL_FULL"));
    EXPECT_TRUE(Traced("Start", "Cnf_Till_Max_Weight not configured: the till is never full"));
}

TEST_F(CoinHopperTest, StartWithoutSerialNumberOrWeight) {
    // Nothing is declared on the host: the missing serial number makes the till count as
    // extracted, and the missing weight is taken as 0.
    CCoinHopper& till = *Periph().Boxes().Till();
    EXPECT_EQ(till.Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_TRUE(till.IsExtracted());
    EXPECT_TRUE(Alarm("ALARM_TILL_EXTRACTED"));
    EXPECT_EQ(till.ActualTillWeight(), 0);
    EXPECT_TRUE(Traced("Start", "Weight of the coin box is Unknown so will be set at 0 (Empty box)"));
    EXPECT_EQ(till.Start(&m_host, &m_host), INTA_RESULT_ALREADY_STARTED);
    EXPECT_TRUE(Traced("Start", " CommonHopper Start Error"));
}

TEST_F(CoinHopperTest, AddCoinsGrowsCountAndWeight) {
    CCoinHopper& till = Till();
    EXPECT_EQ(till.AddCoins(10, 7), INTA_RESULT_OK);
    // Ten coins of weight 7 each make 70.
    EXPECT_EQ(till.ActualTillWeight(), 70);
    EXPECT_EQ(m_host.Variable(m_till, "NumberOfCoins"), 10);
    EXPECT_EQ(m_host.Variable(m_till, "ActualTillWeight"), 70);
    EXPECT_TRUE(Traced("CCoinHopper::AddCoins", "Add 10 coins"));
    EXPECT_TRUE(Traced("CHopperBase::SetNbItem", "Item number has changed with delta of 10"));
    // Another 110 * 7 = 770 on top of 70 passes the almost-full limit of 800 but stays under the
    // maximum of 1000.
    till.AddCoins(110, 7);  // 840
    EXPECT_TRUE(Alarm("ALARM_COIN_TILL_ALMOST_FULL"));
    EXPECT_FALSE(Alarm("ALARM_COIN_TILL_FULL"));
}

TEST_F(CoinHopperTest, ExtractionReportsTheContentThenResetsIt) {
    for (int type = 0; type < 5; ++type) {
        // Only type 2 holds coins, so the report should list the single entry {2, 5} and leave out
        // the types with a count of 0.
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_" + std::to_string(type) + "_COINS", type == 2 ? 5 : 0);
    }
    m_host.DeclareVariable(kPeriph, "COIN_TILL_AMOUNT", 150);
    m_host.DeclareVariable(kPeriph, "COIN_ENCASHED", 40);
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 1000);
    m_host.DeclareVariable(kPeriph, "AGENT_REMOVED_AMOUNT", 30);
    m_host.DeclareVariable(kPeriph, "NUMBER_EXTRACTION", 0);
    // Starting at the maximum weight raises both fill alarms, so that the extraction has something
    // to clear.
    CCoinHopper& till = Till(1000, 21);
    ASSERT_TRUE(Alarm("ALARM_COIN_TILL_FULL"));

    EXPECT_EQ(till.Extract(), INTA_RESULT_OK);
    EXPECT_EQ(till.Extract(), INTA_RESULT_OK);  // already out: nothing
    const auto events = AutoEvents(cash::EVT_BOX_EXTRACTED);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].xfsCommand, static_cast<std::uint32_t>(cash::CMD_BOX_MOVEMENT));
    const Movement movement = ReadMovement(events[0]);
    // The event still carries id 21 although the stored serial number ends at 0, so the report has
    // to be built before the reset.
    EXPECT_EQ(movement.report.serialNumber, 21u);
    EXPECT_EQ(movement.report.boxIndex, 2u);  // after the peripheral and the banknote box
    EXPECT_EQ(movement.content, (std::vector<cash::RororoduzBoxContent>{{2, 5}}));

    EXPECT_EQ(m_host.Variable(kPeriph, "TILL_TYPE_2_COINS"), 0);
    EXPECT_EQ(m_host.Variable(kPeriph, "COIN_TILL_AMOUNT"), 0);
    EXPECT_EQ(m_host.Variable(kPeriph, "COIN_ENCASHED"), 0);
    EXPECT_EQ(m_host.Variable(m_till, "ActualTillWeight"), 0);
    EXPECT_EQ(m_host.Variable(m_till, "Serial_Number_Till"), 0);
    // The till's 150 leaves the global amount, 1000 - 150 = 850, and is added to what agents
    // removed, 30 + 150 = 180.
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 850);
    EXPECT_EQ(m_host.Variable(kPeriph, "AGENT_REMOVED_AMOUNT"), 180);
    EXPECT_EQ(m_host.Variable(kPeriph, "NUMBER_EXTRACTION"), 1);
    EXPECT_TRUE(Alarm("ALARM_TILL_EXTRACTED"));
    EXPECT_FALSE(Alarm("ALARM_COIN_TILL_ALMOST_FULL"));
    EXPECT_FALSE(Alarm("ALARM_COIN_TILL_FULL"));
    // No AcceptExtraction came first, so the removal counts as unauthorized.
    EXPECT_TRUE(Alarm("ALARM_TILL_UNAUTHORIZED_EXTRACTION"));
    EXPECT_TRUE(
        Traced("CCoinHopper::Extract", "Coin box extraction has been called but there is not box inserted before"));

    // A new till goes in with its id; the extracted alarm waits for the service.
    m_host.DeclareVariable(kPeriph, "NUMBER_INSERTION", 0);
    EXPECT_EQ(till.Insert(33, -1, -1), INTA_RESULT_OK);
    EXPECT_EQ(till.GetHopperID(), 33);
    EXPECT_TRUE(Alarm("ALARM_TILL_UNAUTHORIZED_INSERTION"));
    EXPECT_TRUE(Alarm("ALARM_TILL_EXTRACTED"));
    EXPECT_EQ(m_host.Variable(kPeriph, "NUMBER_INSERTION"), 1);
    const auto inserted = AutoEvents(cash::EVT_BOX_INSERTED);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(ReadMovement(inserted[0]).report.serialNumber, 33u);
    // The extraction set the coin counts to 0, so the new till is reported without entries.
    EXPECT_TRUE(ReadMovement(inserted[0]).content.empty());
}

TEST_F(CoinHopperTest, PutIntoServiceRefusalsRaiseNoEvent) {
    CCoinHopper& till = Till();
    // A nonzero second or third argument is refused before anything changes: the id stays 21 and
    // no completion is sent.
    EXPECT_EQ(till.PutIntoService(5, 1, 0, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(till.PutIntoService(5, 0, 3, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_TRUE(Events(cash::CMD_PUT_INTO_SERVICE).empty());
    EXPECT_EQ(till.GetHopperID(), 21);

    // Accepting first makes the removal an authorized one, so the alarm checked below stays off.
    till.AcceptExtraction();
    till.Extract();
    // The arguments are acceptable now, but there is no till in place to put into service.
    EXPECT_EQ(till.PutIntoService(5, 0, 0, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Events(cash::CMD_PUT_INTO_SERVICE).empty());
    EXPECT_FALSE(Alarm("ALARM_TILL_UNAUTHORIZED_EXTRACTION"));

    // The till goes in without an id; PutIntoService then supplies 44 and clears the extracted
    // alarm.
    till.Insert(-1, -1, -1);
    EXPECT_EQ(till.PutIntoService(44, 0, 0, 0), INTA_RESULT_OK);
    EXPECT_EQ(till.GetHopperID(), 44);
    EXPECT_FALSE(Alarm("ALARM_TILL_EXTRACTED"));
    const auto events = Events(cash::CMD_PUT_INTO_SERVICE);
    ASSERT_EQ(events.size(), 1u);
    // The success is reported as the command's completion, not as an automatic event.
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].eventType, static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(events[0].component, m_till);
    EXPECT_EQ(events[0].typeCode, CHopperBase::kTypeCode);
}

TEST_F(CoinHopperTest, AllowtoDumpRefusalsAskThePeripheralNothing) {
    CCoinHopper& till = Till();
    EXPECT_EQ(till.AllowtoDump(0, 5), INTA_RESULT_NO_SUCH_KEY);
    Periph().SetAlarm("ALARM_COIN_TILL_FULL");
    // Both refusals apply here, the 0 in the first argument and the full alarm, and the alarm's
    // code wins; the next call meets the alarm alone.
    EXPECT_EQ(till.AllowtoDump(0, 5), INTA_RESULT_PERIPHERAL_FAILURE);  // a later check replaces the code
    EXPECT_EQ(till.AllowtoDump(1, 5), INTA_RESULT_PERIPHERAL_FAILURE);
    // The peripheral traces "Begin" when it is asked, so an empty list shows that the till refused
    // by itself.
    EXPECT_TRUE(Traces("AllowtoDump", kPeriph).empty());
    Periph().ClearAlarm("ALARM_COIN_TILL_FULL");
    till.AllowtoDump(1, 5);
    // With the alarm cleared and a nonzero first argument the request gets through, exactly once.
    EXPECT_EQ(Traces("AllowtoDump", kPeriph), std::vector<std::string>{"Begin"});
}

}  // namespace
