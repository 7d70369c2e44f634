#pragma once
// The core bound to parameter records that know contactless products, with a
// card image builder and a driver that runs a media command as the automaton
// does, block exchange by block exchange, on a CardHarness.
#include <cstdint>

#include "tests/TpDll/TpCardHarness.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpCscCardImage.h"
#include "TpDll/TpCodes.h"

namespace tptest {

class CscCardFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_card.Bind(Ctx());
        ASSERT_EQ(Run(16), COMMAND_OK);
        TP_ResetCommandEntries();
    }

    static CscFields Fields(std::uint8_t product, std::uint32_t value) { return CscCardFields(product, value); }

    // The card image of the fields, encoded through their product's layout.
    CardHarness Build(const CscFields& fields) {
        static const CscFields* current = nullptr;
        current = &fields;
        EXPECT_EQ(Within([] { CscEncodeCard(*current); }), COMMAND_OK);
        CardHarness card = CscCardOfWriteImage(fields);
        Forget();
        TP_ResetCommandEntries();  // command 7 is the sale again
        return card;
    }
    static void SetValueBlock(std::array<std::uint8_t, kTpBlockBytes>& block, std::uint32_t value,
                              std::uint8_t address) {
        CscSetValueBlock(block, value, address);
    }
    void Forget() { CscForget(Ctx()); }

    std::uint16_t Drive(CardHarness& card, std::uint16_t command, bool* complete = nullptr) {
        return CscDrive(card, Ctx(), command, complete);
    }
    // A read (17) from its first step.
    std::uint16_t Read(CardHarness& card, std::uint16_t command = 17) {
        Forget();
        return Drive(card, command);
    }

    ParamRecords m_card{kDefaultOverall, kCscFare};
};

}  // namespace tptest
