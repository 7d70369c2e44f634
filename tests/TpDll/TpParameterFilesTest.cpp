// The automaton's loaders of the central parameter files.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Data/XdrParameterRecords.h"
#include "EodFixtureWriter.h"
#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/CTpAutomaton.h"

namespace tptest {
namespace {

class TpParameterFilesTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const paramgen::Bytes& bytes) {
        const auto path = m_root.Path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    testsupport::TestRoot m_root;
    TestTool m_tool;
    CTpAutomaton m_automaton{&m_tool};
};

TEST_F(TpParameterFilesTest, AnOverallFileDecodes) {
    const paramgen::Bytes bytes = paramgen::EncodeOverall(paramgen::Parse("provider=3 stations=1:A,2:B,3:C"));
    OverallParamFile record{};
    EXPECT_EQ(m_automaton.LoadOverallParametersFile(&record, 0, Write("afcsosp.dat", bytes).c_str()),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(record.Entries.count, 1u);
    EXPECT_EQ(record.Entries.items[0].Set.ServiceProviderId, 3);
    EXPECT_EQ(+record.Entries.items[0].Set.Stations.count, 3u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_OverallParamFile), reinterpret_cast<char*>(&record));
}

TEST_F(TpParameterFilesTest, AnEodFileDecodes) {
    const paramgen::Bytes bytes = paramgen::EncodeEodOfType(5);
    EodFile record{};
    EXPECT_EQ(m_automaton.LoadEodFile(&record, 0, Write("ppfatab.dat", bytes).c_str()), static_cast<int>(bytes.size()));
    ASSERT_EQ(record.Entries.count, 1u);
    EXPECT_EQ(record.Entries.items[0].DataType, kEodFareParameters);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_EodFile), reinterpret_cast<char*>(&record));
}

TEST_F(TpParameterFilesTest, UnreadableEmptyAndTruncatedFilesGiveNothing) {
    paramgen::Bytes truncated = paramgen::EncodeOverall(paramgen::Parse("stations=1:A,2:B"));
    truncated.resize(truncated.size() / 2);
    for (const std::string& path :
         {Write("truncated.dat", truncated), Write("empty.dat", {}), (m_root.Path() / "absent.dat").string()}) {
        SCOPED_TRACE(path);
        OverallParamFile record{};
        record.Entries.count = 5;
        EXPECT_EQ(m_automaton.LoadOverallParametersFile(&record, 0, path.c_str()), 0);
        EXPECT_EQ(record.Entries.count, 0u);
        EXPECT_EQ(+record.Entries.items, nullptr);
    }
}

}  // namespace
}  // namespace tptest
