#pragma once
// A token on the test tool read, sold and written through the automaton on
// the library's own handlers, with the signing library loaded with a test key
// and the programs' clock set. Station 1 sells; stations 2 and 3 are 6 and 14
// away; product 301 (family 300) lasts 8 quarters of an hour, 310 and 311
// (family 310) are tokens; 311 asks a paper ticket to stay 600 seconds before
// an exit at its station of entry, every third early exit refused.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Library.h"
#include "tests/support/TestRoot.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/CTpAutomaton.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpSigner.h"

namespace tptest {

inline constexpr const char* kTokenOverall =
    "line=1 stops=3 deviation=60 stations=1:Alpha,2:Beta,3:Gamma "
    "params=57:2,58:30:2,64:3600:4,175:120:2";
inline constexpr const char* kTokenFare =
    "grid=0,6,14,0,8,0 limits=0,20 products=301,310,311,400 def.311=54:600:2,56:3 "
    "group.301=5:0:0 options.301=1/0/T;3/1/8 group.310=6:0:0 options.310=1/0/X "
    "group.311=7:0:0 options.311=1/8/SJT group.400=8:0:0 options.400=1/0/P";
// A blank token: its serial in pages 0 and 1, the rest zero.
inline constexpr const char* kBlankToken =
    "04a1b2c3 d4e5f601 00000000 00000000 00000000 00000000 00000000 00000000 "
    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";

// The signing library of the program folder, as the library loads it, with a test key.
class TestSigner {
public:
    TestSigner() {
        TP_SetSigningLibrary(KIV_SIGNING_LIBRARY);
        if (m_library.Load(KIV_SIGNING_LIBRARY)) m_load = m_library.Symbol<LoadKey>("SecurityLoadKEY");
    }
    bool Load(const std::string& path) {
        unsigned char ok = 0;
        return m_load != nullptr && m_load(path.c_str(), &ok) == 1 && ok == 1;
    }
    template <class T>
    T Symbol(const char* name) const {
        return m_library.Symbol<T>(name);
    }

private:
    using LoadKey = int (*)(const char*, unsigned char*);
    platform::Library m_library;
    LoadKey m_load = nullptr;
};

class TokenFixture : public CoreFixture {
protected:
    static constexpr std::int64_t kStart = 1797408000;  // 16 Dec 2026 08:00:00 UTC

    void SetUp() override {
        CoreFixture::SetUp();
        m_keyFile = m_root.WriteFile("key.txt", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        ASSERT_TRUE(m_signer.Load(m_keyFile.string()));
        platform::SystemTime start = platform::ToSystemTimeUtc(std::chrono::system_clock::from_time_t(kStart));
        ASSERT_TRUE(platform::SetSystemTime(start));
        m_params.Bind(Ctx());
        Begin(8);
    }
    void TearDown() override {
        platform::ResetClockOffsets();
        CoreFixture::TearDown();
    }

    // A transaction on equipment `type` (8 the ticket vending machine, 6 a gate) at station `station`.
    void Begin(std::uint8_t type, std::uint16_t station = 1, std::int64_t at = kStart) {
        Ctx().EquipmentType = type;
        Ctx().MetroLine = 1;
        Ctx().TransactionTime = static_cast<std::int32_t>(at);
        ASSERT_TRUE(m_automaton.InitializeTP(&Ctx(), &m_code)) << m_code;
        Ctx().CardType = kTpCardUltralight;
        Ctx().StationCode = station;
        Ctx().MetroLine = 1;
        Ctx().EquipmentId = 0x123456;
        Ctx().ServiceProviderId = 3;
        Ctx().TransactionTime = static_cast<std::int32_t>(at);
        Ctx().EndOfBusinessDay = static_cast<std::int32_t>(kStart + 20 * 3600);
    }
    bool Read() { return m_automaton.CardInformation(&Ctx(), &m_code, &m_flag); }
    // Read, sale and write of `product` at `price`: whether all three succeeded.
    bool Sell(std::uint16_t product, std::int32_t price = 10) {
        if (!Read()) return false;
        Ctx().SaleFareProduct = product;
        Ctx().SalePrice = price;
        if (!m_automaton.CreateCard(&Ctx(), &m_code)) return false;
        return m_automaton.AddContract(&Ctx(), &m_code, &m_flag, false);
    }
    // A gate's read and analysis at `station`, `seconds` after the start: the refusal code.
    std::uint16_t Gate(bool entry, std::uint16_t station, std::int64_t seconds) {
        Begin(6, station, kStart + seconds);
        Ctx().EntryGate = entry ? 1 : 0;
        Ctx().TPCtxIn.Antenna = 2;
        if (!Read()) return m_code != 0 ? m_code : 0xFFFF;
        Ctx().EntryGate = entry ? 1 : 0;
        Ctx().TPCtxIn.Antenna = 2;
        (void)m_automaton.Analysis(&Ctx(), &m_code, &m_flag);
        if (m_code == 0) WritePlanned();
        return m_code;
    }
    // Writes the pages the core planned onto the token, pass by pass, as a gate's reader does.
    void WritePlanned() {
        for (int pass = 1; pass <= 4; ++pass)
            for (unsigned page = 0; page < 16; ++page)
                if (Ctx().BlockStates[page].WriteOrder == pass)
                    std::memcpy(&m_tool.token[4 * page], Ctx().WriteImage[page], 4);
    }
    std::uint32_t FieldOf(std::uint8_t field) const {
        return static_cast<std::uint32_t>(m_block->Context.FieldValue[field]);
    }
    std::uint8_t& Page(unsigned page, unsigned byte) { return m_tool.token[4 * page + byte]; }

    testsupport::TestRoot m_root;
    std::filesystem::path m_keyFile;
    TestSigner m_signer;
    ParamRecords m_params{kTokenOverall, kTokenFare};
    TestTool m_tool{kBlankToken};
    CTpAutomaton m_automaton{&m_tool};
    std::uint16_t m_code = 0;
    bool m_flag = false;
};

}  // namespace tptest
