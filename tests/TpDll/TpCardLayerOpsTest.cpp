// The card layer's further operations on a contactless card: staff-card
// outputs, the shift summary, journey zones, profile and transfer discounts,
// the electronic value and its records, fines and travel time, the journey fare.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpTableFixture.h"
#include "TpDll/tpef/TpCardOps.h"
#include "TpDll/tpef/TpFareOps.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpStaffCard.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tpval/TpCore.h"

namespace tptest {
namespace {

class TpCardLayerOpsTest : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        ASSERT_EQ(SelectLayout(1, 311), COMMAND_OK);
        Area().ProductOptionRecord = m_option.data();
        Area().CurrentFareProduct = 11;
    }
    // The modification kind of a listed field, -1 for one the layout does not list.
    std::int32_t Kind(std::uint8_t field) {
        const std::uint8_t entry = Area().EntryOfField[field];
        return entry == 255 ? -1 : Area().EntryState[entry].ModificationKind;
    }
    // A Profiles Benefaction table of the given 13-byte records.
    void Profiles(const std::vector<std::vector<std::uint8_t>>& records) {
        std::uint8_t* t = Table(BMF_PROFILES, 2 + 13 * records.size());
        BmfPut16(t, static_cast<std::uint16_t>(records.size()));
        for (std::size_t r = 0; r < records.size(); ++r) std::memcpy(t + 2 + 13 * r, records[r].data(), 13);
    }
    // Round-off rules of category E: one rule (mode, step, upper bound).
    void RoundE(char mode, std::uint16_t step) {
        std::uint8_t* t = Table(BMF_ROUND_OFF, 3 * 35);
        std::uint8_t* rule = t + 35;  // the "E" block
        rule[0] = static_cast<std::uint8_t>(mode);
        BmfPut16(rule + 1, step);
        BmfPut32(rule + 3, 0xFFFFFFFFu);
    }
    std::uint8_t* OverallBlock() { return reinterpret_cast<std::uint8_t*>(&m_records.Overall()->Parameters); }
};

// Each kind of staff card copies its agent and its own fields, and answers 23
// (0 in control mode for the driver, inspector and special-mode cards).
TEST_F(TpCardLayerOpsTest, StaffCardOutputs) {
    for (unsigned f = 130; f <= 158; ++f) Card(f) = static_cast<std::int32_t>(f);
    Card(F_FareProductType) = 0x1A5;
    struct Case {
        std::uint16_t (*op)(std::uint8_t);
        std::uint8_t kind;
        bool quietOnControl;
        std::function<bool(const TpgContext&)> copied;
    };
    const Case cases[] = {
        {TP_DriverCardOutputs, TP_STAFF_DRIVER, true,
         [](const TpgContext& c) {
             const TpgContextExtension& e = c.Extension;
             return e.PinCode == 132 && e.DepotCode == 137 && e.LineNumber == 140 && e.LineGroupCode == 141 &&
                    e.TransferGroupCode == 142 && e.NbZone == 143 && e.ZoneOverlap == 144;
         }},
        {TP_InspectorCardOutputs, TP_STAFF_INSPECTOR, true,
         [](const TpgContext& c) { return c.Extension.PinCode == 132 && c.Extension.ChiefId == 138; }},
        {TP_ChiefCardOutputs, TP_STAFF_CHIEF, false,
         [](const TpgContext& c) {
             return c.Extension.ChiefId == 138 && c.Extension.DepotCode == 137 && c.Extension.CompanyCode == 135;
         }},
        {TP_MaintenanceCardOutputs, TP_STAFF_MAINTENANCE, false,
         [](const TpgContext& c) { return c.Extension.PinCode == 132 && c.Extension.CompanyCode == 135; }},
        {TP_CompanyCardOutputs, TP_STAFF_COMPANY, false,
         [](const TpgContext& c) { return c.Extension.CompanyCode == 135 && c.Extension.AutopaySetting == 139; }},
        {TP_BusCardOutputs, TP_STAFF_BUS, false,
         [](const TpgContext& c) {
             const TpgContextExtension& e = c.Extension;
             return e.MngtBusLogicalNumber == 147 && e.BusPlate[0] == 156 && e.BusPlate[1] == 157 &&
                    e.BusPlate[2] == 158;
         }},
        {TP_SpecialModeCardOutputs, TP_STAFF_SPECIAL_MODE, true,
         [](const TpgContext& c) { return c.SpecialModeSetting == 145 && c.Extension.LineGroupCode == 141; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(+c.kind);
        std::memset(&Ctx().Extension, 0, sizeof Ctx().Extension);
        Ctx().SpecialModeSetting = 0;
        Ctx().AgentNumberOut = 0;
        Ctx().CstCardType = 0;
        EXPECT_EQ(c.op(0), 23);
        EXPECT_TRUE(c.copied(Ctx()));
        EXPECT_EQ(+Ctx().AgentNumberOut, 130);
        EXPECT_EQ(+Ctx().AgentTypeOut, 131);
        EXPECT_EQ(+Ctx().TPCtxOut_FareProductType, 0xA5);
        EXPECT_EQ(+Ctx().CstCardType, 1);
        EXPECT_EQ(+Ctx().Extension.StaffCardKind, c.kind);
        EXPECT_EQ(c.op(3), c.quietOnControl ? 0 : 23);
    }
    // A driver's line above 9999 is refused.
    Card(F_LineNumber) = 10000;
    EXPECT_EQ(Within([] { (void)TP_DriverCardOutputs(0); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 48);
    Card(F_LineNumber) = 9999;
    EXPECT_EQ(Within([] { (void)TP_DriverCardOutputs(0); }), COMMAND_OK);
}

TEST_F(TpCardLayerOpsTest, TheShiftSummaryComesFromTheShiftInputs) {
    At(2026, 12, 16, 10);
    TpgContextExtension& e = Ctx().Extension;
    e.ShiftDriverCode = 4711;
    e.ShiftNumber = 3;
    e.ShiftTicketsProcessed = 120;
    e.ShiftDeductionTotal = 5400;
    e.ShiftTransferDiscount = 75;
    Ctx().CardWriteNeeded = 0;
    TP_WriteShiftSummary();
    const struct {
        std::uint8_t field;
        std::int32_t value;
    } expected[] = {{F_SummaryDriverCode, 4711},
                    {F_SummaryDateOfShift, static_cast<std::int32_t>(PackedDate(2026, 12, 16))},
                    {F_SummaryShiftNumber, 3},
                    {F_SummaryNumberOfTicketProcessed, 120},
                    {F_SummaryGrandTotalOfDeductionFareValue, 5400},
                    {F_SummaryAmountOfTransferDiscount, 75}};
    for (const auto& x : expected) EXPECT_EQ(Card(x.field), x.value) << +x.field;
    EXPECT_EQ(+Ctx().CardWriteNeeded, 1);
}

TEST_F(TpCardLayerOpsTest, EntryAndExitFollowTheZoneOverlapChoice) {
    Ctx().StationCode = 0x105;
    Ctx().ZoneInput = 9;
    const struct {
        std::uint8_t choice;
        std::int32_t entry, exit;
    } cases[] = {{0, 5, 5}, {1, 5, 9}, {2, 9, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.choice);
        TP_ResetEntryStates();
        Ctx().Extension.ZoneOverlapChoice = c.choice;
        TP_SetEntryAndExit();
        EXPECT_EQ(Card(F_Entry), c.entry);
        EXPECT_EQ(Card(F_Exit), c.exit);
        EXPECT_EQ(Kind(F_Entry), 1);
        EXPECT_EQ(Kind(F_Exit), 1);
    }
}

// The profile discount: the amount less its percentage, rounded by rule 'E',
// while the accumulated discount stays below the record's limit; the uses
// counted against its byte 7; the month's reset.
TEST_F(TpCardLayerOpsTest, ProfileDiscountByItsRecord) {
    Option(51) = 0x5;  // compare the product and the profile
    // profile, product (u16), area, percentage, limit (u16), uses, action, value (u32)
    Profiles({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 11, 0, 7, 25, 100, 0, 3, 0, 0, 0, 0, 0}});
    RoundE('N', 10);
    Area().Profile = 2;
    Card(F_AreaCode) = 7;
    const std::uint8_t* record = TP_ProfileDiscountRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 2);
    struct Case {
        std::int32_t accumulated;
        std::uint32_t amount, paid;
        std::int32_t after;
    };
    // 25 % of 136 leaves 102, rounded to the nearest 10: 100; at the limit (100) nothing is taken off.
    for (const Case& c : {Case{0, 136, 100, 36}, Case{90, 136, 100, 126}, Case{100, 136, 136, 100}}) {
        SCOPED_TRACE(c.accumulated);
        Card(F_AccumulatedProfileDiscount) = c.accumulated;
        EXPECT_EQ(TP_ProfileDiscountedAmount(c.amount), c.paid);
        EXPECT_EQ(Card(F_AccumulatedProfileDiscount), c.after);
    }
    for (const std::int32_t uses : {0, 2, 3}) {
        SCOPED_TRACE(uses);
        Card(F_AccumulatedProfileDiscount) = uses;
        EXPECT_EQ(TP_CountProfileUse(), uses < 3);
        EXPECT_EQ(Card(F_AccumulatedProfileDiscount), uses < 3 ? uses + 1 : uses);
    }
    // The accumulated value starts again in a new business month.
    At(2026, 12, 16, 10);
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(SIM_SecondsSince1970(Broken(2026, 12, 1, 9)));
    Card(F_AccumulatedProfileDiscount) = 40;
    EXPECT_FALSE(TP_ResetProfileDiscountOnNewMonth());
    EXPECT_EQ(Card(F_AccumulatedProfileDiscount), 40);
    Card(F_TransactionDateAndTime) = static_cast<std::int32_t>(SIM_SecondsSince1970(Broken(2026, 11, 30, 9)));
    EXPECT_TRUE(TP_ResetProfileDiscountOnNewMonth());
    EXPECT_EQ(Card(F_AccumulatedProfileDiscount), 0);
}

TEST_F(TpCardLayerOpsTest, ElectronicValueMinimumAutopayAndTheValueChange) {
    BmfPut16(OverallBlock() + 173, 50);
    BmfPut16(OverallBlock() + 175, 20);
    struct Case {
        std::uint8_t kind;
        std::int32_t value;
        bool refused;
    };
    for (const Case& c : {Case{0, 49, true}, Case{0, 50, false}, Case{1, 20, false}, Case{1, 19, true}}) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        static std::int32_t value = 0;
        value = c.value;
        Ctx().Extension.MinimumValueKind = c.kind;
        EXPECT_EQ(Within([] { TP_CheckMinimumValue(value); }), c.refused ? PROCESS_NOK : COMMAND_OK);
        if (c.refused) {
            EXPECT_EQ(+Ctx().RefuseCode, 31);
        }
    }
    // 16 Dec 2026 is a Wednesday (weekday 3, bit 3).
    At(2026, 12, 16, 10);
    const struct {
        std::int32_t authorization, setting;
        bool day;
    } autopay[] = {{1, 0x08, true}, {1, 0xF7, false}, {0, 0x08, false}};
    for (const auto& a : autopay) {
        Card(F_AutopayAuthorization) = a.authorization;
        Card(F_AutopaySetting) = a.setting;
        EXPECT_EQ(TP_IsAutopayDay(), a.day) << a.authorization << " " << a.setting;
    }
    const struct { std::int32_t amount, value, kind; } changes[] = {{30, 30, 2}, {-12, 12, 3}, {0, 0, 0}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.amount);
        TP_SetValueChange(c.amount);
        EXPECT_EQ(Card(F_MainElectronicValue), c.value);
        EXPECT_EQ(Kind(F_MainElectronicValue), c.kind);
    }
}

// The records a transaction writes, chosen by the formula's action type.
TEST_F(TpCardLayerOpsTest, TheValueAddAndLastUsedRecordsByActionType) {
    Ctx().TransactionTime = 1797408000;
    Ctx().TPCtxOut_ReadElectronicValue = 100;
    Ctx().ServiceProviderId = 3;
    Ctx().EquipmentId = 0x38234;
    Ctx().Extension.TransferGroupCode = 6;
    Card(F_URT_TransferGroupCode) = 0x25;
    struct Case {
        std::uint8_t action;
        std::uint16_t written;
        std::uint8_t first;  // the record's first field, 0 for none
    };
    for (const Case& c :
         {Case{11, 1, F_VAR_TransactionNumberLSB}, Case{12, 1, F_VAR_TransactionNumberLSB},
          Case{3, 1, F_URT_TransactionNumberLSB}, Case{21, 1, F_URT_TransactionNumberLSB}, Case{9, 0, 0}}) {
        SCOPED_TRACE(+c.action);
        TP_ResetEntryStates();
        for (unsigned f = 62; f <= 69; ++f) Card(f) = 0;
        for (unsigned f = 79; f <= 86; ++f) Card(f) = f == 84 ? 0x25 : 0;
        Area().ActionType = c.action;
        EXPECT_EQ(TP_WriteTransactionRecord(9, 72, 30, 5), c.written);
        if (c.first == 0) {
            EXPECT_EQ(Kind(F_VAR_TransactionNumberLSB), 0);
            EXPECT_EQ(Kind(F_URT_TransactionNumberLSB), 0);
            continue;
        }
        const bool valueAdd = c.first == F_VAR_TransactionNumberLSB;
        const std::int32_t expected[8] = {9, 1797408000, 72, 30, valueAdd ? 130 : 70, valueAdd ? 3 : 0x56, 5, 0x38234};
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_EQ(Card(c.first + i), expected[i]) << i;
            EXPECT_EQ(Kind(static_cast<std::uint8_t>(c.first + i)), 1) << i;
        }
    }
}

// Travel time against the overall parameters' limits, with the fine of the
// fines table; the cap on a deduction.
TEST_F(TpCardLayerOpsTest, FinesAndTravelTime) {
    std::uint8_t* fines = Table(BMF_FINES, 10);
    BmfPut16(fines, 40);       // fine 1
    BmfPut16(fines + 2, 60);   // fine 2
    OverallBlock()[185] = 20;  // the stay at the station of entry, minutes
    OverallBlock()[186] = 90;  // the travel, minutes
    Ctx().StationCode = 4;
    At(2026, 12, 16, 10);
    struct Case {
        std::int32_t entryStation;
        std::int64_t minutesAgo;
        std::uint16_t refusal;
        std::int32_t fineCode, fine;
    };
    for (const Case& c : {Case{4, 20, 0, 0, 0}, Case{4, 21, 153, 1, 40}, Case{3, 90, 0, 0, 0}, Case{3, 91, 154, 2, 60},
                          Case{4, 91, 153, 1, 40}}) {
        SCOPED_TRACE(std::to_string(c.entryStation) + " " + std::to_string(c.minutesAgo));
        Card(F_StationZone) = c.entryStation;
        Card(F_FineCode) = 0;
        Ctx().FineAmount = 0;
        static std::int64_t ago = 0;
        ago = c.minutesAgo;
        EXPECT_EQ(Within([] {
                      TpgContext& ctx = *TP_Context();
                      ctx.FieldValue[F_TransactionDateAndTime] =
                          static_cast<std::int32_t>(ctx.TransactionTime - 60 * ago);
                      TP_CheckTravelTime();
                  }),
                  c.refusal != 0 ? PROCESS_NOK : COMMAND_OK);
        if (c.refusal != 0) {
            EXPECT_EQ(+Ctx().RefuseCode, c.refusal);
        }
        EXPECT_EQ(Card(F_FineCode), c.fineCode);
        EXPECT_EQ(+Ctx().FineAmount, c.fine);
    }
    // At the station of entry with no fine to pay: too much time in station.
    BmfPut16(fines, 0);
    Card(F_StationZone) = 4;
    EXPECT_EQ(Within([] {
                  TpgContext& ctx = *TP_Context();
                  ctx.FieldValue[F_TransactionDateAndTime] = ctx.TransactionTime - 60 * 30;
                  TP_CheckTravelTime();
              }),
              PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 111);

    Card(F_MaxDeductedValuePerTransaction) = 50;
    EXPECT_EQ(Within([] { TP_CheckDeductedValue(50); }), COMMAND_OK);
    EXPECT_EQ(Within([] { TP_CheckDeductedValue(51); }), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 55);
}

// The transfer discount of the day: a new day starts at 0, the time slice gives
// the percentage, the General Parameters cap the day's total.
TEST_F(TpCardLayerOpsTest, TheTransferDiscountOfTheDay) {
    std::uint8_t* slices = Table(BMF_TIME_SLICES, 16 * 128);
    std::uint8_t* entry = slices + 2 * 128;  // set 2, first entry: all day, every weekday, 20 %
    BmfPut16(entry, PackedTime(0, 0));
    BmfPut16(entry + 2, PackedTime(23, 59, 58));
    entry[4] = 0xFE;
    entry[7] = 20;
    std::uint8_t* general = Table(BMF_GENERAL, 169);
    BmfPut16(general + 167, 50);
    Option(45) = 2;
    At(2026, 12, 16, 10);
    const std::uint32_t today = PackedDate(2026, 12, 16);
    struct Case {
        std::uint32_t date;
        std::int32_t accumulated;
        std::uint32_t fare, discount;
        std::int32_t after;
    };
    for (const Case& c : {Case{PackedDate(2026, 12, 15), 45, 100, 20, 20}, Case{today, 20, 100, 20, 40},
                          Case{today, 40, 100, 10, 50}, Case{today, 50, 100, 0, 50}}) {
        SCOPED_TRACE(c.accumulated);
        Card(F_TransferDiscountDate) = static_cast<std::int32_t>(c.date);
        Card(F_DailyAccumulatedTransferDiscount) = c.accumulated;
        Area().ActionType = 3;
        EXPECT_EQ(TP_TransferDiscount(c.fare), c.discount);
        EXPECT_EQ(Card(F_DailyAccumulatedTransferDiscount), c.after);
        EXPECT_EQ(Card(F_TransferDiscountDate), static_cast<std::int32_t>(today));
        EXPECT_EQ(+Area().ActionType, c.discount != 0 ? 4 : 3);
    }
    // No slice for the product: no discount.
    Option(45) = 3;
    Card(F_DailyAccumulatedTransferDiscount) = 0;
    EXPECT_EQ(TP_TransferDiscount(100), 0u);
}

// The journey fare: the grid's fare less the profile, then the transfer discount.
TEST_F(TpCardLayerOpsTest, TheJourneyFareTakesBothDiscounts) {
    // The fare tables of the records (their line and grid), with tables of the test's own behind them.
    ASSERT_EQ(Run(16), COMMAND_OK);
    m_bmf.assign(Ctx().Bmf, Ctx().Bmf + sizeof Ctx().Bmf);
    m_next = sizeof Ctx().Bmf - 16384;  // the built tables end far before
    Bind();
    Area().ProductOptionRecord = m_option.data();
    Area().CurrentFareProduct = 11;
    BmfPut16(Table(BMF_GENERAL, 169) + 167, 1000);
    Ctx().MetroLine = 1;
    Ctx().StationCode = 3;
    Card(F_StationZone) = 1;
    Option(46) = 0;
    Option(51) = 0x5;
    Profiles({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 11, 0, 0, 50, 0xFF, 0, 0, 0, 0, 0, 0, 0}});
    Area().Profile = 2;
    std::uint8_t* slices = Table(BMF_TIME_SLICES, 16 * 128);
    BmfPut16(slices + 2, PackedTime(23, 59, 58));
    slices[4] = 0xFE;
    slices[7] = 10;
    Option(45) = 0;
    At(2026, 12, 16, 10);
    const std::uint32_t grid = BMF_FareBetweenStops(1, 3, 1, 0);
    ASSERT_GT(grid, 0u);
    const std::int32_t fare = TP_JourneyFare();
    const std::uint32_t afterProfile = grid - grid / 2;
    EXPECT_EQ(+Ctx().Extension.ProfileDiscount, static_cast<std::int32_t>(grid / 2));
    EXPECT_EQ(+Ctx().Extension.TransferDiscount, static_cast<std::int32_t>(afterProfile / 10));
    EXPECT_EQ(fare, static_cast<std::int32_t>(afterProfile - afterProfile / 10));
    EXPECT_EQ(TP_CurrentJourneyFare(), fare);
}

}  // namespace
}  // namespace tptest
