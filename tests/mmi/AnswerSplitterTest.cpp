// Cutting the unframed answer stream into whole answers.
#include "mmi/AnswerSplitter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using EFeed = CAnswerSplitter::EFeed;

// reads are fed in order, answers is everything expected after the last one, and pending is the
// number of bytes still waiting for their end.
struct SplitCase {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> answers;
    std::size_t pending;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesWholeAnswers) {
    CAnswerSplitter splitter;
    std::vector<std::string> answers;
    // The same vector goes into every call: Feed appends finished answers and keeps the unfinished
    // rest inside the splitter.
    for (const std::string& read : GetParam().reads) EXPECT_EQ(splitter.Feed(read, answers), EFeed::Ok);
    EXPECT_EQ(answers, GetParam().answers);
    EXPECT_EQ(splitter.Pending(), GetParam().pending);
}

// In "incomplete waits" the 3 bytes of <S> and the 14 of the Panel tag stay pending, hence 17. In
// "joined" the line break between two answers is dropped, whereas other text outside elements
// becomes an answer of its own. The two "cut" cases show an unclosed answer being handed on as it
// is when the next read plainly starts a new one.
INSTANTIATE_TEST_SUITE_P(
    Answers, SplitTable,
    ::testing::Values(SplitCase{"one", {"<S><Panel ID=\"3\"/></S>"}, {"<S><Panel ID=\"3\"/></S>"}, 0},
                      SplitCase{"joined", {"<S a='1'/>\r\n<T><U/></T>"}, {"<S a='1'/>", "<T><U/></T>"}, 0},
                      SplitCase{"split", {"<S><Pan", "el ID=\"3\"/></", "S>"}, {"<S><Panel ID=\"3\"/></S>"}, 0},
                      SplitCase{"declaration and comment",
                                {"<?xml version=\"1.0\"?><!-- x --><S/>"},
                                {"<?xml version=\"1.0\"?><!-- x --><S/>"},
                                0},
                      SplitCase{"quoted markup", {"<S v=\"</S>\" w='/>'>t</S>"}, {"<S v=\"</S>\" w='/>'>t</S>"}, 0},
                      SplitCase{"nested panels",
                                {"<Panel ID=\"3\"><Panel ID=\"a\"><Panel/></Panel></Panel>"},
                                {"<Panel ID=\"3\"><Panel ID=\"a\"><Panel/></Panel></Panel>"},
                                0},
                      SplitCase{"text outside elements", {"not xml<S/>"}, {"not xml", "<S/>"}, 0},
                      SplitCase{"cut, then whole",
                                {"<S><Panel ID=\"3\">", "<S><Panel ID=\"4\"/></S>"},
                                {"<S><Panel ID=\"3\">", "<S><Panel ID=\"4\"/></S>"},
                                0},
                      SplitCase{"cut before a declaration",
                                {"<S><P ID=\"3\">", "<?xml version=\"1.0\"?><S/>"},
                                {"<S><P ID=\"3\">", "<?xml version=\"1.0\"?><S/>"},
                                0},
                      SplitCase{"incomplete waits", {"<S><Panel ID=\"3\">"}, {}, 17},
                      SplitCase{"comment and character data",
                                {"<!-- <S> --><S><![CDATA[</S>]]></S>"},
                                {"<!-- <S> --><S><![CDATA[</S>]]></S>"},
                                0},
                      SplitCase{"a lone opening bracket is text", {"<<S/>"}, {"<", "<S/>"}, 0}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "nested
        // panels" becomes nested_panels. Two cases that differ only in replaced characters would
        // clash.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(AnswerSplitter, DropsWhatPassesSixtyFourKibibytesWithoutACompleteElementAndReadsOn) {
    CAnswerSplitter splitter;
    std::vector<std::string> answers;
    EXPECT_EQ(splitter.Feed("<S><P>", answers), EFeed::Ok);
    // With the 6 bytes already waiting, this passes the limit by 6. The opening tags are dropped
    // along with the text, so the <S/> that follows counts as a fresh answer and not as a child of
    // <P>.
    EXPECT_EQ(splitter.Feed(std::string(CAnswerSplitter::kMaxPending, 'x'), answers), EFeed::TooLong);
    EXPECT_EQ(splitter.Pending(), 0u);
    EXPECT_EQ(splitter.Feed("<S/>", answers), EFeed::Ok);
    EXPECT_EQ(answers, std::vector<std::string>{"<S/>"});
}

// A splitter on a clock the test moves.
struct ClockedSplitter {
    ClockedSplitter() : splitter(Options(now)) {}
    static CAnswerSplitter::Options Options(std::chrono::steady_clock::time_point& now) {
        CAnswerSplitter::Options options;
        // The clock holds a reference to the caller's variable, so moving it takes effect at the
        // next call. The variable must outlive the splitter.
        options.clock = [&now] { return now; };
        return options;
    }
    EFeed Feed(const std::string& bytes) { return splitter.Feed(bytes, answers); }

    // Declared before splitter because members are initialised in this order and the splitter's
    // clock reads this one.
    std::chrono::steady_clock::time_point now{1h};
    CAnswerSplitter splitter;
    std::vector<std::string> answers;
};

TEST(AnswerSplitter, AnAnswerOpeningAReadAfterAPauseCutsAnUnclosedOneBeforeIt) {
    const CAnswerSplitter::Options defaults;
    // The beginnings stop in different states: inside open elements, in a quoted value, in a tag
    // name, in a comment and in a processing instruction. Without the pause, the quote or comment
    // would swallow the answer that follows.
    for (const std::string junk : {"<A><B>", "<A b=\"", "<A", "<!-- x", "<?pi"}) {
        ClockedSplitter s;
        EXPECT_EQ(s.Feed(junk), EFeed::Ok);
        // A gap of exactly readGap already counts as a pause.
        s.now += defaults.readGap;
        EXPECT_EQ(s.Feed("<S><Panel ID=\"4\"/></S>"), EFeed::Ok);
        EXPECT_EQ(s.answers, (std::vector<std::string>{junk, "<S><Panel ID=\"4\"/></S>"})) << junk;
        EXPECT_EQ(s.splitter.Pending(), 0u) << junk;
    }
}

TEST(AnswerSplitter, WithoutAPauseTheReadGoesOnTheAnswerAndAStaleAnswerIsDroppedAtTheNextRead) {
    const CAnswerSplitter::Options defaults;
    ClockedSplitter s;
    EXPECT_EQ(s.Feed("<A><B>"), EFeed::Ok);
    // No time has passed, so <S/> is read as a child of <B>, and with <A> still open no answer is
    // complete.
    EXPECT_EQ(s.Feed("<S/>"), EFeed::Ok);
    EXPECT_TRUE(s.answers.empty()) << "one answer over two reads";
    // Text that opens no element, after the time-out: the unclosed answer is dropped.
    s.now += defaults.pendingTimeout;
    // TimedOut reports the loss of the waiting <A><B><S/>, which never appears among the answers.
    // The new read is still processed in full and gives two answers.
    EXPECT_EQ(s.Feed("junk<S/>"), EFeed::TimedOut);
    EXPECT_EQ(s.answers, (std::vector<std::string>{"junk", "<S/>"}));
}

TEST(AnswerSplitter, ALargeAnswerReadByteByByteIsScannedOnce) {
    std::string answer = "<?xml version=\"1.0\"?><S>";
    while (answer.size() < 60000) answer += "<Panel ID=\"p\" v='a>b'><T>x</T></Panel>";
    answer += "</S>";
    ClockedSplitter s;
    // ASSERT ends the test at the first wrong result instead of reporting some 60000 of them.
    for (const char c : answer) ASSERT_EQ(s.Feed(std::string(1, c)), EFeed::Ok);
    EXPECT_EQ(s.answers, std::vector<std::string>{answer});
    // Allows each byte to be looked at twice on average. Starting again from the front at every
    // read would take about 60000 * 60000 / 2, or 1.8 billion, steps.
    EXPECT_LE(s.splitter.Scanned(), 2 * answer.size());
}

}  // namespace
