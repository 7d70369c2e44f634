/*
 * Checks the XDR routines of the parameter files with golden fixtures. A table pairs each fixture
 * with a function that decodes it, encodes it again and looks at a few fields; one test compares
 * the bytes and another feeds the same functions every shortened version. The remaining tests give
 * single routines impossible counts and lengths, or entry types they do not encode.
 */
#include "Data/XdrParameterRecords.h"
#include "tests/Data/XdrTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace xdrtest;

namespace {

// Decodes a golden file into a fresh record, re-encodes it, frees it.
template <typename T>
struct Family {
    // Success requires that the stream is used up exactly, so leftover bytes count as failure. The
    // encoding gets 64 bytes more than the input; output beyond that would come back empty and
    // fail the comparison.
    static bool RoundTrip(bool_t (*routine)(XDR*, T*), const Bytes& golden, Bytes* reencoded,
                          const std::function<void(const T&)>& check = {}) {
        // Value initialisation leaves the pointers null, so the decoder allocates what it needs.
        auto record = std::make_unique<T>();
        std::size_t offset = 0;
        const bool ok = Decode(routine, *record, golden, &offset) && offset == golden.size();
        if (ok) {
            *reencoded = Encode(routine, *record, golden.size() + 64);
            if (check) {
                // An ASSERT inside the check leaves only the check. The test is marked as failed,
                // but the function still returns true.
                check(*record);
            }
        }
        // Runs on both paths, because a decode that fails halfway can leave allocated arrays
        // behind.
        XdrRelease(routine, record.get());
        return ok;
    }
};

// The std::function hides the record type, so files of different types fit in one table.
struct GoldenCase {
    const char* file;
    // Decodes, re-encodes and checks a few fields; false when decoding fails.
    std::function<bool(const Bytes&, Bytes*)> roundTrip;
};

const GoldenCase kGoldenCases[] = {
    {"eod_agents.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<EodFile>::RoundTrip(xdr_EodFile, g, out, [](const EodFile& f) {
             ASSERT_EQ(+f.Entries.count, 1u);
             EXPECT_EQ(+f.Entries.items[0].DataType, kEodAgentList);
             ASSERT_EQ(+f.Entries.items[0].Agents.Agents.count, 2u);
             EXPECT_NE(+f.Entries.items[0].Agents.Agents.items, nullptr);  // allocated on decoding
         });
     }},
    {"eod_blacklist.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<EodFile>::RoundTrip(
             xdr_EodFile, g, out, [](const EodFile& f) { EXPECT_EQ(+f.Entries.items[0].Black.RangesC.count, 1u); });
     }},
    {"eod_fare.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<EodFile>::RoundTrip(xdr_EodFile, g, out, [](const EodFile& f) {
             const FareParameters& fare = f.Entries.items[0].Fare;
             EXPECT_EQ(+fare.Lists.count, 2u);
             // Lists is a list of lists, and each inner list carries its own count.
             EXPECT_EQ(+fare.Lists.items[0].count, 2u);
             EXPECT_EQ(+fare.Texts.Groups.items[0].Entries.count, 2u);
         });
     }},
    {"eqp_params.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<EqpParamFile>::RoundTrip(xdr_EqpParamFile, g, out, [](const EqpParamFile& f) {
             EXPECT_EQ(+f.FileDataType, 2u);
             EXPECT_EQ(+f.Entries.items[0].Set.Items.count, 2u);
         });
     }},
    {"program_list.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<ProgramListFile>::RoundTrip(xdr_ProgramListFile, g, out, [](const ProgramListFile& f) {
             ASSERT_EQ(+f.Entries.count, 2u);
             EXPECT_STREQ(+f.Entries.items[0].Location, "C:\\KIV\\bin");
             EXPECT_STREQ(+f.Entries.items[1].Name, "Pivrel");
             EXPECT_EQ(+f.Entries.items[1].ProgramDataType, 2);
         });
     }},
    {"overall_params.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<OverallParamFile>::RoundTrip(xdr_OverallParamFile, g, out, [](const OverallParamFile& f) {
             EXPECT_EQ(+f.Entries.items[0].Set.Stations.count, 2u);
         });
     }},
    {"catalogue.xdr",
     [](const Bytes& g, Bytes* out) {
         return Family<McfFile>::RoundTrip(xdr_McfFile, g, out, [](const McfFile& f) {
             EXPECT_EQ(+f.FileDataType, 20u);
             ASSERT_EQ(+f.Entries.count, 2u);
             EXPECT_EQ(+f.Entries.items[1].DataType, 8u);
             EXPECT_STREQ(+f.Entries.items[1].Text3, "abc");
             // An empty string decodes to a pointer to empty text, not to null.
             EXPECT_STREQ(+f.Entries.items[0].Text3, "");
         });
     }},
};

}  // namespace

TEST(XdrParameterRecords, GoldenFilesDecodeAndReencodeByteForByte) {
    for (const GoldenCase& c : kGoldenCases) {
        const Bytes golden = ReadFixture(c.file);
        ASSERT_FALSE(golden.empty()) << c.file;
        Bytes reencoded;
        EXPECT_TRUE(c.roundTrip(golden, &reencoded)) << c.file;
        EXPECT_EQ(reencoded, golden) << c.file;
    }
}

// Cuts at every byte, not just at unit borders, from an empty stream to one byte short. Each file
// is one record that needs all its bytes, so no cut can succeed.
TEST(XdrParameterRecords, EveryTruncationFailsCleanly) {
    for (const GoldenCase& c : kGoldenCases) {
        const Bytes golden = ReadFixture(c.file);
        for (std::size_t cut = 0; cut < golden.size(); ++cut) {
            const Bytes truncated(golden.begin(), golden.begin() + cut);
            Bytes unused;
            EXPECT_FALSE(c.roundTrip(truncated, &unused)) << c.file << " cut at " << cut;
        }
    }
}

TEST(XdrParameterRecords, HostileCountsAndLengthsAreRefused) {
    // An EOD file announcing 0xFFFFFFF0 entries in a few bytes.
    {
        // The third unit is the entry count, and only three units follow it.
        const Bytes bytes = Units({1, 0, 0xFFFFFFF0, 32, 0, 0});
        EodFile file{};
        EXPECT_FALSE(Decode(xdr_EodFile, file, bytes));
        // Checked before XdrRelease, so it shows that the count was refused without leaving an
        // array behind.
        EXPECT_EQ(+file.Entries.items, nullptr);
        XdrRelease(xdr_EodFile, &file);
    }
    // A program list whose first string claims 4 GB.
    {
        // The entry count of 1 is plausible, so the failure comes from the string length
        // 0xFFFFFFF0 inside the entry. The entry array may exist by then, hence the release before
        // the null check.
        const Bytes bytes = Units({3, 0, 1, 7, 0xFFFFFFF0, 0x41414141});
        ProgramListFile file{};
        EXPECT_FALSE(Decode(xdr_ProgramListFile, file, bytes));
        XdrRelease(xdr_ProgramListFile, &file);
        EXPECT_EQ(+file.Entries.items, nullptr);
    }
    // More elements than units left.
    {
        UInt16List list{};
        // The count says 3, but only the units 5 and 6 are left.
        EXPECT_FALSE(Decode(xdr_UInt16List, list, Units({3, 5, 6})));
        EXPECT_EQ(+list.items, nullptr);
    }
    // A count within the bound whose last element is cut: what was allocated is released.
    {
        FareCellList cells{};
        // Six units are enough for a count of 2 to pass the bound, yet too few to complete both
        // cells.
        EXPECT_FALSE(Decode(xdr_FareCellList, cells, Units({2, 1, 2, 3, 4, 5, 6})));
        XdrRelease(xdr_FareCellList, &cells);
        EXPECT_EQ(+cells.items, nullptr);
    }
}

// Apart from its type each entry is zeroed, so an empty result comes from the type alone.
TEST(XdrParameterRecords, EntryTypesWithoutArmFail) {
    EodEntry eod{};
    eod.DataType = 31;
    EXPECT_TRUE(Encode(xdr_EodEntry, eod).empty());
    EqpParamEntry eqp{};
    eqp.DataType = 3;
    EXPECT_TRUE(Encode(xdr_EqpParamEntry, eqp).empty());
    OverallParamEntry overall{};
    overall.DataType = 2;
    EXPECT_TRUE(Encode(xdr_OverallParamEntry, overall).empty());
}
