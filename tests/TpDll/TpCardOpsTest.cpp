// Further operations of the card layer on a contract.
#include <gtest/gtest.h>

#include "tests/TpDll/TpTableFixture.h"
#include "TpDll/tpef/TpCardOps.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tptables/BmfLookups.h"

namespace tptest {
namespace {

// Calls the contract operations directly, without going through a command, on card fields, option
// words and a clock that the test sets. Fields and clock keep their values from one check to the
// next within a test, so the checks depend on their order. Results are read from the return value,
// the card fields or the context outputs.
class TpCardOpsTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        Ctx().CardType = 1;
    }
    std::int32_t Seconds(int y, int mo, int d, int h = 0) {
        return static_cast<std::int32_t>(SIM_SecondsSince1970(Broken(y, mo, d, h)));
    }
};

TEST_F(TpCardOpsTest, DaysLeftOfAContract) {
    Card(F_Duration) = 10;
    EXPECT_EQ(TP_DaysLeft(0), 10) << "a zero date";
    At(2024, 3, 6, 12);
    Card(F_TransactionDateAndTime) = Seconds(2024, 3, 6, 8);
    EXPECT_EQ(TP_DaysLeft(PackedDate(2024, 3, 1)), 4) << "ends 11 March 00:00, 4.5 days away";
    Card(F_TransactionDateAndTime) = Seconds(2024, 3, 5, 8);
    EXPECT_EQ(TP_DaysLeft(PackedDate(2024, 3, 1)), 5) << "one more when the last use was not today";
    // 20 February plus 10 days is 1 March in a leap year, already past on 6 March. The result
    // stays 0 although the last use was not today, so the extra day is not added to an ended
    // contract.
    EXPECT_EQ(TP_DaysLeft(PackedDate(2024, 2, 20)), 0) << "the end is past";
}

TEST_F(TpCardOpsTest, JourneysResetOnANewDayOrMonth) {
    Card(F_TransactionDateAndTime) = Seconds(2024, 3, 5, 8);
    Card(F_CurrentUsedNumberOfJourneys) = 4;
    At(2024, 3, 6, 12);
    EXPECT_FALSE(TP_ResetJourneysOnNewPeriod()) << "no option bit";
    // Bit 0x8 resets on a new month and bit 0x4 on a new day. From 5 to 6 March only the day
    // changes, so the first leaves the count alone and the second clears it.
    OptionWord(29, 0x8);
    EXPECT_FALSE(TP_ResetJourneysOnNewPeriod()) << "the same month";
    OptionWord(29, 0x4);
    EXPECT_TRUE(TP_ResetJourneysOnNewPeriod());
    EXPECT_EQ(Card(F_CurrentUsedNumberOfJourneys), 0);
    Card(F_CurrentUsedNumberOfJourneys) = 4;
    At(2024, 3, 5, 20);
    EXPECT_FALSE(TP_ResetJourneysOnNewPeriod()) << "the same day";
    OptionWord(29, 0x8);
    At(2024, 4, 1, 12);
    EXPECT_TRUE(TP_ResetJourneysOnNewPeriod());
}

TEST_F(TpCardOpsTest, SocialCodeProductAndJourneyPoints) {
    Card(F_SocialSecurityCodeLO) = 0;
    Card(F_SocialSecurityCodeHI) = 0;
    TP_SaveSocialCode();
    EXPECT_FALSE(TP_SameSocialCode()) << "a zero code never matches";
    Card(F_SocialSecurityCodeLO) = 77;
    TP_SaveSocialCode();
    EXPECT_TRUE(TP_SameSocialCode());
    EXPECT_EQ(+Ctx().TPCtxOut_SocialCodeLo, 77u);
    Card(F_SocialSecurityCodeHI) = 1;
    // The low half still matches, so a difference in the high half alone is enough to fail the
    // comparison.
    EXPECT_FALSE(TP_SameSocialCode());
    TP_ClearSocialCode();
    EXPECT_EQ(+Ctx().TPCtxOut_SocialCodeLo, 0u);

    EXPECT_FALSE(TP_MakeCurrentProduct(255));
    EXPECT_EQ(+Area().CurrentFareProduct, 255);
    EXPECT_EQ(+Ctx().TPCtxOut_FareProductType, 255);

    // The two dates mark "nothing recorded" differently: -1 for the last transaction, 0 for the
    // first.
    Card(F_TransactionDateAndTime) = -1;
    EXPECT_FALSE(TP_LastTransactionRecorded());
    Card(F_DateOfFirstTransaction) = 0;
    EXPECT_FALSE(TP_FirstUseRecorded());
    // Station and counter are cut to their low byte, 0x102 to 2 and 0x1FF to 0xFF, while the
    // vehicle number is kept whole.
    Ctx().StationCode = 0x102;
    Ctx().TransactionTime = 123456;
    Ctx().VehicleNumber = 0x3456;
    Ctx().TransactionCounter = 0x1FF;
    TP_WriteJourneyPoint();
    EXPECT_EQ(Card(F_StationZone), 2);
    EXPECT_EQ(Card(F_TransactionDateAndTime), 123456);
    EXPECT_EQ(Card(F_LogicalBusNumber), 0x3456);
    EXPECT_EQ(Card(F_CurrentUsedNumberOfJourneys), 0xFF);
    EXPECT_TRUE(TP_LastTransactionRecorded());
    TP_BindBmfTables(Ctx().Bmf, true);  // the tables built from the default records
    EXPECT_EQ(TP_StopDistance(1, 1, 3), 2) << "the default line of stops 1, 2, 3";
    EXPECT_EQ(TP_StopDistance(1, 3, 9), 255);
}

}  // namespace
}  // namespace tptest
