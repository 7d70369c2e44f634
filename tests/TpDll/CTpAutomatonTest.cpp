// The automaton against a test tool holding a token: the operations' loops,
// the page reads and writes, the SAM MAC, the simulation file and the logger.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/ApduCodec.h"
#include "TpDll/CTpAutomaton.h"
#include "TpDll/TokenWriter.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpval/TpRefuse.h"

namespace tptest {
namespace {

// Sixteen pages of four bytes in hex, so page p starts at byte 4 * p. Page 4, for example, is
// 10111213, and token[16] is 0x10.
const char kToken[] =
    "04a1b2c3 d4e5f601 02030405 06070809 10111213 14151617 18192021 22232425 "
    "26272829 30313233 34353637 38394041 42434445 46474849 50515253 54555657";

using Bytes = std::vector<std::uint8_t>;

Bytes Page(const TpBlock& block) { return Bytes(block, block + 4); }

// A core step that asks for the reads of pages first..last.
Step RequestReads(unsigned first, unsigned last) {
    // Stands in for the core: it marks the pages and returns the code that makes the automaton
    // serve them and call the core again. A test therefore needs a further step after this one to
    // end the loop.
    return Step{[first, last](TpgContext& context) -> std::uint16_t {
        for (unsigned b = first; b <= last; ++b) {
            context.BlockStates[b].ReadRequest = 1;
            // Cleared so that a status seen after the operation was set by the automaton in answer
            // to this request.
            context.BlockStates[b].ReadStatus = 0;
        }
        return CSC_BLOC_TO_RD_OR_WR;
    }};
}

// A core step that plans the writes of `pages` (page, pass, kind, 4 bytes).
struct PlannedWrite {
    // The pass orders the writes planned in one step, lower numbers first. The automaton accepts
    // kind 0; another kind makes it refuse the write list. The data must hold at least four bytes,
    // because PlanWrites copies four.
    unsigned page;
    int pass;
    int kind;
    Bytes data;
};
Step PlanWrites(std::vector<PlannedWrite> writes, std::uint16_t result = COMMAND_OK) {
    // The plan is captured by value because the step runs later, when the vector passed in may be
    // gone.
    return Step{[writes, result](TpgContext& context) -> std::uint16_t {
        for (const PlannedWrite& w : writes) {
            std::memcpy(context.WriteImage[w.page], w.data.data(), 4);
            // A pass other than 0 is what marks the page as planned; the automaton puts it back to
            // 0 once it has taken the page over.
            context.BlockStates[w.page].WriteOrder = w.pass;
            context.BlockStates[w.page].WriteKind = w.kind;
        }
        return result;
    }};
}

Step Answer(std::uint16_t result) {
    return Step{[result](TpgContext&) -> std::uint16_t { return result; }};
}

class CTpAutomatonTest : public CoreFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up before the context is changed.
        CoreFixture::SetUp();
        Ctx().CardType = kTpCardUltralight;
    }

    // Commands sent of one kind: 0x90 0x02 (reads) and 0x90 0x03 (writes) by
    // their fourth byte, the SAM's 0x01 0x02 (check) and 0x01 0x03 (MAC) by their third.
    std::size_t Count(std::uint8_t first, std::uint8_t instruction) const {
        // The two families of commands keep their instruction at different places: 01 04 03 is a
        // MAC request, 90 02 01 03 a write. The size test in the loop keeps a short command from
        // being read past its end.
        const std::size_t at = first == 0x01 ? 2 : 3;
        std::size_t n = 0;
        for (const Bytes& command : m_tool.commands) {
            if (command.size() > at && command[0] == first && command[at] == instruction) ++n;
        }
        return n;
    }

    // Declared before the automaton, which keeps the address of the tool: the tool is built first
    // and destroyed last.
    TestTool m_tool{kToken};
    CTpAutomaton m_automaton{&m_tool};
    std::uint16_t m_code = 0;
    bool m_flag = false;
};

TEST_F(CTpAutomatonTest, CreateCardRunsAgainWhileFieldDataIsAsked) {
    // One scripted step is used up by one call of the core, so two requests for field data and a
    // final result make three calls.
    Scripted(TP_CMD_SALE, {Answer(FIELD_DATA_TO_INPUT), Answer(FIELD_DATA_TO_INPUT), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CreateCard(&Ctx(), &m_code));
    EXPECT_EQ(EntryCalls()[TP_CMD_SALE], 3);
    EXPECT_TRUE(m_tool.commands.empty());
    EXPECT_TRUE(m_tool.HasTrace(3, "CreateCard() - Res = COMMAND_OK - TP_NO_ERROR"));
}

TEST_F(CTpAutomatonTest, AnalysisAnswersTrueOnARefusal) {
    Scripted(TP_CMD_PROCESS, {Answer(CSC_BLOC_TO_GO_ON), Step{[](TpgContext&) -> std::uint16_t {
                                  // The refusal is noted on the side while the step itself returns
                                  // COMMAND_OK. Analysis then reports true, since it ran to its
                                  // end, and hands the refusal number 44 out through m_code.
                                  TP_Refuse(44, kTpAbort);
                                  return COMMAND_OK;
                              }}});
    EXPECT_TRUE(m_automaton.Analysis(&Ctx(), &m_code, &m_flag));
    EXPECT_EQ(m_code, 44);
    EXPECT_EQ(EntryCalls()[TP_CMD_PROCESS], 2);
    EXPECT_TRUE(m_tool.HasTrace(3, "End of Analysis() - Res = PROCESS_NOK - TPERR_OutOfDate"));
}

TEST_F(CTpAutomatonTest, CardInformationReadsTheTokenOnce) {
    // The core asks in two rounds, for pages 0 to 7 and then for 8 to 15, yet one command is
    // expected: the first round fetches the whole token and the second is served from what was
    // read.
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 7), RequestReads(8, 15), Answer(CSC_READ_BLOC_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    EXPECT_TRUE(m_flag);
    ASSERT_EQ(m_tool.commands.size(), 1u);
    // After the four header bytes comes the number of start pages and then the pages themselves.
    // One start page yields four pages, so 0, 4, 8 and 12 cover all 16.
    EXPECT_EQ(m_tool.commands[0], (Bytes{0x90, 0x02, 0x01, 0x02, 4, 0, 4, 8, 12}));
    for (unsigned b = 0; b < 16; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(Page(Ctx().ReadImage[b]), Bytes(m_tool.token.begin() + 4 * b, m_tool.token.begin() + 4 * b + 4));
        // The unary plus widens the small field to int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(+Ctx().BlockStates[b].ReadStatus, 1);
        EXPECT_EQ(+Ctx().BlockStates[b].ReadRequest, 0);
    }
    EXPECT_TRUE(m_tool.HasTrace(4, "Nb TT Call : "));
}

TEST_F(CTpAutomatonTest, AShortAnswerFailsThePagesItDoesNotCarry) {
    // Twenty bytes are five pages of four, so pages 5 to 15 are missing from the answer. They must
    // get status 2 and keep their old image, which the 0xEE filling makes visible.
    m_tool.readAnswerBytes = 20;  // pages 0 to 4
    std::memset(Ctx().ReadImage, 0xEE, sizeof Ctx().ReadImage);
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 15), Answer(COMMAND_OK)});
    m_automaton.CardInformation(&Ctx(), &m_code, &m_flag);
    for (unsigned b = 0; b < 16; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(+Ctx().BlockStates[b].ReadStatus, b < 5 ? 1 : 2);
        if (b >= 5) {
            EXPECT_EQ(Page(Ctx().ReadImage[b]), Bytes(4, 0xEE));
        }
    }
}

TEST_F(CTpAutomatonTest, ReadingDisabledSendsNothingAndWritesNothing) {
    m_tool.readWrite = false;
    std::memset(Ctx().ReadImage, 0xEE, sizeof Ctx().ReadImage);
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 15), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    // With reading disabled the pages are still reported as read, with zeros as content: the 0xEE
    // put there before has to be gone.
    EXPECT_EQ(Page(Ctx().ReadImage[3]), Bytes(4, 0));
    EXPECT_EQ(+Ctx().BlockStates[3].ReadStatus, 1);
    Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {1, 2, 3, 4}}})});
    // A planned write, in contrast, is reported as a failure and leaves the flag false.
    EXPECT_FALSE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    EXPECT_FALSE(m_flag);
    EXPECT_TRUE(m_tool.commands.empty());
}

TEST_F(CTpAutomatonTest, AddContractWritesThePlannedPagesInPassOrder) {
    // Within the first step page 4 (pass 1) goes ahead of page 5 (pass 2), although it is listed
    // second. Page 6 is also pass 1 but comes from a later step, so it follows both. The passes
    // order one step, not the whole operation.
    Scripted(TP_CMD_WRITE, {PlanWrites({{5, 2, 0, {5, 5, 5, 5}}, {4, 1, 0, {4, 4, 4, 4}}}, CSC_BLOC_TO_RD_OR_WR),
                            PlanWrites({{6, 1, 0, {6, 6, 6, 6}}})});
    EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    EXPECT_TRUE(m_flag);
    ASSERT_EQ(Count(0x90, 0x03), 1u);
    // The pages of both steps leave in one command. The length byte is 15: three pages of one
    // number and four data bytes.
    EXPECT_EQ(m_tool.commands[0], (Bytes{0x90, 0x02, 0x01, 0x03, 15, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6}));
    EXPECT_EQ(+Ctx().BlockStates[5].WriteOrder, 0);
    EXPECT_EQ(+Ctx().StepProcess, 10);
}

TEST_F(CTpAutomatonTest, BlockingTheCardRunsNinetyTwo) {
    Scripted(TP_CMD_BLOCK_CARD, {PlanWrites({{7, 1, 0, {0xFF, 0, 0, 0}}})});
    EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, true));
    EXPECT_EQ(+Ctx().SubCode, 1);
    // Byte 28 is the first byte of page 7.
    EXPECT_EQ(m_tool.token[28], 0xFF);
}

TEST_F(CTpAutomatonTest, AWriteKindOtherThanZeroRefusesTheWholeList) {
    // Page 4 is a valid write by itself. It must still stay off the token, because the list is
    // checked as a whole before a command is sent; otherwise the token would be left half updated.
    Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {1, 1, 1, 1}}, {5, 1, 1, {2, 2, 2, 2}}})});
    EXPECT_FALSE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    EXPECT_EQ(Count(0x90, 0x03), 0u);
    EXPECT_TRUE(m_tool.HasTrace(1, "WriteToken - block  5 WriteType=1"));
    EXPECT_EQ(m_tool.token[16], 0x10);
}

TEST_F(CTpAutomatonTest, AWriteGivesUpAfterThreeFailedExchanges) {
    struct Case {
        bool answers;
        std::deque<bool> writes;
        bool ok;
    };
    // The cases are a reader that does not answer, three failed answers, and a success at the last
    // permitted attempt. Three commands go out in each of them, so the limit counts exchanges and
    // not repeats after the first.
    for (const Case& c :
         {Case{false, {}, false}, Case{true, {false, false, false}, false}, Case{true, {false, false, true}, true}}) {
        SCOPED_TRACE(c.writes.size());
        m_tool.commands.clear();
        m_tool.readerAnswers = c.answers;
        m_tool.writeAnswersOk = c.writes;
        Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {1, 1, 1, 1}}})});
        EXPECT_EQ(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false), c.ok);
        EXPECT_EQ(Count(0x90, 0x03), 3u);
    }
}

TEST_F(CTpAutomatonTest, MoreThanFourteenPagesGoOutInCommandsOfFourteenCommitLast) {
    // The writer is driven directly here, without the core or a context, to hand it more pages
    // than one command can carry.
    ApduCodec codec(&m_tool);
    TokenWriter writer(codec);
    std::vector<PageWrite> pages;
    for (std::uint16_t p = 0; p < 16; ++p) pages.push_back(PageWrite{0, p, {0xA0, 0, 0, static_cast<std::uint8_t>(p)}});
    // Page 3 is named as the commit page. Sixteen pages split into 14 and 2, with payloads of 70
    // and 10 bytes, and page 3 has to move from its place near the front to the very end.
    ASSERT_TRUE(writer.WriteToken(pages, {3}));
    ASSERT_EQ(m_tool.commands.size(), 2u);
    EXPECT_EQ(m_tool.commands[0][4], 5 * 14);
    EXPECT_EQ(m_tool.commands[1][4], 5 * 2);
    const Bytes& last = m_tool.commands[1];
    EXPECT_EQ(last[last.size() - 5], 3);  // the commit page closes the last command
    for (unsigned at = 5; at < m_tool.commands[0].size(); at += 5) EXPECT_NE(m_tool.commands[0][at], 3);
    EXPECT_EQ(m_tool.token[4 * 15 + 3], 15);
    // An empty list counts as a failure, not as a write with nothing to do.
    EXPECT_FALSE(writer.WriteToken({}, {}));
}

// On a token layout, the commit page is the copy's sequence page as the block
// map places it, and the MAC pages follow it: no prefix of the write leaves new
// pages under a valid MAC.
TEST_F(CTpAutomatonTest, TheCommitPageGoesThroughTheBlockMapAndTheMacPagesCloseTheWrite) {
    ASSERT_EQ(Run(TP_CMD_INIT), COMMAND_OK);
    // The layout has to be selected after the initialisation and before the write, since the
    // commit page and the MAC pages are derived from it.
    ASSERT_EQ(SelectLayout(kTpCardUltralight, 311), COMMAND_OK);  // sequence on page 10, paired with 13; MAC on 7 and 8
    struct Case {
        std::uint8_t currentFat;
        std::vector<unsigned> planned;  // pass 1
        Bytes order;
    };
    // With copy 1 current, the write goes to the other copy, whose sequence page is 13: the data
    // pages 4, 14 and 15 come first, then 13, then the MAC pages 7 and 8. With copy 2 current,
    // page 10 takes the place of 13.
    for (const Case& c : {Case{1, {4, 7, 8, 13, 14, 15}, {4, 14, 15, 13, 7, 8}},
                          Case{2, {4, 7, 8, 10, 11, 12}, {4, 11, 12, 10, 7, 8}}}) {
        SCOPED_TRACE(+c.currentFat);
        m_tool.commands.clear();
        Area().CurrentFat = c.currentFat;
        std::vector<PlannedWrite> writes;
        // Filling a page with its own number lets the data in the command be told apart.
        for (unsigned page : c.planned) writes.push_back({page, 1, 0, Bytes(4, static_cast<std::uint8_t>(page))});
        Scripted(TP_CMD_WRITE, {PlanWrites(writes)});
        EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
        ASSERT_EQ(m_tool.commands.size(), 1u);
        Bytes sent;
        // The page records start at byte 5 and are five bytes long, so this step picks out the
        // page numbers.
        for (std::size_t at = 5; at < m_tool.commands[0].size(); at += 5) sent.push_back(m_tool.commands[0][at]);
        EXPECT_EQ(sent, c.order);
    }
}

// A write that reached every page but lost its answer is read back and counts as
// written; one torn short of its end is not.
TEST_F(CTpAutomatonTest, AWriteWhoseAnswerIsLostIsReadBack) {
    for (int reached : {2, 1}) {
        SCOPED_TRACE(reached);
        m_tool.commands.clear();
        m_tool.tearAfterPages = reached;
        Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {1, 1, 1, 1}}, {5, 1, 0, {2, 2, 2, 2}}})});
        // Preset to the opposite of what is expected, so the check below shows that the operation
        // set the flag itself.
        m_flag = !(reached == 2);
        EXPECT_EQ(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false), reached == 2);
        EXPECT_EQ(m_flag, reached == 2);
        // The write is first repeated up to its limit of three. Then a single read compares the
        // token with the plan, which is what decides between written and failed.
        EXPECT_EQ(Count(0x90, 0x03), 3u);
        EXPECT_EQ(Count(0x90, 0x02), 1u) << "one read back";
        // Pages 4 and 5 are cleared between the rounds. Otherwise page 5 would still hold its data
        // from the first round, and the torn write of the second would read back as complete.
        m_tool.token[16] = m_tool.token[20] = 0;
    }
}

TEST_F(CTpAutomatonTest, TheSamMacBecomesPageEight) {
    Ctx().EnableSamMac = 1;
    // Four MAC bytes followed by the status 90 00.
    m_tool.samAnswers = {{0xA1, 0xB2, 0xC3, 0xD4, 0x90, 0x00}};
    Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {4, 4, 4, 4}}, {5, 1, 0, {5, 5, 5, 5}}, {6, 1, 0, {6, 6, 6, 6}}})});
    // The serial number sent to the SAM is taken from the read image, and no read has filled it in
    // this test.
    std::memcpy(Ctx().ReadImage[0], "\x04\xa1\xb2\xc3", 4);
    std::memcpy(Ctx().ReadImage[1], "\xd4\xe5\xf6\x01", 4);
    EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    ASSERT_EQ(Count(0x01, 0x03), 1u);
    // The length 0x10 covers 16 bytes: seven of the serial number, without the fourth byte of page
    // 0, then the four bytes of page 4, the four of page 5 and the first byte of page 6.
    EXPECT_EQ(m_tool.commands[0], (Bytes{0x01, 0x04, 0x03, 0x02, 0x10, 0x04, 0xa1, 0xb2, 0xd4, 0xe5, 0xf6,
                                         0x01, 4,    4,    4,    4,    5,    5,    5,    5,    6,    0x04}));
    // Page 8 starts at byte 32. It was not in the plan of the core, so the automaton added it from
    // the answer of the SAM.
    EXPECT_EQ(Bytes(m_tool.token.begin() + 32, m_tool.token.begin() + 36), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST_F(CTpAutomatonTest, ABadSamMacAnswerWritesNothing) {
    Ctx().EnableSamMac = 1;
    // Too short although it ends in 90 00, a wrong status, and no answer at all.
    m_tool.samAnswers = {{0x90, 0x00}, {1, 2, 3, 4, 0x6A, 0x82}, {}};
    Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {4, 4, 4, 4}}})});
    EXPECT_FALSE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    EXPECT_EQ(Count(0x01, 0x03), 3u);
    // Without a MAC the planned page must not go out either, or the token would hold new data
    // under an old MAC.
    EXPECT_EQ(Count(0x90, 0x03), 0u);
    EXPECT_TRUE(m_tool.HasTrace(3, "Get Mac Failed"));
}

TEST_F(CTpAutomatonTest, TheMacCheckOfARead) {
    Ctx().EnableSamMac = 1;
    // The check of a read has a switch of its own beside EnableSamMac; this test sets both.
    Ctx().IsEnableCheckSam = 1;
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid);
        m_tool.commands.clear();
        m_tool.samAnswers = {valid ? Bytes{0x90, 0x00} : Bytes{0x6A, 0x82}};
        Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 15), Answer(COMMAND_OK)});
        EXPECT_EQ(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag), valid);
        ASSERT_EQ(Count(0x01, 0x02), 1u);
        // The first command is the read of the token, because the check needs the bytes that it
        // returns.
        const Bytes& check = m_tool.commands[1];
        // The length 0x11 covers 17 bytes: the seven of the serial number, the four of page 3, the
        // last two of page 4 and the four of page 9.
        EXPECT_EQ(check, (Bytes{0x01, 0x04, 0x02, 0x01, 0x11, 0x04, 0xa1, 0xb2, 0xd4, 0xe5, 0xf6, 0x01,
                                0x06, 0x07, 0x08, 0x09, 0x12, 0x13, 0x30, 0x31, 0x32, 0x33, 0x00}));
        EXPECT_EQ(m_tool.HasTrace(1, "Check Sam Failed"), !valid);
    }
}

TEST_F(CTpAutomatonTest, ACleanTokenIsZeroedBeforeItIsRead) {
    m_tool.clean = true;
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 15), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    // The first command is a write of twelve pages, sent ahead of the read. Pages 0 to 3 are left
    // out, so page 3 keeps its content while page 4 reads as zero.
    EXPECT_EQ(m_tool.commands[0][4], 5 * 12);
    EXPECT_EQ(Page(Ctx().ReadImage[4]), Bytes(4, 0));
    EXPECT_EQ(Page(Ctx().ReadImage[3]), (Bytes{0x06, 0x07, 0x08, 0x09}));
}

TEST_F(CTpAutomatonTest, TheSimulationFileIsCreatedReadAndWritten) {
    testsupport::TestRoot root;
    m_tool.simulation = true;
    // The name is a relative path with backslashes, and the automaton has to find it as the file
    // below the test root.
    m_tool.simulationName = "..\\TestsReadWrite\\RDWRBlocs.bin";
    const std::filesystem::path file = root.Path() / "TestsReadWrite" / "RDWRBlocs.bin";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file).close();  // empty: made 64 zero bytes
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 15), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    EXPECT_EQ(std::filesystem::file_size(file), 64u);
    EXPECT_TRUE(m_tool.commands.empty());

    Scripted(TP_CMD_WRITE, {PlanWrites({{4, 1, 0, {9, 8, 7, 6}}})});
    m_flag = false;
    EXPECT_TRUE(m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false));
    EXPECT_TRUE(m_flag) << "a simulated write is written";
    EXPECT_TRUE(m_tool.commands.empty());
    // Wiped so that the bytes of page 4 can come from nowhere but the file.
    std::memset(Ctx().ReadImage, 0, sizeof Ctx().ReadImage);
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(4, 4), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    EXPECT_EQ(Page(Ctx().ReadImage[4]), (Bytes{9, 8, 7, 6}));
    // The write replaced four bytes in place, neither cutting the file nor adding to it.
    EXPECT_EQ(std::filesystem::file_size(file), 64u);

    // A file whose size is a multiple of 256 keeps its content.
    std::string big(256, '\x11');
    std::ofstream(file, std::ios::binary) << big;
    Scripted(TP_CMD_READ_WITH_CONTROLS, {RequestReads(0, 0), Answer(COMMAND_OK)});
    EXPECT_TRUE(m_automaton.CardInformation(&Ctx(), &m_code, &m_flag));
    EXPECT_EQ(Page(Ctx().ReadImage[0]), Bytes(4, 0x11));
}

TEST_F(CTpAutomatonTest, TheLoggerNamesResultsAndRefusals) {
    struct Case {
        const char* operation;
        std::uint16_t result;
        std::uint16_t code;
        const char* line;
    };
    // An unknown result is printed with its number, and a null operation drops the leading name
    // and its dash. Codes 161 and 230 have no name, so the second dash and the closing tab are
    // left out with it.
    const Case cases[] = {
        {"X()", 16, 0, "X() - Res = TP result code not understood : resultCode = '16' - TP_NO_ERROR\t"},
        {nullptr, 7, 137, "Res = COMMAND_OK - TPERR_CardTypeNotAllowed\t"},
        {"Y", 22, 161, "Y - Res = CSC_BLOC_TO_RD_OR_WR"},
        {"Z", 34, 209, "Z - Res = TP result code not understood : resultCode = '34' - TP_ERROR_TABLE_END\t"},
        {"W", 33, 230, "W - Res = WLC_KO"},
    };
    for (const Case& c : cases) {
        m_tool.traces.clear();
        m_automaton.LogResult(c.operation, c.result, c.code);
        ASSERT_EQ(m_tool.traces.size(), 1u);
        EXPECT_EQ(m_tool.traces[0].text, c.line);
        EXPECT_EQ(m_tool.traces[0].level, 3);
        // The trace also carries the bare result number, whether or not the result has a name.
        EXPECT_EQ(m_tool.traces[0].value, c.result);
    }
}

TEST(ApduCodecTest, CommandsAndAnswers) {
    TestTool tool;
    ApduCodec codec(&tool);
    ApduBuffer out{};
    // Page 0x104 does not fit into one byte and goes out as its low byte, 0x04.
    ASSERT_TRUE(codec.EncodeReadCommand(PageList{{0x104, 7}, 2}, out));
    EXPECT_EQ(Bytes(out.Data, out.Data + out.Length), (Bytes{0x90, 0x02, 0x01, 0x02, 2, 0x04, 7}));
    // Pages without data to write are refused before a command is built.
    EXPECT_FALSE(codec.EncodeWriteCommand(PageList{{4}, 1}, nullptr, out));
    const std::uint8_t answer[] = {1, 2, 3, 0x90, 0x00};
    ASSERT_TRUE(codec.DecodeResponse(sizeof answer, answer, out));
    // The status 90 00 is checked and taken off, so five received bytes leave three.
    EXPECT_EQ(Bytes(out.Data, out.Data + out.Length), (Bytes{1, 2, 3}));
    // Cut to two bytes, the answer ends in 1, 2 and not in 90 00.
    EXPECT_FALSE(codec.DecodeResponse(2, answer, out));
    // The length alone must lead to the refusal, since the array behind it has just five bytes.
    EXPECT_FALSE(codec.DecodeResponse(255, answer, out));
    EXPECT_FALSE(codec.DecodeResponse(5, nullptr, out));
}

}  // namespace
}  // namespace tptest
