/*
 * Turns the data part of a module answer into the decoder's stored blocks and a DecodeOutcome that
 * tells the caller what to do with it. Decode reads the code and status words, and for the codes
 * it handles in full it parses the shared machine block, then the part specific to that code, and
 * last copies the stored members into the event. That order matters, because FillEvent reads
 * members and not the data. The blocks outlive the call, so an event can carry values from an
 * earlier answer. Nothing here takes a lock; CESM2500 has m_dataLock for these blocks.
 */
#include "rororoduz/src/esm2500/CHSAnswerDecoder.h"

#include <cstdlib>
#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/esm2500/Esm2500Frames.h"

namespace esm2500 {

namespace {

// Offsets count from the code word at 0; the status word is at 4. The machine block's last counter
// starts at 6 + 14 + 14 = 34 and ends at 35, so the specific part follows it directly.
constexpr std::size_t kBlock = 6;      // machine-status block within the data
constexpr std::size_t kSpecific = 36;  // answer-specific part

// A byte past the end reads as 0, so a short answer is not rejected here: its missing flags decode
// as cleared.
std::uint8_t ByteAt(std::span<const std::uint8_t> data, std::size_t offset) {
    return offset < data.size() ? data[offset] : 0;
}

// The word is reinterpreted as signed, so 0xFFFF becomes -1.
std::int16_t CountAt(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::int16_t>(WordAt(data, offset));
}

std::uint8_t Bit(std::uint8_t byte, int bit) { return static_cast<std::uint8_t>((byte >> bit) & 1u); }

// Code 0x30 answers two different commands, and only the caller's pending flag tells them apart. A
// return of 0 marks a code that Decode must leave alone.
std::uint32_t TypeOf(std::uint16_t code, bool encashPending) {
    switch (code) {
        case 0x02:
            return CHS_EVENT_HOPPER_SETTING;
        case 0x06:
            return CHS_EVENT_SET_PARAMETER;
        case 0x07:
            return CHS_EVENT_INIT;
        case 0x0C:
            return CHS_EVENT_STUTAS;
        case 0x0D:
            return CHS_EVENT_GET_VERSION_NUMBER;
        case 0x0E:
            return E_GET_HOPPER_ID;
        case 0x20:
            return CHS_EVENT_OPEN_ACCEPTER;
        case 0x21:
            return CHS_EVENT_CLOSE_ACCEPTER;
        case 0x30:
            return encashPending ? CHS_EVENT_ENCASH_TO_COINBOX : CHS_EVENT_TRANSACTION_CONTROL;
        case 0x31:
            return CHS_EVENT_CANCEL_PAY;
        case 0x32:
            return CHS_EVENT_PREPARE_REFUND;
        case 0x33:
            return CHS_EVENT_RELEASE_REFUND;
        case 0x40:
            return CHS_EVENT_COLLECTION;
        default:
            return 0;
    }
}

// Codes that TypeOf knows but that have no text of their own here, such as 0x30 or 0x40, are
// traced with the bare word.
const char* PushTrace(std::uint16_t code) {
    switch (code) {
        case 0x06:
            return "CHS_EVENT_SET_PARAMETER Push";
        case 0x07:
            return "CHS_EVENT_INIT Push";
        case 0x0C:
            return "CHS_EVENT_STUTAS Push";
        case 0x0D:
            return "CHS_EVENT_GET_VERSION_NUMBER Push";
        case 0x20:
            return "CHS_EVENT_OPEN_ACCEPTER Push";
        case 0x21:
            return "CHS_EVENT_CLOSE_ACCEPTER Push";
        case 0x32:
            return "CHS_EVENT_PREPARE_REFUND push";
        default:
            return "Push";
    }
}

}  // namespace

// Logs the position handed in as where, not the position of this wrapper.
void CHSAnswerDecoder::Trace(std::string_view text, std::source_location where) const {
    m_trace.Write(text, where.file_name(), static_cast<int>(where.line()));
}

// Overwrites the state shared by all later events, so it has to run before FillEvent and
// StateFromFlags.
void CHSAnswerDecoder::ParseMachineBlock(std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < 4; ++i) m_lastChsErrorReport[i] = ByteAt(data, kBlock + i);
    const std::uint8_t a = ByteAt(data, kBlock + 4);
    const std::uint8_t b = ByteAt(data, kBlock + 5);
    // The index in this array is not the bit number: index 0 holds bit 6 and index 1 holds bit 3
    // of the first byte. A first byte of 0x41 gives 1, 0, 0, 1. FillEvent relies on these
    // positions.
    m_MachineInfo = {Bit(a, 6), Bit(a, 3), Bit(a, 1), Bit(a, 0), Bit(b, 4), Bit(b, 3)};
    for (std::size_t h = 0; h < 4; ++h) {
        const std::uint8_t s = ByteAt(data, kBlock + 6 + h);
        m_HopperInfo[h].flags = {Bit(s, 7), Bit(s, 5), Bit(s, 4), Bit(s, 2), Bit(s, 1), Bit(s, 0)};
        // Only hoppers 2 and 3 have a kind byte, at data offsets 18 and 19; 1 selects 10 and
        // anything else 5. Hoppers 0 and 1 keep the coinKind they already had.
        if (h >= 2) m_HopperInfo[h].coinKind = ByteAt(data, kBlock + 12 + (h - 2)) == 1 ? 10 : 5;
    }
    for (std::size_t i = 0; i < 8; ++i) m_HopperNumberInfo[i] = CountAt(data, kBlock + 14 + 2 * i);

    const auto& m = m_MachineInfo;
    Trace(platform::Format("m_MachineInfo[%d][%d][%d][%d][%d][%d]", m[0], m[1], m[2], m[3], m[4], m[5]));
    for (const auto& h : m_HopperInfo) {
        const auto& f = h.flags;
        Trace(platform::Format("m_HopperInfo[%d][%d][%d][%d][%d][%d][%d]", f[0], f[1], f[2], f[3], f[4], f[5],
                               h.coinKind));
    }
    const auto& n = m_HopperNumberInfo;
    Trace(platform::Format("m_HopperNumberInfo[%d][%d][%d][%d][%d][%d][%d][%d]", n[0], n[1], n[2], n[3], n[4], n[5],
                           n[6], n[7]));
    const auto& e = m_lastChsErrorReport;
    Trace(platform::Format("m_lastChsErrorReport[%02x][%02x][%02x][%02x]", e[0], e[1], e[2], e[3]));
}

// The offset is a parameter because the four counters start at 36 in a 0x21 answer but at 38 where
// two action bytes come first.
void CHSAnswerDecoder::ParseCoinCounters(std::span<const std::uint8_t> data, std::size_t offset) {
    for (std::size_t i = 0; i < 4; ++i) m_CoinInsertInfo[i] = CountAt(data, offset + 2 * i);
    const auto& c = m_CoinInsertInfo;
    Trace(platform::Format("m_CoinInsertInfo[%d][%d][%d][%d]", c[0], c[1], c[2], c[3]));
}

void CHSAnswerDecoder::ParseActionsAndCounters(std::span<const std::uint8_t> data) {
    const std::uint8_t a0 = ByteAt(data, kSpecific);
    const std::uint8_t a1 = ByteAt(data, kSpecific + 1);
    m_MachineActionInfo = {Bit(a0, 7), Bit(a0, 6), Bit(a0, 3), Bit(a0, 0), Bit(a1, 2), Bit(a1, 1)};
    const auto& act = m_MachineActionInfo;
    Trace(platform::Format("m_MachineActionInfo[%d][%d][%d][%d][%d][%d]", act[0], act[1], act[2], act[3], act[4],
                           act[5]));
    ParseCoinCounters(data, kSpecific + 2);
}

// Copies from the stored blocks, so the caller must have parsed the current answer first.
void CHSAnswerDecoder::FillEvent(CHSEvent& event, std::uint16_t code) const {
    for (std::size_t h = 0; h < 4; ++h) {
        event.hopper[h].coinCount = m_HopperNumberInfo[h];
        event.hopper[h].statusBit4 = m_HopperInfo[h].flags[2];
        // Index 1 is bit 5 of the hopper's status byte; hopperPresent is its inverse.
        event.hopper[h].removed = m_HopperInfo[h].flags[1];
        event.hopperPresent[h] = event.hopper[h].removed ? 0 : 1;
    }
    event.boxCoinCount[0] = m_HopperNumberInfo[4];
    event.boxCoinCount[1] = m_HopperNumberInfo[5];
    event.machineFlag3 = m_MachineInfo[1];
    // Both entries come from the same flag, bit 6 of the first machine byte, inverted.
    event.machineFree[0] = event.machineFree[1] = m_MachineInfo[0] ? 0 : 1;
    std::memcpy(event.errorReport, m_lastChsErrorReport.data(), 4);
    // These are the codes whose answers carry coin counters, refreshed just before this call.
    if (code == 0x0C || code == 0x21 || code == 0x8C)
        for (std::size_t i = 0; i < 4; ++i) event.coinInsert[i] = m_CoinInsertInfo[i];
    // Only 0x40 refreshes m_DumpResult, so a 0x06 event reports the figures of the last collection
    // answer.
    if (code == 0x06 || code == 0x40)
        for (std::size_t i = 0; i < 4; ++i) event.dumpResult[i] = m_DumpResult[i];
}

// The result is passed by reference because a nonzero ID overrides a refusal, so the caller must
// set it from the status beforehand.
std::uint32_t CHSAnswerDecoder::DecodeHopperId(std::span<const std::uint8_t> data, std::uint32_t& result) const {
    Trace("E_GET_HOPPER_ID");
    Trace(result == E_RESULT_SUCCESS ? "E_GET_HOPPER_ID Success" : "E_GET_HOPPER_ID Failed");
    const std::uint16_t index = WordAt(data, kSpecific);
    // The first word forms the upper half: words 0x0012 and 0x3456 print as "00123456" and give
    // 123456.
    const std::uint32_t raw = (std::uint32_t{WordAt(data, kSpecific + 2)} << 16) | WordAt(data, kSpecific + 4);
    // Eight BCD digits: printed in hexadecimal, read back as a decimal number.
    const std::string digits = platform::Format("%08x", raw);
    Trace(platform::Format("The Hopper ID Original [%s]", digits));
    // Base 10 is explicit so that leading zeros do not select octal. Parsing stops at the first
    // hex letter, so "0012a456" would give 12.
    const auto value = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
    Trace(platform::Format("The Hopper Index [%d][%d]", index, value));
    if (value != 0 && result != E_RESULT_SUCCESS) {
        Trace("Wired Get ID but Return Failed, So change back to succes");
        result = E_RESULT_SUCCESS;
    }
    return value;
}

// Three paths leave here: 0x8E yields only a state, 0x8C yields an event to queue, and the codes
// known to TypeOf yield an event to store as the answer to a command.
DecodeOutcome CHSAnswerDecoder::Decode(std::span<const std::uint8_t> data, bool encashPending) {
    DecodeOutcome out;
    out.code = WordAt(data, 0);
    const std::uint16_t status = WordAt(data, 4);

    // Returns before any parsing, so the stored blocks keep their previous contents.
    if (out.code == 0x8E) {
        out.state = status == 0x80 ? 2 : 1;
        return out;
    }
    if (out.code == 0x8C) {
        // Clears the type too, which lets the later test distinguish coin reports from all other
        // statuses.
        std::memset(static_cast<void*>(&out.event), 0, sizeof out.event);
        if (status == 0x11) {
            out.event.type = CHS_EVENT_COIN_INSERT;
        } else if (status == 0x12) {
            out.event.type = CHS_EVENT_COIN_INSERT;
            Trace(platform::Format("E_MACHINE_STATE_CHANGE - Coin reject: 0x%02X", status));
        } else {
            Trace(platform::Format("E_MACHINE_STATE_CHANGE - Current response: 0x%02X", status));
        }
        ParseMachineBlock(data);
        out.state = StateFromFlags();
        ParseActionsAndCounters(data);
        FillEvent(out.event, out.code);
        if (out.event.type == CHS_EVENT_COIN_INSERT) {
            Trace("Coin Insert Detect");
        } else {
            // Any status other than 0x11 and 0x12 is reported as a status change, with the same
            // event type as a 0x0C answer.
            out.event.type = CHS_EVENT_STUTAS;
            Trace("Status change");
        }
        out.action = DecodeOutcome::Action::Queue;
        return out;
    }

    const std::uint32_t type = TypeOf(out.code, encashPending);
    // An unknown code leaves the stored blocks untouched and returns with only the code filled in.
    if (type == 0) return out;
    out.event.type = type;
    // Status 0 means success, and for 0x30 so does 1; with any other code a status of 1 is a
    // refusal.
    out.event.result = (status == 0 || (out.code == 0x30 && status == 1)) ? E_RESULT_SUCCESS : E_RESULT_REFUSED;
    ParseMachineBlock(data);
    out.state = StateFromFlags();

    switch (out.code) {
        case 0x0C: {
            ParseActionsAndCounters(data);
            // Only a 0x0C answer updates this flag; refusals of other commands do not change it.
            m_bMachineOk = status == 0;
            Trace(m_bMachineOk ? std::string("Machine is OK ")
                               : platform::Format("Machine Not OK - Error Code: %d", status));
            break;
        }
        case 0x0D:
            if (status != 0) Trace(platform::Format("Machine Not OK - Error Code: %d", status));
            for (std::size_t i = 0; i < 4; ++i) m_VersionNumber[i] = ByteAt(data, 46 + i);
            break;
        case 0x0E:
            out.event.hopperId = DecodeHopperId(data, out.event.result);
            break;
        case 0x21:
            ParseCoinCounters(data, kSpecific);
            break;
        case 0x30:
            // Tells the caller that its pending flag chose this event's type and has now been
            // used.
            out.encashConsumed = encashPending;
            Trace("CHS_EVENT_ENCASH_TO_COINBOX");
            break;
        case 0x32:
            m_CoinOutputInfo = {CountAt(data, kSpecific), CountAt(data, kSpecific + 2)};
            Trace(platform::Format("m_CoinOutputInfo[%d][%d]", m_CoinOutputInfo[0], m_CoinOutputInfo[1]));
            Trace(out.event.result == E_RESULT_SUCCESS ? "CHS_EVENT_PREPARE_REFUND Success"
                                                       : "CHS_EVENT_PREPARE_REFUND failed");
            break;
        case 0x40: {
            for (std::size_t i = 0; i < 4; ++i) m_DumpResult[i] = CountAt(data, kSpecific + 2 * i);
            const auto& d = m_DumpResult;
            Trace(platform::Format("m_DumpResult[%d][%d][%d][%d]", d[0], d[1], d[2], d[3]));
            break;
        }
        default:
            break;
    }
    // Runs after the switch so that counters parsed there reach the event.
    FillEvent(out.event, out.code);
    Trace(PushTrace(out.code));
    out.action = DecodeOutcome::Action::Store;
    // The version answer is the one stored answer that asks for no acknowledgement.
    out.acknowledge = out.code != 0x0D;
    return out;
}

}  // namespace esm2500
