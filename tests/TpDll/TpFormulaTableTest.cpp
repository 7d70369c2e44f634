// The formula table and its wrappers, and the Ultralight controls the formulas
// use, inside a command on the library's own tables.
#include <gtest/gtest.h>

#include "tests/TpDll/TpTokenFixture.h"
#include "TpDll/formulas/TpFormulaTable.h"
#include "TpDll/tpef/LlUltralight.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

class TpFormulaTableTest : public TokenFixture {};

TEST_F(TpFormulaTableTest, FamiliesWithoutFormulasAndProductsWithoutAFamily) {
    // Family 400 has no formulas: any slot ends the command with refusal 3.
    for (unsigned slot : {0u, 9u, 15u, 16u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Within([slot] { (void)TP_RunProductHook(slot, 400); }), PROCESS_NOK);
        EXPECT_EQ(+Ctx().RefuseCode, 3);
        EXPECT_EQ(+Ctx().Result, 1);
    }
    // Product 65 has no family: the wrappers answer 3 and call nothing; the control records 3 without abort.
    static std::uint16_t answers[3];
    EXPECT_EQ(Within([] {
                  answers[0] = TP_RunListControl(65);
                  answers[1] = TP_RunSaleFormula(65);
                  answers[2] = TP_RunControlFormula(65);
              }),
              COMMAND_OK);
    EXPECT_EQ(answers[0], 3);
    EXPECT_EQ(answers[1], 3);
    EXPECT_EQ(answers[2], 1);
    EXPECT_EQ(+Ctx().RefuseCode, 3);
    EXPECT_EQ(+Area().FareProductAtFailure, 65);
    // Slots 9 and 18 of family 300 are empty hooks.
    const TpgContext before = Ctx();
    static std::uint16_t hooks[2];
    EXPECT_EQ(Within([] {
                  hooks[0] = TP_RunProductHook(9, 301);
                  hooks[1] = TP_RunProductHook(18, 301);
              }),
              COMMAND_OK);
    EXPECT_EQ(hooks[0], 0);
    EXPECT_EQ(hooks[1], 0);
    EXPECT_EQ(std::memcmp(before.FieldValue, Ctx().FieldValue, sizeof before.FieldValue), 0);
}

TEST_F(TpFormulaTableTest, AnExternalAntennaInhibitsTheWriteAndTheProcessStillEndsWithZero) {
    ASSERT_TRUE(Sell(311, 14));
    Begin(6, 1, kStart + 60);
    Ctx().EntryGate = 1;
    ASSERT_TRUE(Read());
    Ctx().EntryGate = 0;
    Ctx().TPCtxIn.Antenna = 1;
    Ctx().EntryGate = 1;
    // An entry goes through the entry write even on antenna 1; an exit with antenna 1 inhibits.
    (void)m_automaton.Analysis(&Ctx(), &m_code, &m_flag);
    ASSERT_EQ(m_code, 0);
    WritePlanned();
    Begin(6, 3, kStart + 600);
    Ctx().EntryGate = 0;
    ASSERT_TRUE(Read());
    Ctx().EntryGate = 0;
    Ctx().TPCtxIn.Antenna = 1;
    (void)m_automaton.Analysis(&Ctx(), &m_code, &m_flag);
    EXPECT_EQ(m_code, 0);
    EXPECT_EQ(+Ctx().WriteInhibit, 1);
    for (unsigned page = 0; page < 16; ++page) EXPECT_EQ(+Ctx().BlockStates[page].WriteOrder, 0) << page;
}

TEST_F(TpFormulaTableTest, TheIssueDateCheckIsSkippedOnlyForATokenWithTestEntryExit) {
    Ctx().FieldValue[F_CSCIssueDate] = (47 << 9) | (1 << 5) | 1;  // 1 Jan 2027, after today
    struct Case {
        std::uint8_t cst;
        std::int32_t testEntryExit;
        std::uint16_t result;
    };
    for (const Case c : {Case{5, 0, PROCESS_NOK}, Case{5, 1, COMMAND_OK}, Case{6, 1, PROCESS_NOK}}) {
        static Case current;
        current = c;
        Ctx().CstType = c.cst;
        Ctx().FieldValue[F_TestEntryExit] = c.testEntryExit;
        EXPECT_EQ(Within([] {
                      TP_Context()->CstType = current.cst;
                      LlUl_Controls(0x2);
                  }),
                  c.result);
        if (c.result == PROCESS_NOK) {
            EXPECT_EQ(+Ctx().RefuseCode, 108);
        }
    }
}

TEST_F(TpFormulaTableTest, SequenceNumbersCompareModuloTheirWidth) {
    EXPECT_TRUE(LlUl_SequenceNewer(1, 0, 18));
    EXPECT_FALSE(LlUl_SequenceNewer(5, 5, 18));
    EXPECT_TRUE(LlUl_SequenceNewer(0, 0x3FFFF, 18)) << "after the wrap";
    EXPECT_FALSE(LlUl_SequenceNewer(0x3FFFF, 0, 18));
    EXPECT_TRUE(LlUl_SequenceNewer(0x0001, 0xFFFF, 16));
}

}  // namespace
}  // namespace tptest
