/*
 * Checks how supervision tag lines become dictionary entries and how the reader answers questions
 * about them. The fixture writes an ini file under a temporary root and reloads its own reader, so
 * a test lays content first and asks afterwards. Further tests cover odd keys, the moment a
 * separate reader picks up the file, and many threads reading one loaded dictionary.
 */
#include <cstring>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Data/SupervisionTagReader.h"
#include "tests/support/TestRoot.h"

namespace {

// The root is declared before the reader, so it is constructed first and outlives it.
class SupervisionTagReaderTest : public ::testing::Test {
protected:
    // Reload is needed because a reader that has already answered a question keeps its dictionary
    // and would not notice the new file.
    void Lay(const std::string& content) {
        m_root.WriteFile("Data/Parameters/SupervisionTag.ini", content);
        m_reader.Reload();
    }
    SupervisionTagReader& Reader() { return m_reader; }

    testsupport::TestRoot m_root;
    SupervisionTagReader m_reader;
};

// One value and what it must yield. The positions are managed, bulk, anyType, always, generated,
// event and event tag; positions left out count as zero or empty. With known false, the other
// expectations are not compared.
struct TagCase {
    const char* line;  // the value after "TAG="
    bool known;
    bool managed, bulk;
    int anyType;
    bool always, generated, event;
    const char* eventTag;
};

// Numbers are read leniently: blanks around them are skipped, x gives 0, 1y gives 1 and 4z gives
// 4, which counts as true. The tag is kept only when the event flag is set, so METSER after a 0
// yields an empty tag. Positions after the seventh are ignored.
TEST_F(SupervisionTagReaderTest, ReadsEachPositionOfTheLine) {
    const TagCase cases[] = {
        {"1", true, true, false, 0, false, false, false, ""},
        {"1,1,1,0,0,0", true, true, true, 1, false, false, false, ""},
        {"1,1,2,0,1,1,METSER", true, true, true, 2, false, true, true, "METSER"},
        {"1,1,2,0,1,0,METSER", true, true, true, 2, false, true, false, ""},
        {" 0 , 1 , 7 , 1 , 0 , 1 , LONGEVENTTAG ", true, false, true, 7, true, false, true, "LONGEVENTTAG"},
        {"1,1,1,1,1,1,METSER,9,9,9", true, true, true, 1, true, true, true, "METSER"},
        {"x,1y,-3,+0,  4z,  ,", true, false, true, -3, false, true, false, ""},
        {"", false, false, false, 0, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Lay(std::string("[EVENT_SYNTHESIS_RULE]\nTAG=") + c.line + "\n");
        // The start values 9 and 99 match no expected result, so an output that was not written
        // shows up.
        unsigned char managed = 9, always = 9, generated = 9, event = 9;
        int anyType = 99;
        ASSERT_EQ(Reader().IsManagedBySps("TAG", managed), c.known);
        if (!c.known) {
            EXPECT_EQ(managed, 9);  // left unchanged
            EXPECT_FALSE(Reader().IsInBulkRead("TAG"));
            continue;
        }
        ASSERT_TRUE(Reader().IsAlwaysLogged("TAG", always));
        ASSERT_TRUE(Reader().IsGenerated("TAG", generated));
        ASSERT_TRUE(Reader().GeneratesEvent("TAG", event));
        ASSERT_TRUE(Reader().GetAnyType("TAG", anyType));
        EXPECT_EQ(managed != 0, c.managed);
        EXPECT_EQ(Reader().IsInBulkRead("TAG"), c.bulk);
        EXPECT_EQ(anyType, c.anyType);
        EXPECT_EQ(always != 0, c.always);
        EXPECT_EQ(generated != 0, c.generated);
        EXPECT_EQ(event != 0, c.event);
        std::map<std::string, SSupervisionTag> tags;
        Reader().CopyTags(tags);
        ASSERT_EQ(tags.count("TAG"), 1u);
        EXPECT_EQ(tags["TAG"].generatedEventTag, c.eventTag);
        // Eight bytes hold seven characters and the terminator, so LONGEVENTTAG comes back as
        // LONGEVE, while CopyTags above returns it whole. The x filling makes a missing terminator
        // visible.
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_TRUE(Reader().GetGeneratedEventTag("TAG", buffer));
        EXPECT_EQ(std::string(buffer), std::string(c.eventTag).substr(0, 7));
    }
}

TEST_F(SupervisionTagReaderTest, FileAndKeyEdgeCases) {
    // No file, then a file without the section: an empty dictionary.
    Lay("");
    // The 7 must survive both failed lookups, as an unknown tag leaves the output untouched.
    unsigned char flag = 7;
    EXPECT_FALSE(Reader().IsManagedBySps("SPSCOM", flag));
    Lay("[OTHER]\nSPSCOM=1\n");
    EXPECT_FALSE(Reader().IsManagedBySps("SPSCOM", flag));
    EXPECT_EQ(flag, 7);

    // 300 characters exceed the 259 that are kept of a key.
    const std::string longKey(300, 'K');
    Lay("[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0\nspscom=0,0,2\nREPEAT=1\nREPEAT=0,1,2\n=1,1\nEMPTY=\n" + longKey +
        "=1\n");
    std::map<std::string, SSupervisionTag> tags;
    Reader().CopyTags(tags);
    // Names are exact: another case is another tag (or none).
    EXPECT_TRUE(Reader().IsManagedBySps("SPSCOM", flag));
    EXPECT_EQ(flag, 1);
    int anyType = 0;
    ASSERT_TRUE(Reader().GetAnyType("spscom", anyType));
    EXPECT_EQ(anyType, 2);
    EXPECT_FALSE(Reader().IsManagedBySps("Spscom", flag));
    // A repeated key: the later line wins.
    ASSERT_TRUE(Reader().GetAnyType("REPEAT", anyType));
    EXPECT_EQ(anyType, 2);
    // The bulk flag appears only in the second REPEAT line, so this also shows that the later line
    // counts.
    EXPECT_TRUE(Reader().IsInBulkRead("REPEAT"));
    // Empty key or value: not in the dictionary; a long key is cut to 259 characters.
    EXPECT_EQ(tags.count(""), 0u);
    EXPECT_EQ(tags.count("EMPTY"), 0u);
    EXPECT_EQ(tags.count(longKey.substr(0, 259)), 1u);
    // The name asked for is not cut, so the full 300 characters do not match the stored 259.
    EXPECT_FALSE(Reader().IsManagedBySps(longKey, flag));
    // SPSCOM, spscom, REPEAT and the cut long key remain.
    EXPECT_EQ(tags.size(), 4u);
}

// Uses two readers of its own, not the fixture's. The first loads through a question, the second
// through an explicit Load after the file has been replaced, so the two hold different
// dictionaries at the same time.
TEST_F(SupervisionTagReaderTest, EachDictionaryReadsTheFileAtItsFirstQuestionAndKeepsIt) {
    SupervisionTagReader first;
    SupervisionTagReader second;
    m_root.WriteFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nSPSCOM=1,1,0\n");
    EXPECT_TRUE(first.IsInBulkRead("SPSCOM"));
    m_root.WriteFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\nSTKOUT=1,1,0\n");
    // The first keeps what it read; the second reads the file as it stands at its first question.
    second.Load();
    EXPECT_TRUE(first.IsInBulkRead("SPSCOM"));
    EXPECT_FALSE(first.IsInBulkRead("STKOUT"));
    EXPECT_FALSE(second.IsInBulkRead("SPSCOM"));
    EXPECT_TRUE(second.IsInBulkRead("STKOUT"));
}

TEST_F(SupervisionTagReaderTest, ParallelReadersSeeOneDictionary) {
    std::string content = "[EVENT_SYNTHESIS_RULE]\n";
    // The third position varies with the number, for example T5=1,1,2, so a value taken from
    // another tag can be noticed.
    for (int i = 0; i < 200; ++i) content += "T" + std::to_string(i) + "=1,1," + std::to_string(i % 3) + "\n";
    Lay(content);
    // The threads only count mismatches; the single check comes after they have all been joined.
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([this, &faults] {
            for (int round = 0; round < 200; ++round) {
                // Steps of 7 give 29 names a round, from T0 to T196.
                for (int i = 0; i < 200; i += 7) {
                    int anyType = -1;
                    if (!Reader().GetAnyType("T" + std::to_string(i), anyType) || anyType != i % 3) ++faults;
                    if (!Reader().IsInBulkRead("T" + std::to_string(i))) ++faults;
                }
                std::map<std::string, SSupervisionTag> copy;
                Reader().CopyTags(copy);
                if (copy.size() != 200) ++faults;
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(faults, 0);
}

}  // namespace
