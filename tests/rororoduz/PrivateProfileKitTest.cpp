/*
 * Checks the profile helpers against a settings file on disk: one test reads, the other writes and
 * reads back. The fixture lays the file down afresh for each test, so what the write test changes
 * cannot reach the read test. The helpers get a relative path with backslashes, which has to lead
 * to the file written under the test root.
 */
#include "rororoduz/src/PrivateProfileKit.h"

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"

namespace {

constexpr char kFile[] = "..\\Data\\Parameters\\Kit.ini";

class PrivateProfileKitTest : public ::testing::Test {
protected:
    PrivateProfileKitTest() {
        m_root.WriteFile("Data/Parameters/Kit.ini",
                         "[Rororoduz]\r\nPort=7\r\nName=TagControler\r\nRatio=3.5\r\nBad=abc\r\nBig=9000000000\r\n"
                         "Long=" +
                             std::string(600, 'x') + "\r\n");
    }
    testsupport::TestRoot m_root;
};

TEST_F(PrivateProfileKitTest, ReadsValuesOrTheDefaults) {
    // Section and key match whatever their case: rororoduz and PORT find Port=7 under [Rororoduz].
    EXPECT_EQ(ReadPrivateProfileInt("rororoduz", "PORT", 1, kFile), 7);
    EXPECT_EQ(ReadPrivateProfileInt("Rororoduz", "Absent", -4, kFile), -4);
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Name", "def", kFile), "TagControler");
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Absent", "exactly this", kFile), "exactly this");
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Name", "def", "..\\Data\\Parameters\\None.ini"), "def");
    // The 600 characters in the file come back cut to 500.
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Long", "", kFile), std::string(500, 'x'));
    EXPECT_DOUBLE_EQ(ReadPrivateProfileDouble("Rororoduz", "Ratio", 0.0, kFile), 3.5);
    // A key that is present but holds no number gives 0.0, not the default of 2.0.
    EXPECT_DOUBLE_EQ(ReadPrivateProfileDouble("Rororoduz", "Bad", 2.0, kFile), 0.0);
    EXPECT_DOUBLE_EQ(ReadPrivateProfileDouble("Rororoduz", "Absent", 1.25, kFile), 1.25);
    EXPECT_FLOAT_EQ(ReadPrivateProfileFloat("Rororoduz", "Ratio", 0.0f, kFile), 3.5f);
    // 9000000000 does not fit in 32 bits, so a narrower step on the way would change it.
    EXPECT_EQ(ReadPrivateProfileInt64("Rororoduz", "Big", 0, kFile), 9000000000LL);
    EXPECT_EQ(ReadPrivateProfileInt64("Rororoduz", "Absent", -9000000000LL, kFile), -9000000000LL);
}

TEST_F(PrivateProfileKitTest, WritesTextsAndFlags) {
    EXPECT_TRUE(WritePrivateProfileFlag("Rororoduz", "On", true, kFile));
    EXPECT_TRUE(WritePrivateProfileFlag("Rororoduz", "Off", false, kFile));
    EXPECT_TRUE(WritePrivateProfileText("Rororoduz", "Name", "F56", kFile));
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "On", "", kFile), "true");
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Off", "", kFile), "false");
    EXPECT_EQ(ReadPrivateProfileString("Rororoduz", "Name", "", kFile), "F56");
    // The writes before this must leave the other keys of the section alone.
    EXPECT_EQ(ReadPrivateProfileInt("Rororoduz", "Port", 0, kFile), 7);
    EXPECT_FALSE(WritePrivateProfileText("Rororoduz", "Name", "x", "..\\NoFolder\\Kit.ini"));
}

}  // namespace
