/*
 * Checks that the component and mode name tables line up with their enumerations: an id used as an
 * index must give its own name, and the last enumerator must sit one below the count.
 */
#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"
#include "KivCore/Modes.h"

#include <gtest/gtest.h>

#include <string>

TEST(ComponentIdsTest, NameTableBounds) {
    EXPECT_EQ(std::u16string(ComponentNameTable[SELF_COMP]), u"Self Component");
    EXPECT_EQ(std::u16string(ComponentNameTable[COM_MSG_COMP]), u"Msg Com (corba)");
    EXPECT_EQ(std::u16string(ComponentNameTable[TT_COMP]), u"Ticket Processing");
    EXPECT_EQ(std::u16string(ComponentNameTable[ADDVALUE_CSC_COMP]), u"AddValue");
    // The table has one entry past the last id, so an index equal to the count still reads a text.
    EXPECT_EQ(std::u16string(ComponentNameTable[kComponentIdCount]), u"INVALID COMPONENT IDENTIFIER");
    for (const auto* name : ComponentNameTable) ASSERT_NE(name, nullptr);
    static_assert(ADDVALUE_CSC_COMP == kComponentIdCount - 1);
    static_assert(sizeof(EComponentId) == 2 && sizeof(EEventType) == 4);
    static_assert(QUIT_EVENT == kEventTypeCount - 1);
}

TEST(ComponentIdsTest, ModeNames) {
    EXPECT_EQ(std::u16string(ModeNameTable[INIT]), u"INIT");
    EXPECT_EQ(std::u16string(ModeNameTable[OUT_OF_ORDER_FORCED]), u"OUT_OF_ORDER_FORCED");
    EXPECT_EQ(std::u16string(ModeNameTable[SHUTDOWN_FORCED]), u"SHUTDOWN_FORCED");
    static_assert(SHUTDOWN_FORCED == kModeCount - 1);
}
