#pragma once
// Turns the data of one data block of the coin change module into a CHSEvent
// and keeps the machine, hopper and counter blocks of the answers. Bytes the
// block does not hold read as 0. Used by the driver's reader thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "rororoduz/include/CHSEvent.h"
#include "rororoduz/src/CDebugTracelog.h"

namespace esm2500 {

struct HopperInfo {
    std::array<std::uint8_t, 6> flags{};  // status bits 7, 5, 4, 2, 1, 0
    std::uint32_t coinKind = 0;           // hoppers 2 and 3: 10 or 5
};

struct DecodeOutcome {
    enum class Action {
        Ignore,  // nothing stored, acknowledged or signalled
        Store,   // into the answer table, then acknowledged unless `acknowledge` is false
        Queue,   // to the end of the event queue, not acknowledged
    };
    Action action = Action::Ignore;
    CHSEvent event;
    std::uint16_t code = 0;
    bool acknowledge = false;
    std::optional<std::int32_t> state;  // the module state the block sets
    bool encashConsumed = false;        // a 0x30 answer taken as the encash answer
};

class CHSAnswerDecoder {
public:
    explicit CHSAnswerDecoder(CDebugTracelog& trace) : m_trace(trace) {}

    DecodeOutcome Decode(std::span<const std::uint8_t> data, bool encashPending);

    // The module state of the last machine-status block: 2 when bit 6 or 3 of
    // machine byte A was set, else 1.
    std::int32_t StateFromFlags() const { return (m_MachineInfo[0] || m_MachineInfo[1]) ? 2 : 1; }
    const std::array<std::uint8_t, 4>& ErrorReport() const { return m_lastChsErrorReport; }
    const std::array<std::int16_t, 2>& CoinOutput() const { return m_CoinOutputInfo; }
    const std::array<std::uint8_t, 4>& Version() const { return m_VersionNumber; }
    bool MachineOk() const { return m_bMachineOk; }

private:
    void Trace(std::string_view text, std::source_location where = std::source_location::current()) const;
    void ParseMachineBlock(std::span<const std::uint8_t> data);
    // The two action bytes and the four coin counters of status and state-change answers.
    void ParseActionsAndCounters(std::span<const std::uint8_t> data);
    void ParseCoinCounters(std::span<const std::uint8_t> data, std::size_t offset);
    void FillEvent(CHSEvent& event, std::uint16_t code) const;
    std::uint32_t DecodeHopperId(std::span<const std::uint8_t> data, std::uint32_t& result) const;

    CDebugTracelog& m_trace;
    std::array<std::uint8_t, 6> m_MachineInfo{};
    std::array<HopperInfo, 4> m_HopperInfo{};
    std::array<std::int16_t, 8> m_HopperNumberInfo{};
    std::array<std::uint8_t, 4> m_lastChsErrorReport{};
    std::array<std::uint8_t, 6> m_MachineActionInfo{};
    std::array<std::int16_t, 4> m_CoinInsertInfo{};
    std::array<std::int16_t, 2> m_CoinOutputInfo{};
    std::array<std::int16_t, 4> m_DumpResult{};
    std::array<std::uint8_t, 4> m_VersionNumber{};
    bool m_bMachineOk = false;
};

}  // namespace esm2500
