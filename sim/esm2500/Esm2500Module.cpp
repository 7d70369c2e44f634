/*
 * Holds the state of a simulated coin module: coin and hopper counts, status words, the chosen
 * fault and two queues of outgoing messages. Command frames change the counts and queue answers,
 * while text commands given to Control insert coins, set states and queue reports. The line then
 * takes a message with Next and confirms it with Delivered, in that order, since Delivered relies
 * on what Next remembered. Frame and control calls share the state under m_lock; helpers such as
 * StatusOf, Report and InsertCoin do not lock and count on their caller holding it.
 */
#include "sim/esm2500/Esm2500Module.h"

#include "sim/esm2500/Esm2500Frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim::esm2500 {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char item[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(item, sizeof item, "%02X", b);
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A number as written ("12", "0x1A"); nothing for anything else.
std::optional<long> Number(const std::string& text) {
    // Needed because strtol on an empty text ends at the terminator, which would pass the check
    // below as a valid 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // Base 0 also reads a leading 0 as octal, so "010" is 8.
    const long value = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0') return std::nullopt;
    return value;
}

// A missing word, a malformed number and one outside low..high (both inclusive) all give nothing.
// Control relies on this to use the result as an array index or to narrow it to a byte or word
// without further checks.
std::optional<long> NumberIn(const std::vector<std::string>& words, std::size_t i, long low, long high) {
    if (i >= words.size()) return std::nullopt;
    const auto v = Number(words[i]);
    if (!v || *v < low || *v > high) return std::nullopt;
    return v;
}

// 1234 -> 0x00001234.
std::uint32_t ToBcd(unsigned long value) {
    // Each decimal digit fills four bits, lowest first: 1234 grows through 0x4, 0x34 and 0x234 to
    // 0x1234. Digits beyond the eighth are dropped.
    std::uint32_t bcd = 0;
    for (int shift = 0; shift < 32 && value; shift += 4, value /= 10)
        bcd |= static_cast<std::uint32_t>(value % 10) << shift;
    return bcd;
}

const std::map<std::string, Fault>& FaultNames() {
    // Built on first use and kept, so the two calls in Control compare iterators of the same map.
    static const std::map<std::string, Fault> names{
        {"none", Fault::None},
        {"silent", Fault::Silent},
        {"nak", Fault::Nak},
        {"garbage", Fault::Garbage},
        {"eot", Fault::EotOnly},
        {"bad-p", Fault::BadParity},
        {"bad-x", Fault::BadXor},
        {"short-l", Fault::ShortLength},
        {"big-l", Fault::BigLength},
        {"long-block", Fault::LongBlock},
        {"small-long-block", Fault::SmallLongBlock},
    };
    return names;
}

}  // namespace

Esm2500Module::Esm2500Module() = default;

// A word set for this code wins over the word set for all codes. With neither the status is 0,
// which OnCommand takes as success.
std::uint16_t Esm2500Module::StatusOf(std::uint16_t code) const {
    if (const auto it = m_status.find(code); it != m_status.end()) return it->second;
    return m_statusAll.value_or(0);
}

// The order and sizes are fixed: 4 error bytes, 2 machine bytes, 4 hopper statuses, 2 zeros, 2
// coin kinds, then four hopper counts and four box counts of two bytes each, 4+2+4+2+2+8+8 = 30.
// Answer and Report both write the 30 into their length word, so a change of size must reach them
// as well.
std::vector<std::uint8_t> Esm2500Module::MachineBlock() const {
    std::vector<std::uint8_t> block(m_errorReport.begin(), m_errorReport.end());
    block.push_back(m_machineA);
    block.push_back(m_machineB);
    block.insert(block.end(), m_hopperStatus.begin(), m_hopperStatus.end());
    block.push_back(0);
    block.push_back(0);
    block.insert(block.end(), m_hopperKind.begin(), m_hopperKind.end());
    for (const auto n : m_hopperCount) PutWord(block, n);
    for (const auto n : m_boxCount) PutWord(block, n);
    return block;  // 30 bytes
}

std::vector<std::uint8_t> Esm2500Module::CoinCounters() const {
    std::vector<std::uint8_t> out;
    for (const auto n : m_coinCounters) PutWord(out, n);
    return out;
}

std::vector<std::uint8_t> Esm2500Module::Answer(std::uint16_t code, std::span<const std::uint8_t> specific) const {
    std::vector<std::uint8_t> data;
    PutWord(data, code);
    // The length is that of the whole data less two bytes. With 10 specific bytes, as for code
    // 0x0C, it is 44 and the data has 46 bytes.
    PutWord(data, static_cast<std::uint16_t>(4 + 30 + specific.size()));
    PutWord(data, StatusOf(code));
    const auto block = MachineBlock();
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), specific.begin(), specific.end());
    return data;
}

// Takes the whole frame, from ENQ to X, after the line has verified its checks. A false result
// makes the line send a NAK and leaves nothing queued.
bool Esm2500Module::OnCommand(std::span<const std::uint8_t> frame) {
    std::lock_guard lock(m_lock);
    // Logged before any check, so refused commands show up in "frames" too.
    m_frames.push_back(Hex(frame));
    // Twelve bytes are 4 before the data, 6 of data (code, two bytes, a byte and the parameter)
    // and 2 checks; fewer would put data[5] out of reach.
    if (frame.size() < 12) return false;
    const auto data = frame.subspan(4, frame.size() - 6);
    const std::uint16_t code = WordAt(data, 0);
    const std::uint8_t parameter = data[5];
    const auto payload = data.subspan(6);
    // A non-zero status refuses the command: the counts stay as they are, but an answer carrying
    // that status is still queued. Code 0x30 also succeeds with status 1.
    const bool ok = StatusOf(code) == 0 || (code == 0x30 && StatusOf(code) == 1);
    std::vector<std::uint8_t> specific;
    bool acknowledged = true;
    switch (code) {
        case 0x02:  // hopper setting
        case 0x06:  // parameter setting
            break;
        case 0x07:  // init: the acceptor closes; the escrow keeps its coins
            if (ok) m_acceptorOpen = false;
            break;
        case 0x0C:  // status
            specific = {0, 0};
            {
                const auto counters = CoinCounters();
                specific.insert(specific.end(), counters.begin(), counters.end());
            }
            break;
        case 0x0D:  // version, answered without ACK
            specific.assign(10, 0);
            specific.insert(specific.end(), m_version.begin(), m_version.end());
            // The line drops such a message from the queue as soon as it is sent.
            acknowledged = false;
            break;
        case 0x0E: {  // hopper identifier
            const std::uint16_t index = WordAt(payload, 0);
            // Only 1 and 2 name a stored identifier. Any other index, or a missing one, which
            // WordAt reads as 0, is answered with identifier 0.
            const std::uint32_t id = (index == 1 || index == 2) ? m_hopperId[index - 1] : 0;
            PutWord(specific, index);
            PutWord(specific, static_cast<std::uint16_t>(id >> 16));
            PutWord(specific, static_cast<std::uint16_t>(id & 0xFFFF));
            break;
        }
        case 0x20:
            if (ok) m_acceptorOpen = true;
            break;
        case 0x21:
            if (ok) m_acceptorOpen = false;
            // The counters are reported even when the command is refused.
            specific = CoinCounters();
            break;
        case 0x30:  // transaction control; flag 0 also moves the escrow to the coin box
            // With 3 coins in the first escrow and 5 in the first box, the box ends at 8 and the
            // escrow at 0. A non-zero flag leaves all counts alone.
            if (ok && parameter == 0) {
                m_boxCount[0] = static_cast<std::uint16_t>(m_boxCount[0] + m_escrow[0]);
                m_boxCount[1] = static_cast<std::uint16_t>(m_boxCount[1] + m_escrow[1]);
                m_escrow = {};
                m_coinCounters = {};
            }
            break;
        case 0x31:  // cancel pay: the escrow goes back and the pay transaction's counts with it
            if (ok) {
                for (std::size_t i = 0; i < 2; ++i)
                    m_returned[i] = static_cast<std::uint16_t>(m_returned[i] + m_escrow[i]);
                m_escrow = {};
                m_coinCounters = {};
            }
            break;
        case 0x32:  // prepare refund
            for (std::size_t i = 0; i < 2; ++i) {
                // Caps the request at what the hopper holds: 10 asked of a hopper with 4 prepares
                // 4. Nothing leaves the hopper yet; the release does the subtraction.
                m_prepared[i] = ok ? std::min<std::uint16_t>(WordAt(payload, 2 * i), m_hopperCount[i]) : 0;
                PutWord(specific, m_prepared[i]);
            }
            break;
        case 0x33:  // release refund
            if (ok)
                for (std::size_t i = 0; i < 2; ++i)
                    m_hopperCount[i] = static_cast<std::uint16_t>(m_hopperCount[i] - m_prepared[i]);
            // Cleared even after a refused release, so a repeated release pays nothing until a new
            // prepare.
            m_prepared = {};
            break;
        case 0x40:  // collection: the counts asked are taken out of the hoppers
            for (std::size_t i = 0; i < 4; ++i) {
                // Unlike a refund this has no prepare step: the capped counts are taken at once,
                // and the answer tells how many really came out.
                const std::uint16_t n = ok ? std::min<std::uint16_t>(WordAt(payload, 2 * i), m_hopperCount[i]) : 0;
                m_hopperCount[i] = static_cast<std::uint16_t>(m_hopperCount[i] - n);
                PutWord(specific, n);
            }
            break;
        default:
            return false;
    }
    // At most eight answers wait. With the queue full the command has still been carried out and
    // is reported as taken, but its answer is not kept.
    if (m_answers.size() < 8) m_answers.push_back({Answer(code, specific), acknowledged});
    return true;
}

void Esm2500Module::OnPoll(std::span<const std::uint8_t> frame) {
    std::lock_guard lock(m_lock);
    ++m_polls;
    // Polls are counted and only the latest is kept as text, apart from the command log.
    m_lastPoll = Hex(frame);
}

void Esm2500Module::OnBadFrame() {
    std::lock_guard lock(m_lock);
    ++m_badFrames;
}

void Esm2500Module::OnStrayByte() {
    std::lock_guard lock(m_lock);
    ++m_strayBytes;
}

void Esm2500Module::OnStrayAck() {
    std::lock_guard lock(m_lock);
    ++m_strayAcks;
}

// Returns a copy and leaves the message queued, so an unconfirmed block is offered again at the
// next poll. Reports go ahead of answers.
std::optional<Outgoing> Esm2500Module::Next() {
    std::lock_guard lock(m_lock);
    // Remembered for Delivered: a report queued by Control between sending and ACK must not be
    // removed in place of the answer the host confirmed.
    m_lastFromReports = !m_reports.empty();
    if (m_lastFromReports) return m_reports.front();
    if (!m_answers.empty()) return m_answers.front();
    return std::nullopt;
}

void Esm2500Module::Delivered(bool acknowledged) {
    std::lock_guard lock(m_lock);
    auto& queue = m_lastFromReports ? m_reports : m_answers;
    if (queue.empty()) return;
    // Without an ACK only a message that needs none is removed; one that needs it stays at the
    // front.
    if (acknowledged || !queue.front().acknowledged) queue.pop_front();
}

Fault Esm2500Module::GetFault() const {
    std::lock_guard lock(m_lock);
    return m_fault;
}

bool Esm2500Module::Immediate() const {
    std::lock_guard lock(m_lock);
    return m_immediate;
}

void Esm2500Module::Report(std::uint16_t code, std::uint16_t status) {
    std::vector<std::uint8_t> data;
    PutWord(data, code);
    PutWord(data, 4 + 30 + 10);
    PutWord(data, status);
    // Code 0x8C carries the machine block, two zeros and the counters: 30 + 2 + 8 bytes after the
    // first six. They are copied now, so the report shows the counts of this moment even if it is
    // sent much later.
    if (code == 0x8C) {
        const auto block = MachineBlock();
        data.insert(data.end(), block.begin(), block.end());
        data.push_back(0);
        data.push_back(0);
        const auto counters = CoinCounters();
        data.insert(data.end(), counters.begin(), counters.end());
    }
    // Reports need no ACK, so one sending removes them.
    m_reports.push_back({std::move(data), false});
}

// Counts the coin first and reports afterwards, so the report already includes it. A closed
// acceptor changes nothing and queues nothing.
std::string Esm2500Module::InsertCoin(const std::string& kind) {
    if (!m_acceptorOpen) return "closed";
    if (kind == "10") {
        ++m_coinCounters[0];
        ++m_escrow[0];
    } else if (kind == "5") {
        ++m_coinCounters[1];
        ++m_escrow[1];
    } else if (kind == "reject") {
        // A rejected coin is counted but never enters the escrow.
        ++m_coinCounters[2];
        Report(0x8C, 0x12);
        return "ok";
    } else {
        return "error coin 10|5|reject";
    }
    Report(0x8C, 0x11);
    return "ok";
}

std::string Esm2500Module::Counts() const {
    std::ostringstream out;
    out << "counters " << m_coinCounters[0] << ' ' << m_coinCounters[1] << ' ' << m_coinCounters[2] << ' '
        << m_coinCounters[3] << " escrow " << m_escrow[0] << ' ' << m_escrow[1] << " box " << m_boxCount[0] << ' '
        << m_boxCount[1] << " hoppers " << m_hopperCount[0] << ' ' << m_hopperCount[1] << ' ' << m_hopperCount[2] << ' '
        << m_hopperCount[3] << " returned " << m_returned[0] << ' ' << m_returned[1] << " acceptor "
        << (m_acceptorOpen ? "open" : "closed");
    return out.str();
}

std::string Esm2500Module::Control(const std::string& line) {
    const auto w = Words(line);
    if (w.empty()) return "error empty";
    // Held for the whole command, so the line's thread never sees half of a change.
    std::lock_guard lock(m_lock);
    const std::string& verb = w[0];
    // Each verb is tested together with its number of words; a known verb with the wrong count
    // falls through to "error unknown command".
    if (verb == "coin" && w.size() == 2) return InsertCoin(w[1]);
    if ((verb == "state" || verb == "busy") && w.size() == 2) {
        const auto status = NumberIn(w, 1, 0, 0xFFFF);
        if (!status) return "error status";
        Report(verb == "state" ? 0x8C : 0x8E, static_cast<std::uint16_t>(*status));
        return "ok";
    }
    if ((verb == "hopper-out" || verb == "hopper-in") && w.size() == 2) {
        const auto i = NumberIn(w, 1, 0, 3);
        if (!i) return "error hopper 0-3";
        // Only bit 0x20 changes: a status of 0x21 becomes 0x01 on "hopper-in" and returns to 0x21
        // on "hopper-out".
        if (verb == "hopper-out")
            m_hopperStatus[*i] |= 0x20;
        else
            m_hopperStatus[*i] &= static_cast<std::uint8_t>(~0x20);
        return "ok";
    }
    if (verb == "hopper-status" && w.size() == 3) {
        const auto i = NumberIn(w, 1, 0, 3);
        const auto v = NumberIn(w, 2, 0, 0xFF);
        if (!i || !v) return "error hopper-status <0-3> <byte>";
        m_hopperStatus[*i] = static_cast<std::uint8_t>(*v);
        return "ok";
    }
    if ((verb == "hopper-count" || verb == "box-count") && w.size() == 3) {
        const auto i = NumberIn(w, 1, 0, 3);
        const auto n = NumberIn(w, 2, 0, 0xFFFF);
        if (!i || !n) return "error <0-3> <count>";
        (verb == "hopper-count" ? m_hopperCount : m_boxCount)[*i] = static_cast<std::uint16_t>(*n);
        return "ok";
    }
    if (verb == "coin-kind" && w.size() == 3) {
        const auto i = NumberIn(w, 1, 2, 3);
        const auto k = NumberIn(w, 2, 0, 0xFF);
        if (!i || !k) return "error coin-kind <2|3> <kind>";
        // Only hoppers 2 and 3 have a kind to set, stored at positions 0 and 1.
        m_hopperKind[*i - 2] = static_cast<std::uint8_t>(*k);
        return "ok";
    }
    if (verb == "hopper-id" && w.size() == 3) {
        const auto i = NumberIn(w, 1, 1, 2);
        const auto id = NumberIn(w, 2, 0, 99999999);
        if (!i || !id) return "error hopper-id <1|2> <decimal up to 8 digits>";
        // The eight-digit limit fits the 32 bits exactly: 99999999 becomes 0x99999999.
        m_hopperId[*i - 1] = ToBcd(static_cast<unsigned long>(*id));
        return "ok";
    }
    if ((verb == "version" || verb == "error") && w.size() == 5) {
        // Collected aside first, so a bad byte leaves the old four untouched.
        std::array<std::uint8_t, 4> bytes{};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto b = NumberIn(w, i + 1, 0, 0xFF);
            if (!b) return "error four bytes";
            bytes[i] = static_cast<std::uint8_t>(*b);
        }
        (verb == "version" ? m_version : m_errorReport) = bytes;
        return "ok";
    }
    if (verb == "machine" && w.size() == 3) {
        const auto a = NumberIn(w, 1, 0, 0xFF);
        const auto b = NumberIn(w, 2, 0, 0xFF);
        if (!a || !b) return "error machine <A> <B>";
        m_machineA = static_cast<std::uint8_t>(*a);
        m_machineB = static_cast<std::uint8_t>(*b);
        return "ok";
    }
    if (verb == "status" && w.size() == 3) {
        const auto word = NumberIn(w, 2, 0, 0xFFFF);
        if (!word) return "error status <code|all> <word>";
        if (w[1] == "all") {
            // Drops the words set for single codes, which would otherwise still win. After "status
            // all 5", "status 0x30 0" makes 0x30 the one code that succeeds.
            m_status.clear();
            m_statusAll = static_cast<std::uint16_t>(*word);
            return "ok";
        }
        const auto code = NumberIn(w, 1, 0, 0xFFFF);
        if (!code) return "error status <code|all> <word>";
        m_status[static_cast<std::uint16_t>(*code)] = static_cast<std::uint16_t>(*word);
        return "ok";
    }
    if (verb == "fault" && w.size() == 2) {
        const auto it = FaultNames().find(w[1]);
        if (it == FaultNames().end()) return "error unknown fault";
        // Stays in force until another "fault" command; "none" ends it.
        m_fault = it->second;
        return "ok";
    }
    if (verb == "immediate" && w.size() == 2) {
        m_immediate = w[1] == "1" || w[1] == "on";
        return "ok";
    }
    if (verb == "counts") return Counts();
    if (verb == "frames") {
        std::string all;
        // Frames are parted by semicolons because the bytes inside each are parted by spaces.
        for (const auto& f : m_frames) all += (all.empty() ? "" : ";") + f;
        return all;
    }
    if (verb == "last-poll") return m_lastPoll;
    if (verb == "polls") return std::to_string(m_polls);
    if (verb == "bad-frames") return std::to_string(m_badFrames);
    if (verb == "stray-bytes") return std::to_string(m_strayBytes);
    if (verb == "stray-acks") return std::to_string(m_strayAcks);
    // Includes a block already sent that still waits for its ACK.
    if (verb == "pending") return std::to_string(m_answers.size() + m_reports.size());
    // Resets the log and the tallies only; coin counts, queued messages, the fault and the last
    // poll remain.
    if (verb == "clear") {
        m_frames.clear();
        m_polls = 0;
        m_badFrames = 0;
        m_strayBytes = 0;
        m_strayAcks = 0;
        return "ok";
    }
    return "error unknown command";
}

}  // namespace sim::esm2500
