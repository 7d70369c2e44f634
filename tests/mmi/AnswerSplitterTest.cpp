// Cutting the unframed answer stream into whole answers.
#include "mmi/AnswerSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    for (const std::string& read : GetParam().reads) EXPECT_TRUE(splitter.Feed(read, answers));
    EXPECT_EQ(answers, GetParam().answers);
    EXPECT_EQ(splitter.Pending(), GetParam().pending);
}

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
                      SplitCase{"incomplete waits", {"<S><Panel ID=\"3\">"}, {}, 17}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(AnswerSplitter, DropsWhatPassesSixtyFourKibibytesWithoutACompleteElementAndReadsOn) {
    CAnswerSplitter splitter;
    std::vector<std::string> answers;
    EXPECT_TRUE(splitter.Feed("<S><P>", answers));
    EXPECT_FALSE(splitter.Feed(std::string(CAnswerSplitter::kMaxPending, 'x'), answers));
    EXPECT_EQ(splitter.Pending(), 0u);
    EXPECT_TRUE(splitter.Feed("<S/>", answers));
    EXPECT_EQ(answers, std::vector<std::string>{"<S/>"});
}

}  // namespace
