// The field dictionary: selection, indexing, entry states and the dumps.
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestBlock.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"

namespace tptest {
namespace {

// Feeds hand-built object lists to the dictionary and checks how fields are found, marked and
// printed. Indexing turns the list in the work area into a table from field to entry, and the
// lookups, modification marks and dumps then go through that table. Other tests let a fare product
// or a card type choose the list. Calls expected to refuse are made from a scripted command 7, so
// that the abort ends that command and the test can read RefuseCode.
class TpDictionaryTest : public CoreFixture {
protected:
    void Use(const std::vector<std::uint8_t>& list) {
        // The work area keeps a bare pointer to these bytes, so the list is held in the fixture
        // and not in the caller's temporary.
        m_list = list;
        Area().ObjectList = m_list.data();
        // Indexing alone would leave fields of the previous list pointing at old entries.
        TP_ClearEntryOfField();
        TP_IndexObjectList();
    }
    std::vector<std::uint8_t> m_list;
};

TEST_F(TpDictionaryTest, IndexingTheObjectList) {
    // Command 96 binds the context, which the dictionary calls below depend on.
    Run(96);
    Use(ObjectList({}));
    for (unsigned f = 0; f < kTpFieldCount; ++f) EXPECT_EQ(+Area().EntryOfField[f], 255) << f;
    // Field 5 is listed twice, at entries 0 and 2. The later entry wins, so its logical block is 2
    // and marks on field 5 go to entry 2, while entry 0 keeps its reset state.
    Use(ObjectList({{5, Descriptor(0, 0, 8)}, {9, Descriptor(1, 0, 8)}, {5, Descriptor(2, 0, 8)}}));
    EXPECT_EQ(+Area().EntryOfField[5], 2);
    EXPECT_EQ(+Area().EntryOfField[9], 1);
    std::uint8_t block = 0;
    ASSERT_TRUE(TP_FieldLogicalBlock(5, block));
    EXPECT_EQ(block, 2);
    EXPECT_FALSE(TP_FieldLogicalBlock(6, block));
    TP_ResetEntryStates();
    TP_MarkFieldModified(9);
    TP_SetFieldModification(5, 3);
    TP_MarkFieldModified(77);  // absent: ignored
    EXPECT_EQ(+Area().EntryState[1].ModificationKind, 1);
    EXPECT_EQ(+Area().EntryState[2].ModificationKind, 3);
    EXPECT_EQ(+Area().EntryState[0].DisplayFlag, 2);
    TP_SetFieldDisplayed(9);
    EXPECT_EQ(+Area().EntryState[1].DisplayFlag, 1);
}

TEST_F(TpDictionaryTest, ListsThatCannotBeIndexedAreRefused) {
    // Static, so that the step below can name it without a capture.
    static std::vector<std::uint8_t> big;
    // A list is two header bytes, the first holding the count, and ten bytes for each entry.
    big.assign(2 + 10 * 167, 0);
    big[0] = 167;
    Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_WorkArea()->ObjectList = nullptr;
                     TP_IndexObjectList();
                     return COMMAND_OK;
                 }},
                 Step{[](TpgContext&) -> std::uint16_t {
                     TP_WorkArea()->ObjectList = big.data();
                     TP_IndexObjectList();
                     return COMMAND_OK;
                 }}});
    // Each run takes the next step: first the null list, refused with 1, then the list of 167
    // entries, refused with 134.
    EXPECT_EQ(Run(7), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 1);
    EXPECT_EQ(Run(7), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 134);
}

TEST_F(TpDictionaryTest, SelectingFareProducts) {
    ASSERT_EQ(Run(16), COMMAND_OK);  // product 311 has an option record
    ASSERT_TRUE(TP_SelectFareProduct(311));
    EXPECT_EQ(+Area().CurrentFamily, 310);
    EXPECT_EQ(+Area().CurrentFareProduct, 311);
    EXPECT_EQ(+Area().ObjectListVersion, 1);
    EXPECT_NE(+Area().ProductOptionRecord, nullptr);
    // 60 is unknown, 95 too, 312 is known to the built-in index but has no option record.
    for (std::uint16_t product : {60, 95, 312, 600}) {
        EXPECT_FALSE(TP_SelectFareProduct(product)) << product;
        // A failed selection leaves the product chosen before in place.
        EXPECT_EQ(+Area().CurrentFareProduct, 311);
    }
}

TEST_F(TpDictionaryTest, ObjectListsByCardTypeAndVersion) {
    TestBlock::Tables lists;
    lists[{1, 1}] = ObjectList({{1, Descriptor(0, 0, 32)}}, 1);
    lists[{5, 0}] = ObjectList({{2, Descriptor(0, 32, 8)}});
    const TestBlock block(lists);
    TP_SetBuiltInTableBlock(block.Data());
    ASSERT_EQ(Run(16), COMMAND_OK);
    struct Case {
        std::int32_t cardType;
        std::uint16_t product;
        std::uint8_t refusal;
    };
    // Product 311 asks for version 1. Card type 1 has that list; type 5 has only version 0 and is
    // refused with 134; type 2 is refused with 15.
    for (const Case& c : {Case{1, 311, 0}, Case{5, 311, 134}, Case{2, 311, 15}, Case{1, 400, 134}}) {
        SCOPED_TRACE(c.cardType * 1000 + c.product);
        // Static for the step's sake, and assigned separately because a static's initialiser runs
        // only once and would keep the first case.
        static Case current;
        current = c;
        Ctx().CardType = c.cardType;
        Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_SelectObjectList(current.product);
                     return COMMAND_OK;
                 }}});
        Ctx().RefuseCode = 0;
        EXPECT_EQ(Run(7), c.refusal == 0 ? COMMAND_OK : PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, c.refusal);
    }
}

TEST_F(TpDictionaryTest, DumpsAndFormats) {
    Run(96);
    Use(ObjectList({{52, Descriptor(1, 0, 32, 2)}, {53, Descriptor(1, 32, 32, 2)}, {63, Descriptor(2, 0, 32, 5)}}));
    // The allocation fields print their set bits as numbers: bit 0 gives 7 in field 52 and 39,
    // which is 32 more, in field 53. With no bit set, the " = " part is left out.
    Ctx().FieldValue[52] = 0x01;
    Ctx().FieldValue[53] = 0x01;
    EXPECT_NE(TP_ObjectEntryText(0).find(") A 1 O:  0 L: 32  AF0 O0 DC0 P 2  Mod:0 = 7"), std::string::npos)
        << TP_ObjectEntryText(0);
    EXPECT_EQ(TP_ObjectEntryText(1).substr(TP_ObjectEntryText(1).size() - 5), " = 39");
    EXPECT_NE(TP_ObjectEntryText(0).find("[FAT1_BlocAllocationDescriptorLO"), std::string::npos);
    Ctx().FieldValue[53] = 0;
    EXPECT_EQ(TP_ObjectEntryText(1).find(" = "), std::string::npos);
    // A packed date counts years from 1980, so 27 is 2007.
    std::int32_t value = (27 << 9) | (3 << 5) | 9;
    EXPECT_STREQ(TP_FormatFieldValue(3, &value), "09/03/2007");
    value = 0xAB;
    EXPECT_STREQ(TP_FormatFieldValue(1, &value), "00AB");
    TP_SetCurrencySuffix(" NT$");
    value = 42;
    EXPECT_STREQ(TP_FormatFieldValue(8, &value), "    42 NT$");
    // The formats share one buffer, so a returned text holds only until a later call writes
    // another.
    EXPECT_STREQ(TP_FormatFieldValue(12, &value), "    42 NT$");  // no text: the buffer stays
    TP_BuildFieldNames();
    EXPECT_STREQ(TP_FieldNameRecord(166).Name, "OccurenceControl");
    EXPECT_STREQ(TP_FieldName(54), "FAT1_SequenceNumber");
}

}  // namespace
}  // namespace tptest
