/*
 * Checks how an amount is split over coin vaults, hoppers and note cassettes. A test fills the
 * boxes with Contents, lets CalcRefund decide whether the amount can be paid, and then reads
 * through Dispatched how many pieces each place gives. The dispatch works from the plan of the
 * latest CalcRefund, so that call has to come first.
 */
#include <cstdint>
#include <random>
#include <string>

#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Adds to the box fixture a way to set all contents at once and to collect the four outputs of a
// dispatch.
class ChangeTest : public BoxFixture {
protected:
    // Coin list 5, 10; vault 0 holds 10s, vault 1 5s; hoppers hold `h0` 10s and `h1` 5s;
    // cassettes hold notes of index 1 (10).
    void Contents(std::int32_t v0, std::int32_t v1, std::int32_t h0, std::int32_t h1, std::int32_t c0 = 0,
                  std::int32_t c1 = 0) {
        CRororoduzPeriph& periph = Periph();
        // An item type is an index into this list: type 1 is the 10 and type 0 the 5.
        periph.GetCurrency()->m_Coins = {5, 10};
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(1)->SetItemType(0);
        periph.Boxes().Vault(0)->SetNbItem(v0, false);
        periph.Boxes().Vault(1)->SetNbItem(v1, false);
        periph.Boxes().Hopper(0)->SetItemType(1);
        periph.Boxes().Hopper(1)->SetItemType(0);
        periph.Boxes().Hopper(0)->SetNbItem(h0, false);
        periph.Boxes().Hopper(1)->SetNbItem(h1, false);
        for (int i = 0; i < 2; ++i) {
            periph.Boxes().BNDispenser(i)->SetItemType(1);
            periph.Boxes().BNDispenser(i)->SetNbItem(i == 0 ? c0 : c1, false);
        }
    }
    // The first coin count covers vault 0 and hopper 0 together, the second vault 1 and hopper 1;
    // notes are counted per cassette.
    struct Dispatch {
        std::uint32_t coins[2] = {};
        std::uint32_t notes[2] = {};
        bool coinsUsed = false;
        bool notesUsed = false;
    };
    Dispatch Dispatched() {
        Dispatch d;
        Periph().DispatchRefund(&d.coins, &d.coinsUsed, &d.notes, &d.notesUsed);
        return d;
    }
};

TEST_F(ChangeTest, CoinsLargestFirst) {
    Contents(3, 10, 0, 0);
    // Three 10s give 30, and three 5s make up the other 15.
    EXPECT_TRUE(Periph().CalcRefund(45));
    const Dispatch d = Dispatched();
    EXPECT_EQ(d.coins[0], 3u);
    EXPECT_EQ(d.coins[1], 3u);
    EXPECT_TRUE(d.coinsUsed);
    EXPECT_FALSE(d.notesUsed);
    // The vaults hold 3 * 10 + 10 * 5 = 80, too little for 200.
    EXPECT_FALSE(Periph().CalcRefund(200));
    EXPECT_TRUE(Periph().CalcCoinRefund(45));
}

TEST_F(ChangeTest, AmountZeroNeedsAUsableSource) {
    Contents(3, 3, 0, 0);
    EXPECT_TRUE(Periph().CalcRefund(0));
    m_factory.ESM2500()->SetDisconnected(true);
    m_factory.BNA_F56()->SetConnected(false);
    // The vaults still hold coins, but with both devices cut off even paying nothing is refused.
    EXPECT_FALSE(Periph().CalcRefund(0));
}

TEST_F(ChangeTest, ARepeatedCoinValueIsOneDenomination) {
    Contents(2, 4, 0, 0);
    Periph().GetCurrency()->m_Coins = {5, 10, 10};
    // Two 10s and two 5s. Counting the 10 twice would make the two coins look like four and plan
    // three 10s.
    EXPECT_TRUE(Periph().CalcRefund(30));
    ASSERT_EQ(Periph().RefundPlan().size(), 2u);
    EXPECT_EQ(Periph().RefundPlan().front().Value, 10);
    EXPECT_EQ(Periph().RefundPlan().back().Value, 5);
}

TEST_F(ChangeTest, TwoCassettesOfOneNoteAndALinkFailure) {
    for (CHopperFidiciary* cassette : Periph().Boxes().BNDispensers()) cassette->SetContentValue(10);
    Contents(0, 0, 0, 0, 2, 5);
    // Four notes are needed: two empty the first cassette and two of the five in the second
    // follow.
    EXPECT_TRUE(Periph().CalcRefund(40));
    const Dispatch d = Dispatched();
    EXPECT_EQ(d.notes[0], 2u);  // the first cassette is emptied first
    EXPECT_EQ(d.notes[1], 2u);
    EXPECT_TRUE(d.notesUsed);
    m_factory.BNA_F56()->SetConnected(false);
    // There are no coins to fall back on, so losing the note device makes the same amount
    // unpayable.
    EXPECT_FALSE(Periph().CalcRefund(40));
}

TEST_F(ChangeTest, EmptyBoxesAreNotAvailableSources) {
    Contents(0, 0, 0, 0);
    EXPECT_FALSE(Periph().CalcRefund(10));
    // Here the devices are connected but hold nothing, which also refuses an amount of zero.
    EXPECT_FALSE(Periph().CalcRefund(0));
    EXPECT_TRUE(Periph().RefundPlan().empty());
}

TEST_F(ChangeTest, ABoxLeftOutOfThePlanIsNeverPaidFrom) {
    Contents(4, 6, 7, 0);
    Periph().Boxes().Hopper(0)->SetContentValue(10);
    // The alarm takes the hopper out of the plan although it holds seven 10s; the four in vault 0
    // cover the 20.
    Periph().Boxes().Hopper(0)->RaiseAlarm("ALARM_OUTOFSERVICE");
    EXPECT_TRUE(Periph().CalcRefund(20));
    const Dispatch d = Dispatched();
    EXPECT_EQ(d.coins[0], 2u);  // not 2 plus the hopper's 7
    EXPECT_EQ(d.coins[1], 0u);
}

TEST_F(ChangeTest, RandomContentsPayExactlyAndNoBoxGivesMoreThanItHolds) {
    // The fixed seed repeats the same rounds on each run with the same standard library.
    std::mt19937 random(31);
    for (int round = 0; round < 200; ++round) {
        std::uniform_int_distribution<int> count(0, 6);
        const int v0 = count(random), v1 = count(random), h0 = count(random), h1 = count(random);
        const int c0 = count(random), c1 = count(random);
        Contents(v0, v1, h0, h1, c0, c1);
        for (CHopperFidiciary* cassette : Periph().Boxes().BNDispensers()) cassette->SetContentValue(10);
        // Multiples of 5 from 0 to 200, so the coin values can always express the amount, though
        // the contents may not suffice.
        const std::uint32_t amount = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(0, 40)(random)) * 5;
        SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(amount));
        // A refused amount leaves no dispatch to check.
        if (!Periph().CalcRefund(amount)) continue;
        const Dispatch d = Dispatched();
        EXPECT_EQ(d.coins[0] * 10 + d.coins[1] * 5 + (d.notes[0] + d.notes[1]) * 10, amount);
        // A coin count may draw on a vault and its hopper, so the bound is what the two hold
        // together.
        EXPECT_LE(d.coins[0], static_cast<std::uint32_t>(v0 + h0));
        EXPECT_LE(d.coins[1], static_cast<std::uint32_t>(v1 + h1));
        EXPECT_LE(d.notes[0], static_cast<std::uint32_t>(c0));
        EXPECT_LE(d.notes[1], static_cast<std::uint32_t>(c1));
    }
}

}  // namespace
