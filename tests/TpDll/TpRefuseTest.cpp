// The refusal table and the refusal routine: stored codes, passenger
// messages, the record on the card and the abort.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpval/TpErrorTable.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

class TpRefuseTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        Prepare();
        Area().ApplicationSector = 2;
        for (unsigned b = 8; b < 12; ++b) std::memset(Ctx().ReadImage[b], static_cast<int>(b), kTpBlockBytes);
    }
    // Initialised, with the default layout indexed as a media operation has it.
    void Prepare() {
        Ctx().EquipmentType = 0;
        ASSERT_EQ(Run(16), 7);
        TP_ClearEntryOfField();
        TP_IndexObjectList();
    }
    std::u16string Line(int line) {
        std::u16string text;
        for (unsigned i = 0; i < kTpDisplayLineChars; ++i) {
            const char16_t c = Ctx().Display[kTpDisplayLineChars * (line - 1) + i];
            if (c != 0) text += c;
        }
        return text;
    }
    bool Recorded() { return Ctx().CardWriteNeeded == 1 && Ctx().WriteImage[9][0] == 9; }
};

TEST_F(TpRefuseTest, TheTableHoldsItsRows) {
    unsigned rows = 0;
    for (unsigned code = 0; code < kTpErrorTableSize; ++code) rows += TP_ErrorTable(code).Fourth == 3 ? 1 : 0;
    EXPECT_EQ(rows, 86u);
    EXPECT_STREQ(TP_ErrorTable(10).ErrorText, "ERR010-BMF error                ");
    EXPECT_STREQ(TP_ErrorTable(15).ErrorText, "ERR0~Invalid Card Type        ");
    EXPECT_STREQ(TP_ErrorTable(10).DisplayText, "BMF ERROR       ");
    // The row is packed: its text is copied out, not read in place.
    std::u16string passenger(sizeof TP_ErrorTable(47).PassengerText / sizeof(char16_t), u'\0');
    std::memcpy(passenger.data(), TP_ErrorTable(47).PassengerText, sizeof TP_ErrorTable(47).PassengerText);
    EXPECT_EQ(passenger.substr(0, passenger.find(u'\0')), u"本段已付款");
    EXPECT_EQ(TP_ErrorTable(15).Third, 1);
    EXPECT_EQ(TP_ErrorTable(31).Fifth + TP_ErrorTable(31).Sixth, 2);
    EXPECT_EQ(TP_ErrorTable(0).Display, 0);
    EXPECT_EQ(TP_ErrorTable(2).Display, 0);  // a code without a row
    TP_SetErrorEntry(256 + 2, "an error text that is much too long", u"X", "SHORT", 0, 1, 0, 3, 0, 0);
    EXPECT_STREQ(TP_ErrorTable(2).ErrorText, "");
    EXPECT_STREQ(TP_ErrorTable(2).DisplayText, "SHORT");
}

TEST_F(TpRefuseTest, RefusalsByCode) {
    struct Case {
        unsigned code;
        std::uint8_t equipmentType;
        std::uint8_t stored;
        std::u16string line1;
        std::u16string line2;
        bool recorded;
    };
    const std::u16string big123{u'卡', u'片', u'無', u'效', u':', 0xFF31, 0xFF32, 0xFF33};
    const Case cases[] = {
        {0, 8, 0, u"", u"", false},
        {210, 8, 11, u"", u"", false},  // 11 has no row
        {31, 6, 31, u"餘額不足", u"請洽詢問處", true},
        {47, 8, 47, u"本段已付款", u"NO PASS-BACK", false},
        {109, 8, 109, u"本段已付款", u"NO PASS-BACK", true},
        {123, 8, 123, big123, u"INVALID", false},
        {35, 5, 35, u"卡片禁用", u"請洽詢問處", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Prepare();
        for (unsigned b = 8; b < 12; ++b) std::memset(Ctx().ReadImage[b], static_cast<int>(b), kTpBlockBytes);
        Area().ApplicationSector = 2;
        Ctx().EquipmentType = c.equipmentType;
        const std::u16string shown = Line(1);
        TP_Refuse(c.code, kTpContinue);
        EXPECT_EQ(+Ctx().RefuseCode, c.stored);
        if (c.line1.empty()) {
            EXPECT_EQ(Line(1), shown);
            EXPECT_EQ(+Ctx().RefusalShown, 0);
        } else {
            EXPECT_EQ(Line(1), c.line1);
            EXPECT_EQ(Line(2), c.line2);
            EXPECT_EQ(+Ctx().RefusalShown, 1);
            EXPECT_EQ(+Ctx().Signals[0].Duration, 3000);
            EXPECT_EQ(+Ctx().Signal6.Count, 4);
        }
        EXPECT_EQ(Recorded(), c.recorded);
    }
}

TEST_F(TpRefuseTest, NoCardRecordOnEquipmentTypeFive) {
    Ctx().EquipmentId = 5u << 12;
    TP_Refuse(109, kTpContinue);
    EXPECT_FALSE(Recorded());
    EXPECT_EQ(+Ctx().RefusalShown, 1);
}

TEST_F(TpRefuseTest, ASectorOffTheCardCopiesNothing) {
    Area().ApplicationSector = 16;
    TP_Refuse(109, kTpContinue);
    EXPECT_EQ(+Ctx().CardWriteNeeded, 1);
    EXPECT_EQ(+Ctx().WriteImage[9][0], 0);
}

TEST_F(TpRefuseTest, AbortZeroContinuesAndEightyFiveEndsTheCommand) {
    static bool continued = false;
    continued = false;
    Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_Refuse(31, kTpContinue);
                     continued = true;
                     return COMMAND_OK;
                 }},
                 Step{[](TpgContext&) -> std::uint16_t {
                     TP_Refuse(85, kTpAbort);
                     return COMMAND_OK;
                 }}});
    EXPECT_EQ(Run(7), COMMAND_OK);
    EXPECT_TRUE(continued);
    EXPECT_EQ(Run(7), PROCESS_NOK);
    EXPECT_EQ(+Ctx().Result, 1);
    EXPECT_EQ(+Ctx().RefuseCode, 85);
}

}  // namespace
}  // namespace tptest
