/*
 * Calls the database component through its interface and checks that the operations answer zero,
 * leave the caller's variables alone and write their line to the trace file. The test root stands
 * in for the device's folders, so each test builds it before the component, whose constructor
 * already writes to the trace. TraceText reads that file back for the searches.
 */
#include "Data/CDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Utf16.h"
#include "tests/support/TestRoot.h"

namespace {

std::string TraceText(const testsupport::TestRoot& root) {
    const std::string bytes = root.ReadFile("D/KIV/log/Database.txt");
    // The trace is UTF-16, so two bytes make one character; the division drops an odd byte at the
    // end.
    return platform::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
}

TEST(Database, EveryOperationAnswersZeroAndTracesItsLine) {
    testsupport::TestRoot root;
    CDatabase first(3);

    std::string text = "it's";
    std::string query;
    // The start values -1 and 41 differ from zero, so an operation that cleared its output would
    // be noticed below.
    long affected = -1;
    int shift = 41;
    IDatabase& db = first;
    EXPECT_EQ(db.OpenDatabase(), 0);
    EXPECT_EQ(db.BuildInsertQuery("t", "c", "v", query), 0);
    EXPECT_EQ(db.Execute("x", 0, affected), 0);
    EXPECT_EQ(db.ExecInsertQuery("x", affected), 0);
    EXPECT_EQ(db.ExecSelectQuery("x", query), 0);
    EXPECT_EQ(db.GetLastShiftNumber(shift), 0);
    db.MakeQuotedString(text);
    EXPECT_EQ(db.CompactDatabase(), 0);
    EXPECT_EQ(db.BackupDatabase(), 0);
    EXPECT_EQ(db.restoreDatabase(), 0);
    EXPECT_EQ(db.CloseDatabase(), 0);
    EXPECT_EQ(first.Start(), 0);
    EXPECT_EQ(shift, 41);
    EXPECT_EQ(text, "it's");
    EXPECT_EQ(affected, -1);

    const std::string trace = TraceText(root);
    for (const char* line :
         {"End Constructor", "OpenDatabase End", "End BuildInsertQuery", "End Execute", "End ExecInsertQuery",
          "End ExecSelectQuery", "GetLastShiftNumber", "MakeQuotedString not implemented", "End CompactDatabase",
          "End BackupDatabase", "End restoreDatabase", "CloseDatabase", "Begin Start", "End Start"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

TEST(Database, InstancesAreNumberedInCreationOrder) {
    testsupport::TestRoot root;
    CDatabase first(3);
    CDatabase second(3);
    // The count is the process's: the first of this test need not be number 00.
    ASSERT_EQ(first.InstanceName().rfind("DATABASE", 0), 0u);
    const int number = std::stoi(first.InstanceName().substr(8));
    char expected[16];
    // The number wraps after 255: DATABASE255 is followed by DATABASE00.
    std::snprintf(expected, sizeof expected, "DATABASE%02d", (number + 1) % 256);
    EXPECT_EQ(second.InstanceName(), expected);
}

TEST(Database, TraceLevelComesFromTheSettings) {
    testsupport::TestRoot root;
    root.WriteFile("Data/Parameters/Database.ini", "[DATABASE_CONFIG]\nDATABASE_TRACE_LEVEL=3\n");
    CDatabase db(3);
    EXPECT_EQ(db.OpenDatabase(), 0);
    // Level 3 leaves out a line that the first test finds when there is no settings file.
    EXPECT_EQ(TraceText(root).find("OpenDatabase End"), std::string::npos);
}

}  // namespace
