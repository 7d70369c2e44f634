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

#include "platform/Library.h"
#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpParamRecords.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/TpCodes.h"
#include "TpDll/TpExports.h"
#include "TpDll/TpgContext.h"

namespace tptest {
namespace {

// The defined global and weak symbols of a shared library's dynamic symbol table.
std::set<std::string> DynamicExports(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

class TpLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    EXPECT_EQ(DynamicExports(KIV_PIVREL_LIBRARY), (std::set<std::string>{"CreateAutomaton", "GetDllVersion"}));
    EXPECT_EQ(m_library.Symbol<void*>("_Z6TP_RunP10TpgContext"), nullptr);
    EXPECT_EQ(std::u16string(m_version()), u"5.5.2");
}

TEST_F(TpLibraryTest, AnAutomatonInitialisesAContext) {
    TestTool tool;
    std::unique_ptr<ITpAutomaton> automaton(m_create(&tool));
    ASSERT_NE(automaton, nullptr);
    auto block = std::make_unique<TpgDataBlock>();
    block->Context.MediaWorkArea = &block->WorkArea;
    ParamRecords records;
    records.Bind(block->Context);
    block->Context.CardType = 5;
    std::uint16_t code = 99;
    EXPECT_TRUE(automaton->InitializeTP(&block->Context, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(block->Context.CardType, 1);
    EXPECT_EQ(block->Context.Display[0], u'5');
    EXPECT_EQ(block->Context.Display[kTpDisplayLineChars], u'T');
    EXPECT_TRUE(tool.HasTrace(3, "InitializeTP() - Res = COMMAND_OK - TP_NO_ERROR"));
    block->Context.TpLibraryVersion = 1;
    EXPECT_FALSE(automaton->InitializeTP(&block->Context, &code));
    EXPECT_TRUE(tool.HasTrace(3, "InitializeTP() - Res = TPG_KO"));
}

}  // namespace
}  // namespace tptest
