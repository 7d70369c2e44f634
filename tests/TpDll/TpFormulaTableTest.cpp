// The formula table and its wrappers, and the Ultralight controls the formulas
// use, inside a command on the library's own tables.
#include <algorithm>
#include <string>
#include <vector>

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

// The callers on the current fare product: on a product of family 400, which has
// no formulas, a caller that reaches its slot ends the command with refusal 3; on
// family 300 every slot is an empty hook.
TEST_F(TpFormulaTableTest, TheCallersOnTheCurrentProductRunTheirSlotByActionType) {
    struct Caller {
        const char* name;
        void (*run)();
        std::vector<int> actions;  // the action types on which it reaches its slot
    };
    const Caller callers[] = {
        {"by action type", [] { TP_RunHookByActionType(); }, {2, 3, 4, 5, 21}},
        {"slot 8", [] { TP_RunSlot8ByActionType(); }, {2, 3, 4, 5}},
        {"slot 1", [] { TP_RunSlot1ByActionType(); }, {2, 3, 4, 5}},
        {"slot 3 with value", [] { (void)TP_RunSlot3WithValue(); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22}},
    };
    static void (*current)() = nullptr;
    static std::uint8_t action = 0;
    static std::uint16_t product = 0;
    for (const Caller& caller : callers) {
        for (int a = 0; a <= 22; ++a) {
            if (a > 12 && a != 21 && a != 22) continue;
            SCOPED_TRACE(std::string(caller.name) + " " + std::to_string(a));
            current = caller.run;
            action = static_cast<std::uint8_t>(a);
            for (const std::uint16_t p : {std::uint16_t{400}, std::uint16_t{301}}) {
                product = p;
                const bool reaches = std::find(caller.actions.begin(), caller.actions.end(), a) != caller.actions.end();
                EXPECT_EQ(Within([] {
                              TP_WorkArea()->CurrentFareProduct = product;
                              TP_WorkArea()->ActionType = action;
                              current();
                          }),
                          reaches && p == 400 ? PROCESS_NOK : COMMAND_OK)
                    << p;
            }
        }
    }
    // Slot 3 answers the value behind the sale parameters.
    static std::int32_t value = 0;
    Area().SaleValue = 1234;
    EXPECT_EQ(Within([] {
                  TP_WorkArea()->CurrentFareProduct = 301;
                  value = TP_RunSlot3WithValue();
              }),
              COMMAND_OK);
    EXPECT_EQ(value, 1234);
    // Action type 0 blanks the display, and the trailing blanks are cut in every case.
    for (const int a : {0, 7}) {
        SCOPED_TRACE(a);
        action = static_cast<std::uint8_t>(a);
        for (char16_t& c : Ctx().Display) c = u' ';
        Ctx().Display[0] = u'A';
        Ctx().Display[25] = u'B';
        EXPECT_EQ(Within([] {
                      TP_WorkArea()->CurrentFareProduct = 301;
                      TP_WorkArea()->ActionType = action;
                      TP_RunHookByActionType();
                  }),
                  COMMAND_OK);
        EXPECT_EQ(Ctx().Display[0], a == 0 ? u'\0' : u'A');
        EXPECT_EQ(Ctx().Display[25], a == 0 ? u'\0' : u'B');
        EXPECT_EQ(Ctx().Display[1], u'\0');
    }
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
