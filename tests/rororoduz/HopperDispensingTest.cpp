/*
 * Tests how coin hoppers, note cassettes and the banknote box keep their counts, alarms and
 * reports in step with what the board says it paid out. The fixtures declare host variables and
 * configuration first and then start a box, because Start takes its contents from them. Payouts
 * run through the peripheral or the box to a fake hopper board with scripted answers. The results
 * are read back from box counters, peripheral alarms, host events and the board's call log.
 */
#include <map>
#include <string>
#include <vector>

#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

class HopperTest : public BoxFixture {
protected:
    // Change hopper `index` in use, holding `count` coins of value `value` (coin list 0, 5, 10).
    CHopperFidiciary& Hopper(int index, std::int32_t count, std::int32_t value = 10) {
        CRororoduzPeriph& periph = Periph();
        // The position in this list is the item type: value 10 is type 2 and value 5 is type 1.
        // The content value decides it, not the TypeOfCoins of 0 declared below.
        periph.GetCurrency()->m_Coins = {0, 5, 10};
        const std::string name = Box("_FidHopper" + std::to_string(index));
        m_host.DeclareVariable(name, "Serial_Number_Hopper_" + std::to_string(index), 40 + index);
        m_host.DeclareVariable(name, "NumberOfCoins", count);
        m_host.DeclareVariable(name, "TypeOfCoins", 0);
        CHopperFidiciary& hopper = *periph.Boxes().Hopper(index);
        hopper.SetContentValue(value);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(hopper.Start(&m_host, &m_host), INTA_RESULT_OK);
        return hopper;
    }
    // Scripts the board's reply to a distribute command. The number of coins paid travels in
    // Data[1], and the other bytes stay zero.
    void Answer(bool answered, std::uint32_t status, std::uint8_t dispensed) {
        STagEvent record{};
        record.Result = status;
        record.Data[1] = dispensed;
        m_factory.HopperDispenser()->SetDistributeAnswer(answered, record);
    }
    std::vector<std::string> Commands() const {
        std::vector<std::string> sent;
        for (const auto& call : m_factory.HopperDispenser()->Script().Calls()) {
            // A match at position 0 means the call starts with this name, so other logged calls
            // are left out.
            if (call.rfind("SendDistributeItem", 0) == 0) sent.push_back(call);
        }
        return sent;
    }
};

TEST_F(HopperTest, DispensingTable) {
    struct Case {
        std::uint32_t counts[2];
        bool answered;
        std::uint32_t status;
        std::uint8_t dispensed;
        bool result;
        std::uint32_t amount;
        std::map<std::uint32_t, std::uint32_t> pieces;
        std::int32_t left0, left1;
        bool outOfService0, jam0, outOfService1;
    };
    // In the third row hopper 0 is asked for 5 coins and stops with status 3 after 2: the amount
    // is 2 * 10 = 20, 18 coins remain and both its alarms are raised, yet the call returns true.
    // In the fourth row the board does not answer: the call returns false, the count stays at 20
    // and hopper 1 goes out of service.
    const Case cases[] = {
        {{0, 0}, true, 0, 0, true, 0, {}, 20, 20, false, false, false},
        {{3, 0}, true, 0, 3, true, 30, {{10, 3}}, 17, 20, false, false, false},
        {{5, 0}, true, 3, 2, true, 20, {{10, 2}}, 18, 20, true, true, false},
        {{0, 4}, false, 0, 0, false, 0, {}, 20, 20, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.counts[0]) + "," + std::to_string(c.counts[1]));
        // Each row starts from a new peripheral. The alarms are cleared separately on the host,
        // which outlives it, so one row's jam cannot leak into the next.
        m_periph.reset();
        for (const char* alarm : {"ALARM_HOPPER_OUTOFSERVICE0", "ALARM_HOPPER_JAM0", "ALARM_HOPPER_OUTOFSERVICE1"}) {
            m_host.SetHostAlarm(kPeriph, alarm, false);
        }
        Hopper(0, 20);
        Hopper(1, 20, 5);
        Answer(c.answered, c.status, c.dispensed);
        // Seeded with a value no row expects, so the rows that pay nothing prove that the amount
        // is written as 0.
        std::uint32_t amount = 99;
        std::map<std::uint32_t, std::uint32_t> pieces;
        EXPECT_EQ(Periph().DistribItemsFromFidHoppers(c.counts, &amount, &pieces), c.result);
        EXPECT_EQ(amount, c.amount);
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(Periph().Boxes().Hopper(0)->GetNbItem(), c.left0);
        EXPECT_EQ(Periph().Boxes().Hopper(1)->GetNbItem(), c.left1);
        EXPECT_EQ(Periph().GetAlarmState("ALARM_HOPPER_OUTOFSERVICE0"), c.outOfService0);
        EXPECT_EQ(Periph().GetAlarmState("ALARM_HOPPER_JAM0"), c.jam0);
        EXPECT_EQ(Periph().GetAlarmState("ALARM_HOPPER_OUTOFSERVICE1"), c.outOfService1);
    }
}

// The command carries the count in one byte, so 300 is sent as 255 and then 45. The amount adds up
// over both commands, 300 * 10 = 3000, and the box keeps 400 - 300 = 100. With no scripted answer
// the fake board reports the requested coins as paid, and the pieces map may be null.
TEST_F(HopperTest, ACountAboveOneByteGoesOutInCommandsOfAtMost255) {
    Hopper(0, 400);
    std::uint32_t amount = 0;
    const std::uint32_t counts[2] = {300, 0};
    EXPECT_TRUE(Periph().DistribItemsFromFidHoppers(counts, &amount, nullptr));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"SendDistributeItem(1, 255)", "SendDistributeItem(1, 45)"}));
    EXPECT_EQ(amount, 3000u);
    EXPECT_EQ(Periph().Boxes().Hopper(0)->GetNbItem(), 100);
}

// The box holds 2 coins but the board reports 9. The payout is capped at the 2 held, giving 2 * 5
// = 10 and a count of 0. The request itself is not capped on this path: the command still asks for
// 9.
TEST_F(HopperTest, ABoardReportingMoreThanTheBoxHeldNeverGoesBelowZero) {
    Hopper(1, 2, 5);
    Answer(true, 0, 9);
    const std::uint32_t counts[2] = {0, 9};
    std::uint32_t amount = 0;
    Periph().DistribItemsFromFidHoppers(counts, &amount, nullptr);
    EXPECT_EQ(Periph().Boxes().Hopper(1)->GetNbItem(), 0);
    EXPECT_EQ(amount, 10u);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"SendDistributeItem(2, 9)"}));
}

TEST_F(HopperTest, DistributeItemPaysThroughTheBoardAsIndexPlusOne) {
    CHopperFidiciary& hopper = Hopper(1, 3, 5);
    // Here the request is cut to the content: 5 are asked, 3 are held, so the command asks for 3.
    // Paying less than requested is returned as a failure even though the coins went out.
    EXPECT_EQ(hopper.DistributeItem(5), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"SendDistributeItem(2, 3)"}));
    EXPECT_EQ(hopper.GetNbItem(), 0);
    const auto reports = AutoEvents(cash::EVT_DISTRIBUTED);
    ASSERT_EQ(reports.size(), 1u);
    // Two 32-bit little-endian numbers: the 5 requested, then the 3 distributed.
    EXPECT_EQ(reports[0].data, (std::vector<std::uint8_t>{5, 0, 0, 0, 3, 0, 0, 0}));

    CHopperFidiciary& full = Hopper(0, 10);
    EXPECT_EQ(full.DistributeItem(4), INTA_RESULT_OK);
    EXPECT_EQ(full.GetNbItem(), 6);
    const auto completions = Events(cash::CMD_DISTRIBUTE_ITEM);
    ASSERT_FALSE(completions.empty());
    EXPECT_EQ(completions[completions.size() - 2].eventType, static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
}

TEST_F(HopperTest, AnUnavailableHopperAndACassetteSendNothing) {
    CHopperFidiciary& hopper = Hopper(0, 10);
    // A jam alarm makes the hopper unavailable, so the request fails before any command reaches
    // the board.
    hopper.RaiseAlarm("ALARM_JAM");
    EXPECT_FALSE(hopper.IsAvailable());
    EXPECT_EQ(hopper.DistributeItem(2), INTA_RESULT_PERIPHERAL_FAILURE);

    // Cassettes share the hopper class, but DistributeItem refuses them and leaves their count
    // alone.
    CHopperFidiciary& cassette = *Periph().Boxes().BNDispenser(0);
    EXPECT_TRUE(cassette.IsCassette());
    cassette.SetContentValue(100);
    cassette.SetNbItem(50, false);
    EXPECT_EQ(cassette.DistributeItem(3), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Commands().empty());
    const auto reports = AutoEvents(cash::EVT_DISTRIBUTED);
    // Refused requests are reported too, one for the jammed hopper and one for the cassette, the
    // latter with 3 requested and 0 distributed.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].data, (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cassette.GetNbItem(), 50);
}

TEST_F(HopperTest, BoxStatesAndTheEmptyThreshold) {
    CHopperFidiciary& hopper = Hopper(0, 0);
    EXPECT_EQ(hopper.EmptyThreshold(), 0);
    // The comparison includes equality: a count of 0 at a threshold of 0 already counts as empty.
    EXPECT_TRUE(hopper.IsAlarmSet("ALARM_EMPTY"));
    EXPECT_EQ(hopper.GetBoxState(), 0x190u);  // in, empty, below the (unset, 0) almost-empty threshold
    EXPECT_TRUE(Traced("Start", "Almost empty threshold not configured: 0 used"));
    hopper.SetNbItem(7, false);
    hopper.UpdateAlarms();
    EXPECT_EQ(hopper.GetBoxState(), 0x08u);
    hopper.Extract();
    EXPECT_EQ(hopper.GetBoxState(), 0x181u);
    EXPECT_TRUE(hopper.IsAlarmSet("ALARM_EXTRACTED"));
    const auto out = AutoEvents(cash::EVT_BOX_EXTRACTED);
    ASSERT_EQ(out.size(), 1u);
    // The extraction report carries what the box held before it was taken out: 7 coins of type 2,
    // the list position of value 10.
    EXPECT_EQ(ReadMovement(out[0]).content, (std::vector<cash::RororoduzBoxContent>{{2, 7}}));
    EXPECT_EQ(ReadMovement(out[0]).report.boxIndex, 3u);
}

TEST_F(HopperTest, ANegativeIniThresholdComparesUnsigned) {
    // Written before the hopper starts so that the threshold is picked up; the suffix 1 is the
    // hopper index.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nHopperEmptyThreshold_1=-1\n");
    CHopperFidiciary& hopper = Hopper(1, 500, 5);
    EXPECT_EQ(hopper.EmptyThreshold(), -1);
    // Compared as unsigned, -1 becomes 4294967295, so even 500 coins lie below the threshold and
    // the hopper counts as empty.
    EXPECT_TRUE(hopper.IsAlarmSet("ALARM_EMPTY"));
}

TEST_F(HopperTest, TheItemTypeIsTheLastIndexOfTheContentValue) {
    CRororoduzPeriph& periph = Periph();
    CHopperFidiciary& hopper = Hopper(0, 5);
    // Value 10 now stands at positions 0 and 2, and the last one wins. A search stopping at the
    // first match would give 0.
    periph.GetCurrency()->m_Coins = {10, 5, 10, 5};
    hopper.Stop();
    // Set up by hand because the Hopper helper would put back the list 0, 5, 10.
    CHopperFidiciary& again = *periph.Boxes().Hopper(1);
    m_host.DeclareVariable(Box("_FidHopper1"), "Serial_Number_Hopper_1", 4);
    again.SetContentValue(10);
    again.Start(&m_host, &m_host);
    EXPECT_EQ(again.GetItemType(), 2);
    EXPECT_EQ(hopper.GetItemType(), 2);
}

TEST_F(HopperTest, PutIntoServiceChecksTheType) {
    CHopperFidiciary& hopper = Hopper(0, 5);
    // Type 7 lies outside the three-entry coin list, so the call is refused before it changes the
    // count or sends an event.
    EXPECT_EQ(hopper.PutIntoService(61, 7, 30, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(hopper.GetNbItem(), 5);
    EXPECT_TRUE(Events(cash::CMD_PUT_INTO_SERVICE).empty());
    EXPECT_EQ(hopper.PutIntoService(61, 1, 30, 0), INTA_RESULT_OK);
    // The count is replaced, not added to: 30 rather than 35.
    EXPECT_EQ(hopper.GetNbItem(), 30);
    EXPECT_EQ(hopper.GetItemType(), 1);
    EXPECT_EQ(Events(cash::CMD_PUT_INTO_SERVICE).size(), 1u);
    // This hopper was never started, so even the valid type 1 is refused.
    CHopperFidiciary& unused = *Periph().Boxes().Hopper(1);
    EXPECT_EQ(unused.PutIntoService(61, 1, 30, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(unused.DistributeItem(1), INTA_RESULT_PERIPHERAL_FAILURE);
}

// Hoppers sit at index + 1, the same numbering as the board commands, and note cassettes at index
// + 6.
TEST_F(HopperTest, TagPositions) {
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.Boxes().Hopper(0)->TagPosition(), 1);
    EXPECT_EQ(periph.Boxes().Hopper(1)->TagPosition(), 2);
    EXPECT_EQ(periph.Boxes().BNDispenser(0)->TagPosition(), 6);
    EXPECT_EQ(periph.Boxes().BNDispenser(1)->TagPosition(), 7);
}

class BankNotesBoxTest : public BoxFixture {
protected:
    CHopperBNA& BankNotes(bool recycler = true) {
        CRororoduzPeriph& periph = Periph();
        // The peripheral already exists at this point, so LoadConfig has to run after the setting
        // is changed for it to take effect.
        m_host.SetConfig(kPeriph, "BNA_Available", recycler ? "1" : "0");
        periph.LoadConfig();
        m_host.DeclareVariable(Box("_BankNotesHopper"), "Serial_Number_BankNotes", 12);
        m_host.DeclareVariable(Box("_BankNotesHopper"), "NumberOfBanknotes", 0);
        CHopperBNA& box = *periph.Boxes().BankNotes();
        box.Start(&m_host, &m_host);
        return box;
    }
};

TEST_F(BankNotesBoxTest, FillAlarmsAndTheBoxState) {
    CHopperBNA& box = BankNotes();
    // Both thresholds are inclusive: 1499 raises nothing, 1500 raises almost full and 2000 raises
    // full. These values apply when no full threshold is configured, which Start traces.
    box.SetNbItem(1499, false);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BNA_TILL_ALMOST_FULL"));
    box.SetNbItem(1500, false);
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BNA_TILL_ALMOST_FULL"));
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BNA_TILL_FULL"));
    box.SetNbItem(2000, false);
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BNA_TILL_FULL"));
    EXPECT_EQ(box.GetBoxState(), 0x70u);
    EXPECT_TRUE(Traced("Start", "CNF_BNA_FULL Unknown"));
}

TEST_F(BankNotesBoxTest, AConfiguredFullThreshold) {
    // Set under the box's own name before BankNotes starts it; 1800 then replaces the default of
    // 2000.
    m_host.SetConfig(Box("_BankNotesHopper"), "Cnf_BNA_Full_ThresHold", "1800");
    CHopperBNA& box = BankNotes();
    EXPECT_EQ(box.FullThreshold(), 1800);
    box.SetNbItem(1800, false);
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BNA_TILL_FULL"));
}

TEST_F(BankNotesBoxTest, CountersPerDenominationAndTheExtraction) {
    for (int i = 0; i < 16; ++i) {
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_" + std::to_string(i) + "_BANKNOTES", i == 0 ? 10 : i == 1 ? 20 : 0);
    }
    m_host.DeclareVariable(kPeriph, "BANKNOTE_TILL_AMOUNT", 250);
    CHopperBNA& box = BankNotes();
    const std::uint32_t counts[7] = {1, 2, 0, 0, 0, 0, 0};
    box.UpdateTillTypeCounters(counts);
    EXPECT_EQ(m_host.Variable(kPeriph, "TILL_TYPE_0_BANKNOTES"), 11);
    EXPECT_EQ(m_host.Variable(kPeriph, "TILL_TYPE_1_BANKNOTES"), 22);
    // The box count is the sum of the till counters, 11 + 22 = 33. Adding the 3 new notes to the
    // declared NumberOfBanknotes of 0 would give 3.
    EXPECT_EQ(box.GetNbItem(), 33);

    // With types 0 and 1 at zero and type 2 at 5, the report must list type 2 alone: empty
    // denominations are left out.
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_0_BANKNOTES", 0);
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_1_BANKNOTES", 0);
    m_host.DeclareVariable(kPeriph, "TILL_TYPE_2_BANKNOTES", 5);
    EXPECT_EQ(box.Extract(), INTA_RESULT_OK);
    const auto out = AutoEvents(cash::EVT_BOX_EXTRACTED);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ReadMovement(out[0]).content, (std::vector<cash::RororoduzBoxContent>{{2, 5}}));
    EXPECT_EQ(ReadMovement(out[0]).report.boxIndex, 1u);
    // Extraction resets the denomination counter and the till amount, so notes already reported
    // are not counted again for the next box.
    EXPECT_EQ(m_host.Variable(kPeriph, "TILL_TYPE_2_BANKNOTES"), 0);
    EXPECT_EQ(m_host.Variable(kPeriph, "BANKNOTE_TILL_AMOUNT"), 0);
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BANKNOTES_EXTRACTED"));
    EXPECT_EQ(box.WriteTag(nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(box.DistributeItem(0), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(box.PutIntoService(3, 0, 0, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    // The same PutIntoService call that fails while the box is out succeeds once it is inserted.
    // This box accepts neither type 1 nor a starting count of 4.
    box.Insert(77, -1, -1);
    EXPECT_EQ(box.PutIntoService(3, 1, 0, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(box.PutIntoService(3, 0, 4, 0), INTA_RESULT_NO_SUCH_KEY);
    EXPECT_EQ(box.PutIntoService(3, 0, 0, 0), INTA_RESULT_OK);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BANKNOTES_EXTRACTED"));
    // One event for four calls: the three refused ones send none.
    EXPECT_EQ(Events(cash::CMD_PUT_INTO_SERVICE).size(), 1u);
}

TEST_F(BankNotesBoxTest, WithoutARecyclerNoAlarmAndNoService) {
    CHopperBNA& box = BankNotes(false);
    // 2500 is above the default full threshold of 2000, so the missing alarm comes from
    // BNA_Available being 0.
    box.SetNbItem(2500, false);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BNA_TILL_FULL"));
    EXPECT_EQ(box.PutIntoService(3, 0, 0, 0), 0x80003005u);
}

}  // namespace
