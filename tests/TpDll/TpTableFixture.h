#pragma once
// The core initialised on the default parameter records, with fare tables
// laid by the test in a buffer of its own and an option record of its own as
// the current product's.
#include <array>
#include <cstdint>
#include <vector>

#include "tests/TpDll/TpCoreFixture.h"
#include "tests/TpDll/TpTestTime.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tpval/TpDates.h"

namespace tptest {

class TableFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_EQ(Run(16), COMMAND_OK);
        m_bmf.assign(1u << 16, 0);
        for (std::size_t slot = 0; slot < kBmfHeaderSize; slot += 4) BmfPut32(m_bmf.data() + slot, kBmfAbsent);
        m_next = kBmfHeaderSize;
        Bind();
        Area().ProductOptionRecord = m_option.data();
    }
    void TearDown() override {
        TP_BindBmfTables(nullptr, false);
        CoreFixture::TearDown();
    }

    // A table of `size` zero bytes in `slot`, bound at once.
    std::uint8_t* Table(BmfSlot slot, std::size_t size) {
        BmfPut32(m_bmf.data() + slot, static_cast<std::uint32_t>(m_next));
        std::uint8_t* at = m_bmf.data() + m_next;
        m_next += size;
        Bind();
        return at;
    }
    void Bind() { TP_BindBmfTables(m_bmf.data(), true); }

    std::uint8_t& Option(std::size_t offset) { return m_option[offset]; }
    void OptionWord(std::size_t offset, std::uint16_t value) { BmfPut16(m_option.data() + offset, value); }

    // The transaction at a local time (the fixture runs in UTC).
    void At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        At(SIM_SecondsSince1970(Broken(year, month, day, hour, minute, second)));
    }
    void At(std::int64_t time) {
        Ctx().TransactionTime = static_cast<std::int32_t>(time);
        Within([] {});
    }
    static std::uint32_t PackedDate(int year, int month, int day) {
        return static_cast<std::uint32_t>(day | (month << 5) | ((year - 1980) << 9));
    }
    static std::uint16_t PackedTime(int hour, int minute, int second = 0) {
        return static_cast<std::uint16_t>((second / 2) | (minute << 5) | (hour << 11));
    }
    FieldSlot Card(unsigned field) { return FieldSlot(Ctx(), field); }

    std::vector<std::uint8_t> m_bmf;
    std::size_t m_next = 0;
    std::array<std::uint8_t, 56> m_option{};
};

}  // namespace tptest
