// The component on the real libPivrel.so, loaded by its settings' name, and
// on libraries that cannot serve it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestService.h"
#include "tests/TicketProcessing/TicketProcessingFixture.h"
#include "TicketProcessing/CTicketProcessing.h"

namespace {

namespace fs = std::filesystem;

// Runs the component against shared libraries loaded from disk. The constructor puts two of them
// into the bin directory before a test writes its settings; Start then loads the one DllName
// names. A wrong DllVersion costs only a warning in the trace, while a library that cannot be
// attached makes Start return 5 and requests return 8. Settings have to be written before Start.
class CTicketProcessingLibraryTest : public tptest::TicketProcessingFixture {
protected:
    CTicketProcessingLibraryTest() {
        // The settings say ..\bin\Pivrel.dll, and the component finds it as libPivrel.so in this
        // directory.
        fs::copy_file(KIV_PIVREL_LIBRARY, m_root.Bin() / "libPivrel.so");
        fs::copy_file(testsupport::SimPeripheralsPath(), m_root.Bin() / "libSimPeripherals.so");
    }
};

TEST_F(CTicketProcessingLibraryTest, StartsOnTheBuiltLibraryAndWarnsOfAnotherVersion) {
    WriteSettings("DllName=..\\bin\\Pivrel.dll\nDllVersion=1.0.0\n");
    EXPECT_EQ(Start(false), 0);
    EXPECT_EQ(m_tp->GetTpState(), 0);
    EXPECT_TRUE(m_tp->IsEodOk());
    EXPECT_TRUE(m_softwareErrors.Reports().empty());
    // The library's initialisation ran on the bound files.
    EXPECT_NE(Trace().find("TreatBeginUC - InitializeTP returned = "), std::string::npos);
    EXPECT_NE(Trace().find("Activate - The version of the TP DLL is different from the expected version!!!"),
              std::string::npos);
    // The fare query enters the library from this thread.
    (void)m_tp->GetFareBetweenStation(5, 310);
    const BeginRequest begin;
    EXPECT_EQ(m_tp->BeginTransaction(&begin), 0);
    WaitAnswer(TP_OP_BEGIN);
}

TEST_F(CTicketProcessingLibraryTest, TheExpectedVersionStartsWithoutWarning) {
    // 5.5.2 is the version the built library reports, so 1.0.0 in the test above counts as
    // different.
    WriteSettings("DllName=..\\bin\\Pivrel.dll\nDllVersion=5.5.2\n");
    EXPECT_EQ(Start(false), 0);
    EXPECT_EQ(Trace().find("The version of the TP DLL is different"), std::string::npos);
}

TEST_F(CTicketProcessingLibraryTest, ALibraryThatCannotServeLeavesTheComponentNotStarted) {
    // Without CreateAutomaton; missing; a bare name that only the search path would find.
    for (const char* name : {"..\\bin\\SimPeripherals.dll", "..\\bin\\Missing.dll", "libPivrel.so"}) {
        SCOPED_TRACE(name);
        m_events.Clear();
        WriteSettings(std::string("DllName=") + name + "\n");
        EXPECT_EQ(Start(false), 5);
        EXPECT_EQ(m_tp->GetTpState(), 7);
        EXPECT_NE(Trace().find(std::string("Activate - Component couldn't be attached to the DLL : '") + name + "'"),
                  std::string::npos);
        const BeginRequest begin;
        EXPECT_EQ(m_tp->BeginTransaction(&begin), 8);
        EXPECT_NE(Trace().find("CanWeRunANewMacroFuntion - TPL is not started"), std::string::npos);
        // Seeded with 9 to show that the query leaves the caller's vector untouched when nothing
        // is loaded.
        std::vector<std::int32_t> tokens{9};
        m_tp->GetSaleableTokens(tokens);
        EXPECT_EQ(tokens, std::vector<std::int32_t>{9});
        m_tp->Stop();
        // Dropping the component makes the next name start on a fresh one.
        m_tp.reset();
    }
    // One report per name; the list keeps growing across the passes.
    EXPECT_EQ(m_softwareErrors.Reports(), (std::vector<EComponentId>{TT_COMP, TT_COMP, TT_COMP}));
}

}  // namespace
