// The built libPivrel.so, loaded as the bridge loads it.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Data/XdrParameterRecords.h"
#include "EodFixtureWriter.h"
#include "platform/Library.h"
#include "tests/support/TestRoot.h"
#include "tests/support/TpParamRecords.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/TpCodes.h"
#include "TpDll/TpExports.h"
#include "TpDll/TpgContext.h"

namespace tptest {
namespace {

// The defined global and weak symbols of a shared library's dynamic symbol table.
std::set<std::string> DynamicExports(const std::string& path) {
    // The whole file is held in memory as bytes. A file that cannot be opened gives an empty
    // image, and the size check below then returns an empty set.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    // The ELF structures are copied out with memcpy because a byte buffer promises neither their
    // alignment nor their type.
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr& strings = sections[section.sh_link];
        // The loop condition leaves out a partial entry at the end of the section.
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are the library's imports, and local ones cannot be linked
            // against; neither is an export. The null entry at index 0 is undefined too and drops
            // out here.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            // st_name is an offset into the string section, where the name ends with a NUL.
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// Loads the library anew for each test and looks up its two entry points. Automatons made through
// m_create are locals of a test body, so they are gone before m_library is destroyed; keep it that
// way, as their code lives in the library.
class TpLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can call both
        // function pointers without a check.
        ASSERT_TRUE(m_library.Load(KIV_PIVREL_LIBRARY)) << m_library.Error();
        m_create = m_library.Symbol<CreateAutomatonFn>(kCreateAutomatonExport);
        m_version = m_library.Symbol<GetDllVersionFn>(kGetDllVersionExport);
        ASSERT_NE(m_create, nullptr);
        ASSERT_NE(m_version, nullptr);
    }

    testsupport::TestRoot m_root;
    platform::Library m_library;
    CreateAutomatonFn m_create = nullptr;
    GetDllVersionFn m_version = nullptr;
};

TEST_F(TpLibraryTest, OnlyTheTwoExportsAreVisible) {
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(DynamicExports(KIV_PIVREL_LIBRARY), (std::set<std::string>{"CreateAutomaton", "GetDllVersion"}));
    // This is the mangled name of TP_Run(TpgContext*), an internal function that must stay hidden.
    EXPECT_EQ(m_library.Symbol<void*>("_Z6TP_RunP10TpgContext"), nullptr);
    // The exported version is a separate text from the 5.5.3 that InitializeTP puts on the
    // display; neither can be derived from the other.
    EXPECT_EQ(std::u16string(m_version()), u"5.5.2");
}

TEST_F(TpLibraryTest, AnAutomatonInitialisesAContext) {
    TestTool tool;
    // The factory hands over a raw pointer, and the unique_ptr takes ownership of it.
    std::unique_ptr<ITpAutomaton> automaton(m_create(&tool));
    ASSERT_NE(automaton, nullptr);
    auto block = std::make_unique<TpgDataBlock>();
    // The context reaches its work area through this pointer, so the two are allocated together in
    // one block.
    block->Context.MediaWorkArea = &block->WorkArea;
    ParamRecords records;
    records.Bind(block->Context);
    block->Context.CardType = 5;
    // 99 is neither answer expected here, so the 0 checked below must have been stored by the
    // call.
    std::uint16_t code = 99;
    EXPECT_TRUE(automaton->InitializeTP(&block->Context, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(+block->Context.CardType, 1);
    EXPECT_EQ(block->Context.Display[0], u'5');
    EXPECT_EQ(block->Context.Display[kTpDisplayLineChars], u'T');
    EXPECT_TRUE(tool.HasTrace(3, "InitializeTP() - Res = COMMAND_OK - TP_NO_ERROR"));
    // With this version value in the context the same call fails, and the trace carries the other
    // result text.
    block->Context.TpLibraryVersion = 1;
    EXPECT_FALSE(automaton->InitializeTP(&block->Context, &code));
    EXPECT_TRUE(tool.HasTrace(3, "InitializeTP() - Res = TPG_KO"));
}

// paramgen's files, decoded by the library's own loaders, bound into a context.
TEST_F(TpLibraryTest, InitializeTpBuildsTheTablesOfTheRecords) {
    const std::string overall = (m_root.Path() / "afcsosp.008").string();
    const std::string fare = (m_root.Path() / "ppfatab.005").string();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a loader opens it.
    auto write = [](const std::string& path, const paramgen::Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(overall, paramgen::EncodeOverall(paramgen::Parse("line=1 stops=4 stations=1:A,2:B,3:C,4:D")));
    // The ten grid values are the upper triangle of a 4 by 4 table, diagonal included: 0, 15, 20,
    // 25 from station 1, then 0, 15, 20 from station 2, 0, 15 from station 3 and 0 from station 4.
    // In group.400 and group.416 the last two parts come back as the special ticket's code and
    // price.
    write(fare, paramgen::EncodeFareParameters(paramgen::Parse(
                    "grid=0,15,20,25,0,15,20,0,15,0 products=311,400,416 group.311=7:0:0 options.311=1/8/SJT "
                    "group.400=3:401:300 group.416=4:417:500")));
    TestTool tool;
    std::unique_ptr<ITpAutomaton> automaton(m_create(&tool));
    // The records start zeroed because XDR decoding allocates an array where its pointer is null
    // and would otherwise write through a stray one.
    OverallParamFile overallRecord{};
    EodFile fareRecord{};
    ASSERT_GT(automaton->LoadOverallParametersFile(&overallRecord, 0, overall.c_str()), 0);
    ASSERT_GT(automaton->LoadEodFile(&fareRecord, 0, fare.c_str()), 0);

    auto block = std::make_unique<TpgDataBlock>();
    TpgContext& context = block->Context;
    context.MediaWorkArea = &block->WorkArea;
    // The context only points into the decoded records, so they must stay allocated until the last
    // automaton call.
    context.OverallSystemParameters = &overallRecord.Entries.items[0].Set;
    context.FareParameters = &fareRecord.Entries.items[0].Fare;
    context.EquipmentType = 8;
    context.MetroLine = 1;
    context.StationCode = context.StationCode2 = 2;
    std::uint16_t code = 99;
    EXPECT_TRUE(automaton->InitializeTP(&context, &code));
    EXPECT_EQ(code, 0);
    // From station 2 the grid holds 15, 0, 15 and 20: the zero and the repeat drop out. 25 is
    // absent because it applies only between stations 1 and 4.
    EXPECT_EQ(std::vector<std::uint16_t>(context.SaleableTokens, context.SaleableTokens + context.SaleableTokenCount),
              (std::vector<std::uint16_t>{15, 20}));
    ASSERT_EQ(+context.SpecialTicketCount, 2);
    EXPECT_EQ(+context.SpecialTicketPrice[0], 300);
    EXPECT_EQ(+context.SpecialTicketCode[1], 417);
    EXPECT_EQ(std::u16string(context.Display, context.Display + 15), u"5.5.3          ");
    EXPECT_EQ(std::u16string(context.Display + 25, context.Display + 35), u"TT VERSION");

    // The fares from station 2 (the context's StationCode) on line 1, as the grid gives them.
    struct Journey {
        std::uint16_t destination;
        int fare;
    };
    // Station 1 lies before station 2, so its fare is read from the mirrored cell, 15. The same
    // station and the unknown station 9 both give 0.
    for (const Journey& j : {Journey{1, 15}, Journey{2, 0}, Journey{3, 15}, Journey{4, 20}, Journey{9, 0}}) {
        SCOPED_TRACE(j.destination);
        EXPECT_EQ(automaton->GetFareBetweenStation(&context, 311, j.destination, 1), j.fare);
    }
    // Product 60 is not among the products written above, so it gets 0 where product 311 pays 15.
    EXPECT_EQ(automaton->GetFareBetweenStation(&context, 60, 3, 1), 0);
    // xdr_free releases what decoding allocated inside the records, not the records themselves,
    // which are locals.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_OverallParamFile), reinterpret_cast<char*>(&overallRecord));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_EodFile), reinterpret_cast<char*>(&fareRecord));
}

}  // namespace
}  // namespace tptest
