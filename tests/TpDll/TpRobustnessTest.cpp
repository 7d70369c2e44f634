// The library under hostile input: random and mutated card images through the
// read machines of both card types, parameter records mutated and cut before
// the fare tables are built from them. Each case ends in a result code or a
// refusal. Fixed seeds and short runs by default; KIV_TP_ROBUSTNESS_ROUNDS
// multiplies the rounds and KIV_TP_ROBUSTNESS_SEED changes the seeds.
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TpDll/TpCscCard.h"
#include "tests/TpDll/TpTestTool.h"
#include "TpDll/CTpAutomaton.h"
#include "TpDll/tpef/TpFieldIds.h"

namespace tptest {
namespace {

unsigned Rounds(unsigned base) {
    const char* factor = std::getenv("KIV_TP_ROBUSTNESS_ROUNDS");
    const unsigned n = factor != nullptr ? static_cast<unsigned>(std::strtoul(factor, nullptr, 10)) : 1;
    return base * (n == 0 ? 1 : n);
}
std::uint32_t Seed(std::uint32_t base) {
    const char* seed = std::getenv("KIV_TP_ROBUSTNESS_SEED");
    return base + (seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 0);
}

template <typename Record>
bool Decode(paramgen::Bytes bytes, Record& record, bool_t (*routine)(XDR*, Record*)) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    XDR stream;
    xdrmem_create(&stream, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()), XDR_DECODE);
    const bool ok = routine(&stream, &record) != 0;
    xdr_destroy(&stream);
    if (!ok) xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char*>(&record));
    return ok;
}

class TpRobustness : public CscCardFixture {
protected:
    std::mt19937 m_random{Seed(6200)};
    std::uint32_t Next(std::uint32_t n) { return static_cast<std::uint32_t>(m_random() % n); }

    // A card derived from a good one: some bytes, blocks or value copies changed.
    void Mutate(CardHarness& card) {
        switch (Next(5)) {
            case 0:  // bit flips anywhere
                for (unsigned i = Next(8) + 1; i > 0; --i)
                    card.Card()[Next(64)][Next(16)] ^= static_cast<std::uint8_t>(1u << Next(8));
                break;
            case 1:  // one whole block random
                for (auto& byte : card.Card()[Next(32)]) byte = static_cast<std::uint8_t>(Next(256));
                break;
            case 2:  // the directory, product and allocation tables
                for (const unsigned b : {1u, 2u, 24u, 25u, 28u})
                    card.Card()[b][Next(16)] = static_cast<std::uint8_t>(Next(256));
                break;
            case 3:  // the two values disagree
                SetValueBlock(card.Card()[8 + Next(2)], Next(1000), static_cast<std::uint8_t>(Next(256)));
                break;
            default:  // everything random
                for (auto& block : card.Card())
                    for (auto& byte : block) byte = static_cast<std::uint8_t>(Next(256));
                break;
        }
        if (Next(4) == 0) card.FailRead(static_cast<int>(Next(32)));
    }

    // Runs the command and checks that it ends; its result.
    std::uint16_t Ends(CardHarness& card, std::uint16_t command) {
        std::uint16_t result = PROCESS_NOK;
        int calls = 0;
        for (; calls < 200; ++calls) {
            result = Run(command);
            if (result == CSC_BLOC_TO_RD_OR_WR) {
                (void)card.ExecuteWrites(Ctx());
                card.ExecuteReads(Ctx());
            } else if (result != CSC_BLOC_TO_GO_ON && result != FIELD_DATA_TO_INPUT) {
                break;
            }
        }
        EXPECT_LT(calls, 200) << "command " << command << " did not end";
        return result;
    }
};

TEST_F(TpRobustness, ContactlessImagesThroughTheReadMachines) {
    const CardHarness good = Build(Fields(12, 100));
    for (unsigned round = 0; round < Rounds(150); ++round) {
        SCOPED_TRACE(round);
        CardHarness card = good;
        Mutate(card);
        const std::uint16_t command = std::array<std::uint16_t, 3>{17, 26, 27}[Next(3)];
        Forget();
        const std::uint16_t result = Ends(card, command);
        if (result != CSC_READ_BLOC_OK) continue;
        // A card that reads goes on through a few commands with random requests.
        for (const std::uint16_t next : {19, 32, 92, 40, 100}) {
            Ctx().SubCode = static_cast<std::uint16_t>(Next(12));
            Ctx().RequestRejectCode = static_cast<std::uint8_t>(std::array<unsigned, 5>{0, 109, 110, 153, 35}[Next(5)]);
            Ctx().FineAmount = static_cast<std::int32_t>(Next(2000)) - 500;
            Ctx().StepProcess = next == 40 ? 10 : 1;
            Ctx().MetroLine = 1;
            (void)Ends(card, next);
        }
    }
}

TEST_F(TpRobustness, UltralightImagesThroughTheAutomaton) {
    for (unsigned round = 0; round < Rounds(100); ++round) {
        std::string hex;
        for (unsigned i = 0; i < 128; ++i) hex += "0123456789abcdef"[Next(16)];
        TestTool tool(hex);
        tool.readAnswerBytes = static_cast<std::uint16_t>(Next(4) == 0 ? Next(64) : 64);
        CTpAutomaton automaton(&tool);
        Ctx().CardType = kTpCardUltralight;
        Ctx().CstType = static_cast<std::uint8_t>(5 + Next(2));
        Ctx().ReadStep = 1;
        std::uint16_t code = 0;
        bool read = false;
        (void)automaton.CardInformation(&Ctx(), &code, &read);
        EXPECT_LE(code, 209);
    }
}

// Parameter records encoded by paramgen, bytes changed or cut, decoded and built into the fare tables.
TEST_F(TpRobustness, MutatedAndCutParameterRecords) {
    const paramgen::Bytes overall = paramgen::EncodeOverall(paramgen::Parse(kDefaultOverall));
    const paramgen::Bytes fare = paramgen::EncodeFareParameters(paramgen::Parse(kCscFare));
    for (unsigned round = 0; round < Rounds(150); ++round) {
        SCOPED_TRACE(round);
        paramgen::Bytes o = overall;
        paramgen::Bytes f = fare;
        paramgen::Bytes& victim = Next(2) == 0 ? o : f;
        if (Next(3) == 0) {
            victim.resize(Next(static_cast<std::uint32_t>(victim.size())));
        } else {
            for (unsigned i = Next(6) + 1; i > 0; --i)
                victim[Next(static_cast<std::uint32_t>(victim.size()))] = static_cast<std::uint8_t>(Next(256));
        }
        OverallParamFile overallFile{};
        EodFile fareFile{};
        const bool overallOk = Decode(o, overallFile, xdr_OverallParamFile);
        const bool fareOk = Decode(f, fareFile, xdr_EodFile);
        Ctx().OverallSystemParameters =
            overallOk && overallFile.Entries.count > 0 ? &overallFile.Entries.items[0].Set : nullptr;
        Ctx().FareParameters =
            fareOk && fareFile.Entries.count > 0 && fareFile.Entries.items[0].DataType == kEodFareParameters
                ? &fareFile.Entries.items[0].Fare
                : nullptr;
        Ctx().EquipmentType = 8;
        const std::uint16_t result = Run(16);
        EXPECT_TRUE(result == COMMAND_OK || result == PROCESS_NOK || result == 9) << result;
        if (overallOk)
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_OverallParamFile), reinterpret_cast<char*>(&overallFile));
        if (fareOk) xdr_free(reinterpret_cast<xdrproc_t>(xdr_EodFile), reinterpret_cast<char*>(&fareFile));
    }
    m_card.Bind(Ctx());
}

}  // namespace
}  // namespace tptest
