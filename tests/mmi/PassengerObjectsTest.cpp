// The add-value screen's objects and the record-kind operations, as the
// user-interface program's stand-in sees them (or does not).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "mmi/AddValueMessages.h"
#include "mmi/CKIVMMI.h"
#include "mmi/SelectionLists.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::ScreensTest;

// Copies as many bytes as the expiry field holds, without looking for the end of the text. The
// text passed must therefore be at least that long.
AddValueCardSummary Card(std::int32_t balance, std::int32_t profile, const char* expiry) {
    AddValueCardSummary card;
    card.balance = balance;
    card.profile = profile;
    std::memcpy(card.expiry.data(), expiry, card.expiry.size());
    return card;
}

// Checks the JSON objects of the add-value screen one by one. A refused call returns 5 and sends
// nothing, so it shows up in the return values and by its absence from the list at the end.
TEST_F(ScreensTest, AddValueObjectsCarryTheCardAndTheMessagesInGbk) {
    // Profile 4 has no name and gives an empty cardProfile, while 81 gives one. The balance is
    // sent as text, so -5 becomes "-5", and the expiry "19991231" becomes "1999/12/31".
    const AddValueCardSummary minus = Card(-5, 4, "19991231");
    const AddValueCardSummary plus = Card(120, 81, "20300101");
    EXPECT_EQ(component->DisplayAddValueCardInfo(&minus), 0);
    EXPECT_EQ(component->DisplayAddValueCardInfo(&plus), 0);
    EXPECT_EQ(component->DisplayAddValueCardInfo(nullptr), 5);
    // Message numbers run from 1 to 10. The values just outside, 0 and 11, and a negative one are
    // refused, while both ends of the range are accepted below.
    EXPECT_EQ(component->DisplayAddValueCardMessage(0), 5);
    EXPECT_EQ(component->DisplayAddValueCardMessage(11), 5);
    EXPECT_EQ(component->DisplayAddValueCardMessage(-1), 5);
    EXPECT_EQ(component->DisplayAddValueCardMessage(10), 0);
    EXPECT_EQ(component->DisplayAddValueCardMessage(1), 0);
    // Just the first two numbers are sent; the 99 must not appear in the object.
    EXPECT_EQ(component->DisplayAddValueInserted(30, 20, 99), 0);
    EXPECT_EQ(component->ShowAddValueButton(false), 0);
    EXPECT_EQ(component->ShowAddValueButton(true), 0);
    // The argument is 0, but the object expected for it has the value 1.
    EXPECT_EQ(component->SendHighestFare(0), 0);
    EXPECT_EQ(component->DisplayAddValueResult(100, 50, 150), 0);
    // Nine objects for thirteen calls, as four were refused. The Chinese texts are written as GBK
    // bytes. A hex escape takes in all hex digits that follow it, so a letter from A to F or a
    // digit must not come directly behind one.
    Sent({R"({"cardProfile":"","expiredData":"1999/12/31","remainingAmount":"-5"})",
          "{\"cardProfile\":\"Talvero\xD6\xD0\xD0\xD0\xC1\xAA\xC3\xFB\xBF\xA8\",\"expiredData\":\"2030/01/01\","
          "\"remainingAmount\":\"120\"}",
          "{\"cardMsgCN\":\"\xD4\xDD\xB2\xBB\xD6\xA7\xB3\xD6\xD2\xEC\xB5\xD8\xBF\xA8\xB3\xE4\xD6\xB5\","
          "\"cardMsgEN\":\"Offsite card recharge is not supported at this time\"}",
          "{\"cardMsgCN\":\"\xB3\xE4\xD6\xB5\xBF\xA8\xD7\xF9\xD2\xEC\xB3\xA3 "
          "\xC7\xEB\xB5\xBD\xBF\xCD\xB7\xFE\xD6\xD0\xD0\xC4\xB4\xA6\xC0\xED\","
          "\"cardMsgEN\":\"Error,Please contact the service center\"}",
          R"({"remainBalance":30,"amountInserted":20})", R"({"ShowAddValueButton":false})",
          R"({"ShowAddValueButton":true})", R"({"HighestFare":1})",
          R"({"originalBalance":100,"addedAmount":50,"currentAmount":150})"});
}

// Calls the list check directly, without a component. It covers the two limits, of 20 lists and
// 255 entries, and what happens to a list that the rule doesn't name.
TEST(SelectionLists, AcceptedListsKeepValueAndStateAndOnlyTheExtraListItsThirdValue) {
    testsupport::TestRoot root;
    CTrace trace("SelectionTest", 0);
    // The rule accepts lists (1, 3) and (1, -100), and names the second as the one whose entries
    // keep their third value.
    const SelectionRule rule{"Op", "E_OP", {{1, 3}, {1, -100}}, {1, -100}};
    std::vector<SelectionList> lists{{1, 3, {{1, 2, 3}}}, {1, -100, {{4, 5, 6}}}, {2, 3, {{7, 8, 9}}}};
    lists.push_back({1, 3, std::vector<SelectionEntry>(300, SelectionEntry{1, 1, 1})});
    // These lists take positions 4 to 23, making 24 in all. The last four fall past the limit of
    // 20.
    for (int i = 0; i < 20; ++i) lists.push_back({1, 3, {{i, i, i}}});
    const std::vector<SelectionBlock> blocks = CheckSelectionLists(rule, lists, trace);
    ASSERT_EQ(blocks.size(), 20u);
    ASSERT_EQ(blocks[0].entries.size(), 1u);
    // The entry came with 3 as its third value, which is replaced by -1 because its list isn't the
    // extra one. The next block, from the extra list, keeps its 6.
    EXPECT_EQ(blocks[0].entries[0].extra, -1);
    EXPECT_EQ(blocks[1].entries[0].extra, 6);
    EXPECT_EQ(blocks[1].entries[0].value, 4);
    EXPECT_EQ(blocks[1].entries[0].state, 5);
    // The list (2, 3) isn't in the rule. It still takes up a block with its type, but without
    // entries, so the blocks behind it keep their positions.
    EXPECT_EQ(blocks[2].type, 2);
    EXPECT_TRUE(blocks[2].entries.empty());
    EXPECT_EQ(blocks[3].entries.size(), 255u);
    // Position 19 holds the list added with i = 15, since four lists come before the loop's first.
    EXPECT_EQ(blocks[19].entries[0].value, 15);
}

// Adds the component's trace file to the screens fixture, for operations whose effect is seen in
// the traces and not in what the program receives. Tests call the component and then NewTraces,
// which hands out each trace once.
class RecordKindTest : public ScreensTest {
protected:
    // The base set-up has to run first, since the root folder and the component are used right
    // after it. Reloading makes the component take up the trace level just written.
    void SetUp() override {
        ScreensTest::SetUp();
        root.WriteFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nKIVMMI Trace Level=4\n" + m_extra);
        component->ReloadConfig();
    }
    // Reads the whole file again on each call and keeps the lines with one of the four words.
    // Traces without them, such as those of other operations, are never seen by the tests.
    std::vector<std::string> Traces() {
        std::vector<std::string> texts;
        for (const std::string& line :
             tracetest::TraceLines(tracetest::ReadTraceText(root.Path() / "D/KIV/log/KIVMMI.txt")))
            for (const char* word : {"Selection", "Scrolling", "Flip", "MMIResponse"})
                if (line.find(word) != std::string::npos) {
                    texts.push_back(line);
                    // A line that contains two of the words is still listed once.
                    break;
                }
        return texts;
    }
    // The traces written since the last call, each reduced to the text searched for.
    std::vector<std::string> NewTraces(const std::vector<std::string>& wanted) {
        const std::vector<std::string> all = Traces();
        std::vector<std::string> found;
        for (std::size_t i = m_traced; i < all.size(); ++i) {
            // A trace that matches none of the wanted texts keeps its full line behind a "?". An
            // unexpected trace therefore fails the comparison and shows itself in the message.
            std::string text = "?" + all[i];
            for (const std::string& w : wanted)
                if (all[i].find(w) != std::string::npos) text = w;
            found.push_back(text);
        }
        // Moves on even past traces that weren't wanted, so a later call doesn't report them
        // again.
        m_traced = all.size();
        return found;
    }
    std::string m_extra;
    // Counts the filtered lines already handed out, not the lines of the file.
    std::size_t m_traced = 0;
};

// The same lists go to operations with different tables. Each returns 0 even when a list is
// refused, so the traces are the only place where the outcome shows.
TEST_F(RecordKindTest, SelectionListsAreCheckedAgainstEachOperationsTable) {
    const std::vector<SelectionList> lists{{1, 8, {{1, 2, 3}}}, {1, 17, {{4, 5, 6}}}, {1, 3, {}}};
    const std::string zubNo = "DisplayZUBSelection: No parameter in command E_KIV_SELECTION";
    const std::string zubBad = "DisplayZUBSelection: Error in parameters of command E_KIV_SELECTION";
    const std::string zubEnd = "DisplayZUBSelection: end";
    const std::string priceNo = "DisplayPriceSelection: No parameter in command E_KIV_PRICE_SELECTION";
    const std::string priceBad = "DisplayPriceSelection: Error in parameters of command E_KIV_PRICE_SELECTION";
    const std::string priceEnd = "DisplayPriceSelection: end";
    const std::string numNo = "DisplayNumSelection: No parameter in command E_KIV_NUM_SELECTION";
    const std::string numBad = "DisplayNumSelection: Error in parameters of command E_KIV_NUM_SELECTION";
    const std::string numEnd = "DisplayNumSelection: end";
    const std::vector<std::string> all{zubNo, zubBad, zubEnd, priceNo, priceBad, priceEnd, numNo, numBad, numEnd};
    EXPECT_EQ(component->DisplayZUBSelection(lists), 0);
    // One of the first two lists isn't in this operation's table and gives the error trace. The
    // third is accepted but empty and gives the "No parameter" trace. The end trace follows in any
    // case.
    EXPECT_EQ(NewTraces(all), (std::vector<std::string>{zubBad, zubNo, zubEnd}));
    EXPECT_EQ(component->DisplayPriceSelection(lists), 0);
    EXPECT_EQ(NewTraces(all), (std::vector<std::string>{priceBad, priceNo, priceEnd}));
    EXPECT_EQ(component->DisplayNumSelection({{1, -100, {{1, 2, 3}}}, {1, 310, {}}}), 0);
    EXPECT_EQ(NewTraces(all), (std::vector<std::string>{numNo, numEnd}));
    EXPECT_EQ(component->DisplayZUBSelection({}), 0);
    EXPECT_EQ(NewTraces(all), std::vector<std::string>{zubEnd});
    // Past twenty lists the rest is left out, unchecked.
    std::vector<SelectionList> many(20, SelectionList{1, 3, {{1, 1, 1}}});
    // This list would give the error trace if it were checked, but it is the twenty-first, so just
    // the end trace may appear.
    many.push_back({1, 17, {{1, 1, 1}}});
    EXPECT_EQ(component->DisplayZUBSelection(many), 0);
    EXPECT_EQ(NewTraces(all), std::vector<std::string>{zubEnd});

    EXPECT_EQ(component->DisplayCheckTicket(3), 0);
    EXPECT_EQ(component->DisplayTransactionEndKind32(1, 2, 3, 4, 5, 6), 0);
    EXPECT_EQ(component->DisplayTicketManagePayment(1, 2, 3, 4, 0), 0);
    EXPECT_EQ(component->StartDisplayScrollingMessage(4), 0);
    EXPECT_EQ(component->DisplayPreSalesDistribution(1, 20), 0);
    EXPECT_EQ(component->DisplayPreSalesDistributionError(1, 20), 0);
    EXPECT_EQ(component->DisplayPreSalesDistributionEnd(1, 20), 0);
    EXPECT_EQ(component->DisplayPreSalesMode(), 0);
    EXPECT_EQ(component->StopDisplayScrollingMessage(), 0);
    component->StopSound();
    component->MMIResponse(1);
    const std::vector<std::string> scrolling{"StartDisplayScrollingMessage - end", "StopDisplayScrollingMessage - end",
                                             "MMIResponse Start", "MMIResponse End"};
    // Compares for the exact sequence. The ticket and pre-sales calls must add no trace with one
    // of the filter's words.
    EXPECT_EQ(NewTraces(scrolling), scrolling);
    // Nothing of these records reaches the program.
    EXPECT_EQ(component->DisplayPaidAmount(10), 0);
    // The paid amount serves as a marker: it is the only payload expected, so anything sent by the
    // calls above would appear ahead of it and fail the check.
    Sent({R"({"Paid_Show":1})"});
}

// A program that waits a little, then writes its argument count into `out`.
void WriteFlipProgram(const std::filesystem::path& program, const std::filesystem::path& out) {
    std::filesystem::create_directories(program.parent_path());
    {
        // The inner scope closes the file, so the script is completely written before it is made
        // executable and started.
        std::ofstream script(program);
        // The one-second sleep means that a caller that doesn't wait finds no output yet. The
        // output path stands in single quotes, so it must not contain one itself.
        script << "#!/bin/sh\nsleep 1\necho \"$#\" > '" << out.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// A missing or empty file gives an empty string, which differs from the expected "0".
std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST_F(RecordKindTest, TheFlipDisplayRunsItsProgramWithoutAShellAndWaits) {
    // The spaces, the apostrophe and the double quotes would be split or interpreted by a shell.
    // The script is reached, and with no arguments, only if the path is passed on whole.
    const std::filesystem::path program = root.Path() / "flip it's" / "flip \"now\".sh";
    WriteFlipProgram(program, root.Path() / "flipped");
    // The second program writes to a file of its own, so the first run's output can't pass for it.
    // It is named flip, while the configured name is Flip.exe, and lies where drive D: is mapped
    // below the root.
    WriteFlipProgram(root.Path() / "D/KIV/Flip Tools/flip", root.Path() / "flipped.exe");
    const auto configure = [&](const std::string& path) {
        // The trace level is written again with each path, because the settings file is written
        // anew as a whole.
        root.WriteFile("Data/Parameters/KIVMMI.ini",
                       "[KIVMMI Component]\nKIVMMI Trace Level=4\nflip display Path=" + path + "\n");
        component->ReloadConfig();
    };
    configure(program.string());
    component->FlipDisplay();
    // It waited: the program has written its argument count (none) already.
    EXPECT_EQ(FirstLine(root.Path() / "flipped"), "0");
    EXPECT_EQ(NewTraces({"Flip Display - end"}), std::vector<std::string>{"Flip Display - end"});
    // A Windows program name is the executable of that folder.
    configure("D:\\KIV\\Flip Tools\\Flip.exe");
    component->FlipDisplay();
    EXPECT_EQ(FirstLine(root.Path() / "flipped.exe"), "0");
    // No program configured, or none there: the traces only.
    configure("");
    component->FlipDisplay();
    configure("D:\\KIV\\none.exe");
    component->FlipDisplay();
    const std::string end = "Flip Display - end";
    const std::string missing = "Flip Display - No such file or directory";
    // The first run's trace was taken earlier. What remains is the end of the second run, the end
    // for the empty path, and then the error and the end for the missing program.
    EXPECT_EQ(NewTraces({end, missing}), (std::vector<std::string>{end, end, missing, end}));
}

}  // namespace
