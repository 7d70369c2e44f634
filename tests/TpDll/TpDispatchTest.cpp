// The core's entry and dispatcher: commands, initialisation, the abort, resets.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestBlock.h"
#include "tests/TpDll/TpTestTime.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

// Drives the core through its single entry point and checks what the dispatcher does around a
// command: binding the context, packing the dates, choosing the entry, and turning a refusal into
// a result. Most commands here are scripted, with steps that return a chosen code or refuse on
// purpose, so the dispatcher is seen apart from the card logic. Other tests call the core's reset,
// image and counter functions directly, after a command has bound the context and the work area
// they share.
class TpDispatchTest : public CoreFixture {};

std::u16string Line(const TpgContext& context, int line) {
    std::u16string text;
    // Lines are counted from 1 and lie one after another in Display without separators, so the
    // text returned includes the padding spaces.
    for (unsigned i = 0; i < kTpDisplayLineChars; ++i) text += context.Display[kTpDisplayLineChars * (line - 1) + i];
    return text;
}

TEST_F(TpDispatchTest, CommandsOutsideTheTableAreUnknownAndChangeNothing) {
    for (std::uint16_t command : {0, 1, 2, 4, 107, 200}) {
        SCOPED_TRACE(command);
        Ctx().Command = command;
        std::vector<std::uint8_t> before(sizeof(TpgContext));
        TP_Run(&Ctx());  // binds and packs the dates first
        // The snapshot is taken after a first run, because even an unknown command has its dates
        // packed. The second run then has nothing left to alter, and the whole context can be
        // compared byte for byte.
        std::memcpy(before.data(), &Ctx(), sizeof(TpgContext));
        EXPECT_EQ(TP_Run(&Ctx()), COMMAND_NOP);
        EXPECT_EQ(std::memcmp(before.data(), &Ctx(), sizeof(TpgContext)), 0);
    }
}

TEST_F(TpDispatchTest, ReadsSeventeenAndTwentyFiveRunOneEntry) {
    // One entry installed for 17 serves 25 too.
    Scripted(17, {Step{[](TpgContext&) -> std::uint16_t { return 22; }}});
    // Only the steps for 25 are added here; no second entry is installed. The shared entry still
    // picks its steps, and counts its calls, by the command number that was run.
    Script()[25] = {Step{[](TpgContext&) -> std::uint16_t { return 20; }}};
    EXPECT_EQ(Run(25), CSC_READ_BLOC_OK);
    EXPECT_EQ(Run(17), CSC_BLOC_TO_RD_OR_WR);
    EXPECT_EQ(EntryCalls()[25], 1);
    EXPECT_EQ(EntryCalls()[17], 1);
    EXPECT_STREQ(TP_CommandFailureText(25), "Read fails !!!\n");
}

TEST_F(TpDispatchTest, NinetySixAnswersSevenAndChangesNothing) {
    Ctx().Command = 96;
    // The first run does the binding and date packing, as for an unknown command. This is why
    // other tests use 96 merely to prepare the context.
    TP_Run(&Ctx());
    std::vector<std::uint8_t> before(sizeof(TpgContext));
    std::memcpy(before.data(), &Ctx(), sizeof(TpgContext));
    EXPECT_EQ(TP_Run(&Ctx()), COMMAND_OK);
    EXPECT_EQ(std::memcmp(before.data(), &Ctx(), sizeof(TpgContext)), 0);
}

TEST_F(TpDispatchTest, ThreeResetsAndNinetyFiveClearsTheFields) {
    Ctx().CardType = 5;
    Ctx().MetroLine = 3;
    Ctx().StationCode = 17;
    Ctx().RefuseCode = 44;
    Ctx().FieldValue[166] = 9;
    EXPECT_EQ(Run(3), COMMAND_OK);
    EXPECT_EQ(+Ctx().CardType, 1);
    EXPECT_EQ(+Ctx().MetroLine, 0);
    // Command 3 resets selectively: card type returns to 1, and the line and refusal to 0, but the
    // station and the field values survive. Clearing the fields takes command 95.
    EXPECT_EQ(+Ctx().StationCode, 17);
    EXPECT_EQ(+Ctx().RefuseCode, 0);
    EXPECT_EQ(+Ctx().FieldValue[166], 9);
    EXPECT_EQ(Run(95), COMMAND_OK);
    EXPECT_EQ(+Ctx().FieldValue[166], 0);
}

TEST_F(TpDispatchTest, InitialisationByLibraryVersion) {
    struct Case {
        std::uint16_t version;
        std::uint16_t result;
        bool shown;
    };
    for (const Case& c : {Case{0, COMMAND_OK, true}, Case{10, COMMAND_OK, true}, Case{1, TPG_KO, false}}) {
        SCOPED_TRACE(c.version);
        // A fresh context has lost its work area and records, so both must be bound again before
        // the command; without a work area the run would end in TPG_KO for the wrong reason.
        Ctx() = TpgContext{};
        Ctx().MediaWorkArea = &Area();
        m_records.Bind(Ctx());
        Ctx().TpLibraryVersion = c.version;
        Ctx().ReadStep = 4;
        Ctx().CardType = 5;
        EXPECT_EQ(Run(16), c.result);
        // Version 1 is turned away before anything is initialised, so the 4 and 5 set above are
        // still there and the display is empty.
        EXPECT_EQ(+Ctx().ReadStep, c.shown ? 1 : 4);
        EXPECT_EQ(+Ctx().CardType, c.shown ? 1 : 5);
        if (c.shown) {
            EXPECT_EQ(Line(Ctx(), 1), u"5.5.3                    ");
            EXPECT_EQ(Line(Ctx(), 2), u"TT VERSION               ");
            EXPECT_EQ(+Ctx().Signals[0].Mode, 1);
            EXPECT_EQ(+Ctx().Signals[3].Duration, 10);
            EXPECT_EQ(+Ctx().Signals[4].Mode, 0);
            EXPECT_EQ(+Ctx().Signal6.Count, 3);
            // The pointer must lead to this work area's own array.
            EXPECT_EQ(+Area().EntryStates, Area().EntryState);
            EXPECT_EQ(+Area().TimeSlicePercent, 100);
            EXPECT_EQ(+Ctx().SaleFlags[2], 1);
        } else {
            EXPECT_EQ(+Ctx().Display[0], 0);
        }
    }
}

TEST_F(TpDispatchTest, AnAbortInsideACommandEndsItWithResultOne) {
    Scripted(27, {Step{[](TpgContext&) -> std::uint16_t {
                 // Set before the refusal, which copies the current product to
                 // FareProductAtFailure.
                 TP_WorkArea()->CurrentFareProduct = 311;
                 TP_Refuse(44, kTpAbort);
                 ADD_FAILURE() << "the abort returned";
                 return 7;
             }}});
    EXPECT_EQ(Run(27), PROCESS_NOK);
    EXPECT_EQ(+Ctx().Result, 1);
    EXPECT_EQ(+Ctx().RefuseCode, 44);
    EXPECT_EQ(+Area().FareProductAtFailure, 311);
}

TEST_F(TpDispatchTest, AContinuedRefusalAndCodesAboveTheTable) {
    // A continued refusal records its code and returns, so the command goes on and its own 7
    // stands. Code 209 is kept as given, while 210 is replaced by 11.
    Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_Refuse(210, kTpContinue);
                     return 7;
                 }},
                 Step{[](TpgContext&) -> std::uint16_t {
                     TP_Refuse(209, kTpContinue);
                     return 7;
                 }}});
    EXPECT_EQ(Run(7), COMMAND_OK);
    EXPECT_EQ(+Ctx().RefuseCode, 11);
    EXPECT_EQ(Run(7), COMMAND_OK);
    EXPECT_EQ(+Ctx().RefuseCode, 209);
    EXPECT_EQ(+Ctx().Result, 0);
}

TEST_F(TpDispatchTest, AFailingEntryKeepsItsResultAndAnUnservedOneRefuses) {
    // The last member makes the step report failure, yet its 21 reaches the caller unchanged.
    // Command 29 has no entry here and is refused with 137 instead.
    Scripted(40, {Step{[](TpgContext&) -> std::uint16_t { return 21; }, false}});
    EXPECT_EQ(Run(40), 21);
    EXPECT_EQ(Run(29), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 137);
}

TEST_F(TpDispatchTest, NoWorkAreaIsRefusedBeforeAnythingRuns) {
    Ctx().MediaWorkArea = nullptr;
    // Even initialisation needs a work area, and the answer is a plain result code, since there is
    // nowhere to record more.
    EXPECT_EQ(Run(16), TPG_KO);
    EXPECT_EQ(TP_Run(nullptr), TPG_KO);
}

TEST_F(TpDispatchTest, DatesArePackedFromTheTransactionTime) {
    struct Case {
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {{1980, 1, 1, 0, 0, 0}, {2007, 3, 9, 13, 45, 59}, {2019, 12, 31, 23, 59, 58},
                          {2020, 1, 1, 0, 0, 1}, {2024, 2, 29, 12, 0, 30}, {2037, 12, 31, 23, 59, 59}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        std::tm when = Broken(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::time_t seconds = timegm(&when);
        Ctx().TransactionTime = static_cast<std::int32_t>(seconds);
        // Marks in the upper halves show that packing writes only the low 16 bits. For 9 March
        // 2007, 13:45:59, the date becomes 0xABCD3669 and the time 0x12346DBD.
        Ctx().TransactionDate = 0xABCD0000u;
        Ctx().TransactionTimeOfDay = 0x12340000u;
        Run(96);
        std::tm back{};
        gmtime_r(&seconds, &back);
        const std::uint32_t date =
            static_cast<std::uint32_t>(back.tm_mday | ((back.tm_mon + 1) << 5) | ((back.tm_year + 1900 - 1980) << 9));
        const std::uint32_t time =
            static_cast<std::uint32_t>((back.tm_sec / 2) | (back.tm_min << 5) | (back.tm_hour << 11));
        EXPECT_EQ(+Ctx().TransactionDate, 0xABCD0000u | date);
        EXPECT_EQ(+Ctx().TransactionTimeOfDay, 0x12340000u | time);
        EXPECT_EQ(TP_CurrentDate().Year, c.year);
        // The current date keeps the odd second that the packed time drops: 59 here, 58 there.
        EXPECT_EQ(TP_CurrentDate().Second, c.second);
    }
}

TEST_F(TpDispatchTest, TheSavedImageComesBackWhole) {
    Run(96);
    Ctx().FieldValue[3] = 77;
    Area().CurrentFareProduct = 12;
    // The image covers the context and the work area together, and the number passed in is kept as
    // its tag.
    EXPECT_EQ(TP_SaveContextImage(5), 5);
    Ctx().FieldValue[3] = 0;
    Area().CurrentFareProduct = 0;
    ASSERT_TRUE(TP_RestoreContextImage());
    EXPECT_EQ(+Ctx().FieldValue[3], 77);
    EXPECT_EQ(+Area().CurrentFareProduct, 12);
    EXPECT_EQ(TP_SavedImageTag(), 5);
}

TEST_F(TpDispatchTest, TransactionNumbersRunFromOneToNineThousandNineHundredNinetyNine) {
    Run(96);
    Ctx().TransactionCounter = 9998;
    // The return value is not the new number: it is 1 while the counter moves from 9998 to 9999.
    EXPECT_EQ(TP_NextTransactionNumber(), 1);
    EXPECT_EQ(+Ctx().TransactionCounter, 9999);
    TP_NextTransactionNumber();
    // After 9999 the counter goes back to 1, so 0 is skipped.
    EXPECT_EQ(+Ctx().TransactionCounter, 1);
    EXPECT_EQ(TP_EndTransactionState(), 3);
    EXPECT_EQ(+Ctx().Work138[0], 0xFF);
    EXPECT_EQ(+Ctx().Work138[1], 0xFF);
}

TEST_F(TpDispatchTest, TheMediaResetPreparesARead) {
    TestBlock::Tables lists;
    // The list is filed under card type 1, version 0, the one the media reset selects below; it
    // has to match the CardType set there.
    lists[{1, 0}] = ObjectList({{0, Descriptor(0, 0, 8)}, {54, Descriptor(24, 103, 17)}});
    const TestBlock block(lists);
    TP_SetBuiltInTableBlock(block.Data());
    ASSERT_EQ(Run(16), COMMAND_OK);
    Ctx().ReadImage[5][3] = 1;
    // These start with values other than the expected ones, so the checks prove that the reset
    // wrote them: 255 at the start of the area and 0 at index 192.
    Ctx().Work21372[0] = 0;
    Ctx().Work21372[192] = 7;
    Ctx().CardType = 1;
    TP_ResetForMediaOperation();
    EXPECT_EQ(+Ctx().ReadImage[5][3], 0);
    EXPECT_EQ(+Ctx().Work21372[0], 255);
    EXPECT_EQ(+Ctx().Work21372[192], 0);
    EXPECT_EQ(+Area().CurrentFareProduct, 255);
    // The reset has also indexed the list again: fields 0 and 54 lead to entries 0 and 1, and
    // field 1, which is not listed, gives 255.
    EXPECT_EQ(+Area().EntryOfField[0], 0);
    EXPECT_EQ(+Area().EntryOfField[54], 1);
    EXPECT_EQ(+Area().EntryOfField[1], 255);
    EXPECT_EQ(+Area().FatRestoreRetry, 1);
    EXPECT_EQ(+Ctx().ApplicationOperatorCode, 2);
    EXPECT_EQ(+Ctx().Display[0], u' ');
}

}  // namespace
}  // namespace tptest
