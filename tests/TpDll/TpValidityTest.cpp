// The validity tests of a contract and the medium controls.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/TpDll/TpBlackListBuilder.h"
#include "tests/TpDll/TpTableFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpef/TpValidity.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

// Checks the tests that decide whether a contract can be used now, and the controls that turn
// their answers into refusals. A test sets option words, card fields and the clock through the
// fixture, calls a function and then changes one input to show what the answer depends on. Several
// date tests also leave the end they computed in ValidityEnd. Context and card fields keep their
// values from step to step within a test, so the order of the steps matters. The controls' fixture
// derives from this one and adds the masked call with abort.
class TpValidityTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        Ctx().CardType = 1;
        Area().CurrentFareProduct = 311;
    }
    void Grace(std::uint32_t seconds) { m_records.Overall()->MaxTimeDeviation = seconds; }
    // Gives the first product definition as raw bytes, so tests can set values by offset. It is
    // the definition found for product 311, which SetUp makes current.
    std::uint8_t* Definition() {
        return reinterpret_cast<std::uint8_t*>(&m_records.Fare()->Products.Products.items[0]);
    }
    std::int64_t Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return SIM_SecondsSince1970(Broken(y, mo, d, h, mi, s));
    }
};

TEST_F(TpValidityTest, TheFirstDayWithGrace) {
    OptionWord(3, 0x2000);
    Card(F_FirstPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 7));
    Grace(3600);
    At(2024, 3, 6, 23, 0, 0);
    EXPECT_TRUE(TP_ValidityStarted()) << "23:00 plus an hour of grace reaches midnight";
    // One second earlier, the hour of grace reaches only 23:59:59 of 6 March, still short of the
    // first day.
    At(2024, 3, 6, 22, 59, 59);
    EXPECT_FALSE(TP_ValidityStarted());
    OptionWord(3, 0);
    EXPECT_TRUE(TP_ValidityStarted()) << "not tested";
    OptionWord(3, 0x2000);
    // A first day of 0 sets no start, so the validity has begun even with the check switched on.
    Card(F_FirstPossibleUtilizationDate) = 0;
    EXPECT_TRUE(TP_ValidityStarted());
}

TEST_F(TpValidityTest, TheLastDayIsComparedWithItsMidnight) {
    OptionWord(3, 0x4000);
    Card(F_LastPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    // The end is 00:00:00 of 6 March, so 10:00 on that day is already past it. Midnight itself is
    // not, because only a later second counts.
    At(2024, 3, 6, 10, 0, 0);
    EXPECT_TRUE(TP_PastLastValidDay());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 6));
    At(2024, 3, 6, 0, 0, 0);
    EXPECT_FALSE(TP_PastLastValidDay());
    // True does not by itself mean that a date has passed: it is also the answer when the check is
    // off or the card has no last day.
    OptionWord(3, 0);
    EXPECT_TRUE(TP_PastLastValidDay()) << "the validity-period bit is clear";
    OptionWord(3, 0x4000);
    Card(F_LastPossibleUtilizationDate) = 0;
    EXPECT_TRUE(TP_PastLastValidDay()) << "no last day";
    // On a paper ticket the time of day of the ticket counts.
    Card(F_LastPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    Ctx().CstType = 6;
    // The ticket's 12:00 moves the end from midnight to noon, so 10:00 on the last day is still in
    // time.
    Card(F_UtilizationTime) = PackedTime(12, 0);
    At(2024, 3, 6, 10, 0, 0);
    EXPECT_FALSE(TP_PastLastValidDay());
    // Without the paper type the end falls back to midnight, and at 10:00 this counterpart gives
    // the opposite answer to the test above.
    Ctx().CstType = 0;
    EXPECT_FALSE(TP_WithinLastValidDay());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 6));
}

TEST_F(TpValidityTest, TheDurationFromTheFirstDay) {
    OptionWord(3, 0x4000);
    Card(F_Duration) = 3;
    Card(F_FirstPossibleUtilizationDate) = 0;
    // 7 is a marker: it shows that the end is overwritten even when the answer is false for want
    // of a first day.
    Ctx().ValidityEnd = 7;
    EXPECT_FALSE(TP_PastDurationFromFirstDay());
    EXPECT_NE(+Ctx().ValidityEnd, 7) << "written although the first day is 0";
    Card(F_FirstPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 1));
    // 1 March plus 3 days is 4 March 00:00:00. That second is still inside and the next one is
    // past.
    At(2024, 3, 4, 0, 0, 0);
    EXPECT_FALSE(TP_PastDurationFromFirstDay());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 4));
    At(2024, 3, 4, 0, 0, 1);
    EXPECT_TRUE(TP_PastDurationFromFirstDay());
    // The answer is also true before the validity starts, although the end still lies ahead.
    At(2024, 2, 29, 23, 0, 0);
    EXPECT_TRUE(TP_PastDurationFromFirstDay()) << "before the first day";
}

TEST_F(TpValidityTest, TheDurationFromTheFirstUse) {
    OptionWord(3, 0x4000);
    Definition()[62] = 1;  // counted from the first-use time
    Card(F_Duration) = 0;
    Card(F_DateOfFirstTransaction) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    // Counted in steps of 10 minutes: 49 x 10 = 490 minutes, or 08:10. With a duration of 0 the
    // end is that moment itself.
    Card(F_UtilizationTime) = 49;  // 08:10:00
    At(2024, 3, 6, 8, 9, 59);
    EXPECT_FALSE(TP_PastDurationFromFirstUse());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 6, 8, 10, 0));
    At(2024, 3, 6, 8, 10, 1);
    EXPECT_TRUE(TP_PastDurationFromFirstUse());
    // Without a first use the validity runs from the next 10-minute boundary.
    Card(F_DateOfFirstTransaction) = 0;
    // The clock still stands at 08:10:01, so the end becomes 08:20:00.
    EXPECT_FALSE(TP_PastDurationFromFirstUse());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 6, 8, 20, 0));
    // Mode 0 counts whole days from the first-use date, with the extra allowance.
    Definition()[62] = 0;
    // First use on 5 March, one day and these 3600 seconds allow use until 01:00:00 on 6 March.
    // ValidityEnd nevertheless holds 5 March, without the day and the allowance.
    m_records.Overall()->EndBusinessDay = 3600;
    Card(F_Duration) = 1;
    Card(F_DateOfFirstTransaction) = static_cast<std::int32_t>(PackedDate(2024, 3, 5));
    At(2024, 3, 6, 0, 59, 59);
    EXPECT_FALSE(TP_PastDurationFromFirstUse());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 5));
    At(2024, 3, 6, 1, 0, 1);
    EXPECT_TRUE(TP_PastDurationFromFirstUse());
    // A product without a definition in the fare parameters counts in mode 0.
    Definition()[62] = 1;
    // The definition of 311 was just set to mode 1, so an unchanged mode 0 result shows that
    // product 312 does not pick it up.
    Area().CurrentFareProduct = 312;
    EXPECT_TRUE(TP_PastDurationFromFirstUse());
    EXPECT_EQ(+Ctx().ValidityEnd, Time(2024, 3, 5));
}

TEST_F(TpValidityTest, JourneysStationsLinesAndBuses) {
    Ctx().CardType = 5;
    Card(F_CurrentUsedNumberOfJourneys) = 31;
    Card(F_RemainingNumberOfJourneys) = 0;
    EXPECT_FALSE(TP_JourneysUsedUp()) << "31 is never used up";
    Card(F_CurrentUsedNumberOfJourneys) = 30;
    EXPECT_TRUE(TP_JourneysUsedUp());
    Ctx().CardType = 1;
    // For card type 1 the maximum per period is set equal to the journeys used: 30 of 30 counts as
    // used up.
    Card(F_MaximuNumberOfUsesPerPeriod) = 30;
    EXPECT_TRUE(TP_JourneysUsedUp());

    OptionWord(29, 0x20);
    Ctx().StationCode = 12;
    Card(F_Entry) = 12;
    // 255 stands for an exit not yet made. While it is missing a new entry is not allowed; exit 14
    // completes the pair and allows it.
    Card(F_Exit) = 255;
    EXPECT_FALSE(TP_EntryAllowedHere());
    EXPECT_FALSE(TP_EntryAndExitRecorded());
    Card(F_Exit) = 14;
    EXPECT_TRUE(TP_EntryAllowedHere());
    Card(F_StationZone) = 14;
    EXPECT_TRUE(TP_ExitAllowedHere());
    OptionWord(29, 0);
    EXPECT_TRUE(TP_EntryAllowedHere());
    EXPECT_FALSE(TP_ExitAllowedHere()) << "the answer kept when the stations check is off";
    EXPECT_TRUE(TP_JourneyFareAbovePaid());

    // One bit for each group: 0x0004 is bit 2, so group 2 passes and group 1 does not. Group 200
    // lies beyond the field's bits and is answered with false.
    Card(F_AuthorizedLineGroups) = 0x0004;
    Ctx().CurrentLineGroup = 2;
    EXPECT_TRUE(TP_LineGroupAllowed());
    Ctx().CurrentLineGroup = 1;
    EXPECT_FALSE(TP_LineGroupAllowed());
    Ctx().CurrentLineGroup = 200;
    EXPECT_FALSE(TP_LineGroupAllowed());
    // The type is the top digit of the 16-bit vehicle number: 0x3123 gives 3, and 0x08 has bit 3
    // set. 0xB123 gives 11, which must not be cut down to 3 and match.
    Card(F_AuthorizedBusTypes) = 0x08;
    Ctx().VehicleNumber = 0x3123;
    EXPECT_TRUE(TP_BusTypeAllowed());
    Ctx().VehicleNumber = 0xB123;
    EXPECT_FALSE(TP_BusTypeAllowed()) << "types 8-15 are never in the set";
}

TEST_F(TpValidityTest, TimeSlicePercentage) {
    // 7 is a leftover value that the call has to replace: with no time slice chosen, the
    // percentage is 100.
    Area().TimeSlicePercent = 7;
    EXPECT_TRUE(TP_TimeSliceAllows());
    EXPECT_EQ(+Area().TimeSlicePercent, 100);
    Option(45) = 0x82;
    std::uint8_t* slices = Table(BMF_TIME_SLICES, 128 * 16);
    // Option value 0x82 carries the number 2 below its top bit, and the slices used are those of
    // row 2, at byte 128 x 2 = 256.
    std::uint8_t* e = slices + 128 * 2;
    BmfPut16(e + 2, PackedTime(23, 59, 58));
    e[4] = 0xFE;
    e[7] = 50;
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(Time(2024, 3, 6, 9));
    EXPECT_TRUE(TP_TimeSliceAllows());
    EXPECT_EQ(+Area().TimeSlicePercent, 50);
    // Only bit 0 of byte 4 changes, yet the slice stops applying: the answer turns false and the
    // percentage returns from 50 to 100.
    e[4] = 0xFF;
    EXPECT_FALSE(TP_TimeSliceAllows());
    EXPECT_EQ(+Area().TimeSlicePercent, 100);
}

// Inherits the card type, the product and the time helpers, so the controls run on the same
// starting state as the single tests.
class TpControlsTest : public TpValidityTest {
protected:
    // The mask reaches the lambda through a static variable because the lambda captures nothing.
    // The result tells whether the control ran through or was ended by a refusal.
    std::uint16_t Validity(std::uint32_t mask) {
        static std::uint32_t m = 0;
        m = mask;
        return Within([] { (void)CTL_Validity(m, kTpAbort); });
    }
};

TEST_F(TpControlsTest, ValidityMaskAndAbort) {
    // An empty mask selects no check, so the answer is 1 whatever the card holds.
    EXPECT_EQ(CTL_Validity(0, kTpAbort), 1);
    OptionWord(3, 0x4000);
    Card(F_LastPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    At(2024, 3, 7);
    Ctx().RefuseCode = 0;
    // The last day has passed, so the check behind 0x4 fails. Without kTpAbort this shows only in
    // the return value; with it the same failure refuses with 44.
    EXPECT_EQ(CTL_Validity(0x4 | 0x1, 0), 0);
    EXPECT_EQ(+Ctx().RefuseCode, 0) << "no refusal without abort";
    EXPECT_EQ(Validity(0x4), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 44);
    Card(F_MaximuNumberOfUsesPerPeriod) = 5;
    EXPECT_EQ(Validity(0x1 | 0x10 | 0x20), COMMAND_OK);
    // The journey check depends on the card type: 0x10 passed for type 1 just before and refuses
    // with 33 for type 5.
    Ctx().CardType = 5;
    Card(F_CurrentUsedNumberOfJourneys) = 0;
    EXPECT_EQ(Validity(0x10), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 33);
}

TEST_F(TpControlsTest, TheStationsShortCutOnAMissingExit) {
    OptionWord(29, 0x20);
    Card(F_Entry) = 12;
    Card(F_Exit) = 255;
    Card(F_LastPossibleUtilizationDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    At(2024, 3, 7);
    // Check 21 would fail; bit 9 answers 1 before it.
    EXPECT_EQ(CTL_Validity(0x200 | 0x100000, 0), 1);
    // 0x100000 is bit 20 counted from 0, hence check 21 counted from 1. Its failure alone proves
    // that the 1 above came from bit 9 ending the run early.
    EXPECT_EQ(CTL_Validity(0x100000, 0), 0);
    OptionWord(29, 0);
    EXPECT_EQ(CTL_Validity(0x200 | 0x100000, 0), 0) << "bit 9 only with the stations check";
    EXPECT_EQ(Validity(0x8000), COMMAND_OK);
    // Mask 0x1 authorizes group 0 only, so a vehicle of group 3 is refused with 48.
    Card(F_AuthorizedLineGroups) = 0x1;
    Ctx().CurrentLineGroup = 3;
    EXPECT_EQ(Validity(0x8000), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 48);
}

TEST_F(TpControlsTest, TestModeAndTheBusinessDay) {
    for (const int flag : {0, 1}) {
        Card(F_TestFlag) = flag;
        // Mode 2 accepts either flag and passes it on to the output. Modes 0 and 1 must equal the
        // card's flag; the opposite mode is refused with 168.
        Ctx().TestMode = 2;
        EXPECT_EQ(Within([] { CTL_TestMode(); }), COMMAND_OK) << flag;
        EXPECT_EQ(+Ctx().TPCtxOut_TestTicket, flag);
        Ctx().TestMode = static_cast<std::uint8_t>(1 - flag);
        EXPECT_EQ(Within([] { CTL_TestMode(); }), PROCESS_NOK) << flag;
        EXPECT_EQ(+Ctx().RefuseCode, 168);
    }

    std::uint8_t* general = Table(BMF_GENERAL, 169);
    // The business day ends at 04:30 in the general table: a transaction at 03:00 on 6 March
    // belongs to the 5th, one at 04:31 to the 6th.
    BmfPut16(general + 43, PackedTime(4, 30));
    OptionWord(3, 0x80);
    TP_DateTime dt{};
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(Time(2024, 3, 6, 3, 0, 0));
    CTL_BusinessDayOfTransaction(dt);
    EXPECT_EQ(dt.Day, 5);
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(Time(2024, 3, 6, 4, 31, 0));
    CTL_BusinessDayOfTransaction(dt);
    EXPECT_EQ(dt.Day, 6);
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(Time(2024, 3, 6, 4, 30, 59));
    CTL_BusinessDayOfTransaction(dt);
    EXPECT_EQ(dt.Day, 5) << "the end minute itself belongs to the day before";
    OptionWord(3, 0);
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(Time(2024, 3, 6, 3, 0, 0));
    CTL_BusinessDayOfTransaction(dt);
    EXPECT_EQ(dt.Day, 6) << "the option's bit is clear";

    // An Ultralight medium: the packed date and time of its last use.
    OptionWord(3, 0x80);
    Card(F_TransactionDate) = static_cast<std::int32_t>(PackedDate(2024, 3, 6));
    // Here the field holds a packed time of day with the date in its own field, whereas above it
    // held seconds since 1970.
    Card(F_TransactionDateAndTime) = PackedTime(3, 0);
    CTL_BusinessDayOfLastTransaction(dt);
    EXPECT_EQ(dt.Day, 5);
    Ctx().CardType = 5;
    // The last use at 03:00 on 6 March counts for the 5th, so 23:00 on the 5th is the same
    // business day despite the different calendar date.
    At(2024, 3, 5, 23, 0, 0);
    EXPECT_TRUE(TP_SameBusinessDayAsLastUse());
    At(2024, 3, 6, 4, 31, 0);
    EXPECT_FALSE(TP_SameBusinessDayAsLastUse());
    OptionWord(29, 0x4);
    Card(F_CurrentUsedNumberOfJourneys) = 4;
    Card(F_RemainingNumberOfJourneys) = 0;
    // The clock has reached a new business day, so the 4 used journeys are copied to the remaining
    // ones. At 04:00 below the old day still runs and nothing is carried.
    TP_CarryJourneysToRemaining();
    EXPECT_EQ(Card(F_RemainingNumberOfJourneys), 4);
    At(2024, 3, 6, 4, 0, 0);
    Card(F_RemainingNumberOfJourneys) = 0;
    TP_CarryJourneysToRemaining();
    EXPECT_EQ(Card(F_RemainingNumberOfJourneys), 0) << "the same business day";
}

TEST_F(TpControlsTest, BlackListedCardsByListCode) {
    BlackListBuilder list;
    // Single serials 1000, 2000 and 3000 with their list codes, and a range that includes both its
    // ends.
    list.Card(1000, 17).Card(2000, 18).Card(3000, 5).CardRange(5000, 6000, 18);
    Ctx().CscBlackList = &list.List();
    OptionWord(3, 0x800);
    Card(F_ManufacturerSerialNumber) = 1000;
    // The return value is false for listed and unlisted cards alike here. A hit shows in ListCode,
    // and for code 18 also in the reject code, which becomes 170.
    EXPECT_FALSE(CTL_BlackList());
    EXPECT_EQ(+Ctx().ListCode, 17);
    Card(F_ManufacturerSerialNumber) = 2000;
    Card(F_RejectCode) = 0;
    EXPECT_FALSE(CTL_BlackList());
    EXPECT_EQ(Card(F_RejectCode), 170);
    Card(F_ManufacturerSerialNumber) = 6000;
    Card(F_RejectCode) = 0;
    EXPECT_FALSE(CTL_BlackList());
    EXPECT_EQ(Card(F_RejectCode), 170) << "the range's last serial";
    // 4000 lies between the single cards and the range. ListCode must return to 0, or the code of
    // the previous card would stick to this one.
    Card(F_ManufacturerSerialNumber) = 4000;
    EXPECT_FALSE(CTL_BlackList());
    EXPECT_EQ(+Ctx().ListCode, 0);
    OptionWord(3, 0);
    EXPECT_FALSE(CTL_BlackList()) << "the option does not check the black list";
    // With the check switched on again but no list present, the control still answers false.
    Ctx().CscBlackList = nullptr;
    OptionWord(3, 0x800);
    EXPECT_FALSE(CTL_BlackList());
}

}  // namespace
}  // namespace tptest
