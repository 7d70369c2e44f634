// The checksums of the system blocks.
#include <string>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tptables/TpTables.h"

namespace tptest {
namespace {

// Runs the checksum functions on known block contents. SetUp fills blocks 0 to 7 of the read image
// with a pattern and then has Matching derive the checksum fields from it, so every test starts
// from an image that verifies and damages what it needs afterwards. Verification and computing run
// inside scripted command 7, where a refusal becomes the command's result and the printed lines
// can be captured.
class TpChecksumsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        for (unsigned b = 0; b < 8; ++b) {
            for (unsigned i = 0; i < 16; ++i) Ctx().ReadImage[b][i] = static_cast<std::uint8_t>(17 * b + 3 * i + 1);
        }
        Matching();
    }
    // The checksum fields as the image's blocks give them.
    void Matching() {
        // The context is packed: its fields are reached through it, never through a pointer.
        TpgContext& c = Ctx();
        // Each sum leaves out the bytes that hold the checksum: blocks 1 and 2 are summed from
        // byte 2 on, blocks 4 to 6 over bytes 0 to 14.
        c.FieldValue[2] = TP_Lrc(Ctx().ReadImage[0], 4);
        c.FieldValue[8] = TP_Checksum16(Ctx().ReadImage[1] + 2, 14);
        c.FieldValue[17] = TP_Checksum16(Ctx().ReadImage[2] + 2, 14);
        c.FieldValue[33] = TP_Lrc(Ctx().ReadImage[4], 15);
        c.FieldValue[43] = TP_Lrc(Ctx().ReadImage[5], 15);
        c.FieldValue[51] = TP_Lrc(Ctx().ReadImage[6], 15);
    }
    // Runs the verification as a command: its result and what it printed.
    std::uint16_t Verify(std::string& printed) {
        Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     TP_VerifySystemBlockChecksums();
                     return COMMAND_OK;
                 }}});
        testing::internal::CaptureStdout();
        const std::uint16_t result = Run(7);
        printed = testing::internal::GetCapturedStdout();
        return result;
    }
};

TEST_F(TpChecksumsTest, TheWorkedValues) {
    const std::uint8_t lrc[] = {0x01, 0x02, 0x04, 0x08};
    EXPECT_EQ(TP_Lrc(lrc, 4), 0x0F);
    EXPECT_EQ(TP_Lrc(lrc, 0), 0);
    // Taken low byte first, the words are 0x1234 and 0xFF00; their exclusive or is 0xED34, where a
    // sum cut to 16 bits would give 0x1134.
    const std::uint8_t words[] = {0x34, 0x12, 0x00, 0xFF};
    EXPECT_EQ(TP_Checksum16(words, 4), 0xED34);
}

TEST_F(TpChecksumsTest, MatchingBlocksPrintOneLine) {
    Ctx().ReadImage[1][0] ^= 0xFF;  // bytes 0 and 1 of block 1 are not covered
    Ctx().ReadImage[3][5] ^= 0xFF;  // nor is block 3
    std::string printed;
    EXPECT_EQ(Verify(printed), COMMAND_OK);
    EXPECT_EQ(printed, "\n## ** NO Checksum errors in system blocks ");
}

TEST_F(TpChecksumsTest, EveryDamagedBlockIsPrintedBeforeTheRefusal) {
    // The fields keep the sums of the undamaged bytes, since Matching is not run again. Byte 14 is
    // the last one that block 5's checksum covers.
    Ctx().ReadImage[2][9] ^= 0x10;
    Ctx().ReadImage[5][14] ^= 0x01;
    std::string printed;
    EXPECT_EQ(Verify(printed), PROCESS_NOK);
    EXPECT_EQ(+Ctx().RefuseCode, 121);
    // Both lines must be there: the check goes on past the first bad block and refuses only at the
    // end.
    EXPECT_NE(printed.find("\n## !!!! Checksum ERROR in bloc 2  Checksum16:"), std::string::npos);
    EXPECT_NE(printed.find("\n## !!!! Checksum ERROR in bloc 5  Checksum:"), std::string::npos);
    EXPECT_EQ(printed.find("NO Checksum errors"), std::string::npos);
}

TEST_F(TpChecksumsTest, ChecksumsAreComputedForTheBlocksOfPassOne) {
    Ctx().CardType = 1;
    ASSERT_TRUE(TP_SelectFareProduct(311));
    Scripted(7, {Step{[](TpgContext& c) -> std::uint16_t {
                 TP_SelectObjectList(311);
                 TP_ClearEntryOfField();
                 TP_IndexObjectList();
                 for (unsigned b = 0; b < 8; ++b) {
                     for (unsigned i = 0; i < 16; ++i) c.WriteImage[b][i] = static_cast<std::uint8_t>(5 * b + i);
                 }
                 // The write order is the pass: blocks 4, 1 and 3 go in pass 1, block 5 in pass 2.
                 c.BlockStates[4].WriteOrder = 1;
                 c.BlockStates[1].WriteOrder = 1;
                 c.BlockStates[5].WriteOrder = 2;
                 c.BlockStates[3].WriteOrder = 1;
                 TP_ComputeSystemBlockChecksums();
                 return COMMAND_OK;
             }}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(7), COMMAND_OK);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(+Ctx().WriteImage[4][15], TP_Lrc(Ctx().WriteImage[4], 15));
    // The 16-bit sum is stored low byte first in bytes 0 and 1.
    EXPECT_EQ(+Ctx().WriteImage[1][0] | (Ctx().WriteImage[1][1] << 8), TP_Checksum16(Ctx().WriteImage[1] + 2, 14));
    // The pattern value 40 is still there.
    EXPECT_EQ(+Ctx().WriteImage[5][15], 5 * 5 + 15);  // pass 2: untouched
    EXPECT_EQ(+Ctx().WriteImage[3][15], 5 * 3 + 15);
    EXPECT_NE(printed.find("\n## LRC ibloc:4  CheckSum:"), std::string::npos);
    EXPECT_NE(printed.find("\n## LRC ibloc:1  CheckSum16:"), std::string::npos);
}

}  // namespace
}  // namespace tptest
