/*
 * Plays a two-cassette bill dispenser at the level of command data, leaving the framing to its
 * caller. Answer builds a reply with Reply, lets Count or Download change the stock or the stored
 * blocks, and adds the closing byte. Control changes the same state and arms faults, which the
 * line collects through the Take methods. m_lock keeps the two sides apart; Reply, Count and
 * Download expect their caller to hold it.
 */
#include "sim/f56/F56Dispenser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim::f56 {

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

// Even-parity ASCII digit.
std::uint8_t Digit(int d) {
    // The parity bit is set when the seven low bits hold an odd number of ones: 1 is 0x31 with
    // three ones and becomes 0xB1, while 3 is 0x33 with four and stays.
    std::uint8_t byte = static_cast<std::uint8_t>('0' + d);
    int ones = 0;
    for (int bit = 0; bit < 7; ++bit) ones += (byte >> bit) & 1;
    if (ones % 2) byte |= 0x80;
    return byte;
}

// Encoding the digit again checks its parity, so 0xB1 gives 1 but a plain 0x31 gives 0, as does a
// byte that is no digit.
int DigitValue(std::uint8_t byte) {
    const int d = (byte & 0x7F) - '0';
    return d >= 0 && d <= 9 && Digit(d) == byte ? d : 0;
}

int PairValue(const std::vector<std::uint8_t>& data, std::size_t at) {
    if (at + 1 >= data.size()) return 0;
    return DigitValue(data[at]) * 10 + DigitValue(data[at + 1]);
}

void PutPair(std::vector<std::uint8_t>& reply, std::size_t at, int value) {
    reply[at] = Digit(value / 10 % 10);
    reply[at + 1] = Digit(value % 10);
}

}  // namespace

// Bits enter lowest first, so the register shifts right and 0x8408 is the polynomial 0x1021 with
// its bits reversed. It starts at 0 and has no final inversion; the single byte 0x01 gives 0x1189.
std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool in = ((bytes[i] >> bit) & 1) != 0;
            const bool low = (crc & 1) != 0;
            crc >>= 1;
            if (in != low) crc ^= 0x8408;
        }
    }
    return crc;
}

F56Dispenser::F56Dispenser(std::function<void(std::uint32_t, unsigned)> pacing) : m_pacing(std::move(pacing)) {}

// Hands over the armed faults and resets them in one locked step, so a fault armed by Control just
// afterwards falls to the next frame. NAKs are counted apart in m_nak because they may cover
// several frames.
Faults F56Dispenser::TakeFaults() {
    std::lock_guard lock(m_lock);
    const Faults faults = m_next;
    m_next = Faults{};
    m_next.silent = faults.silent;  // until the control channel ends it
    Faults taken = faults;
    if (m_nak > 0) {
        taken.nak = true;
        --m_nak;
    }
    return taken;
}

bool F56Dispenser::TakeNoAck() {
    std::lock_guard lock(m_lock);
    if (m_noAck <= 0) return false;
    --m_noAck;
    return true;
}

bool F56Dispenser::Silent() {
    std::lock_guard lock(m_lock);
    return m_next.silent;
}

void F56Dispenser::RecordFrame(const std::vector<std::uint8_t>& data) {
    std::string hex;
    char digits[3];
    for (std::uint8_t b : data) {
        std::snprintf(digits, sizeof(digits), "%02X", b);
        hex += digits;
    }
    std::lock_guard lock(m_lock);
    m_frames.push_back(hex);
}

namespace {

// The 4 decimal digits at `at` of a download frame's parameters; 0 when short.
int DownloadNumber(const std::vector<std::uint8_t>& data, std::size_t at) {
    if (data.size() < 6 + at + 4) return 0;
    return std::atoi(std::string(data.begin() + static_cast<std::ptrdiff_t>(6 + at),
                                 data.begin() + static_cast<std::ptrdiff_t>(6 + at + 4))
                         .c_str());
}

bool IsDownloadBlock(const std::vector<std::uint8_t>& data) { return data.size() > 35 && data[1] == 0xD1; }

}  // namespace

// An m_nakBlock of 0 means none is armed. A match clears it, so the host's repeat of the same
// block is not refused here again.
bool F56Dispenser::TakeBlockNak(const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(m_lock);
    if (m_nakBlock == 0 || !IsDownloadBlock(data) || DownloadNumber(data, 12) != m_nakBlock) return false;
    m_nakBlock = 0;
    return true;
}

// Called by Answer before Reply, with at least 3 bytes of data. A block sent again under the same
// number replaces the earlier one.
void F56Dispenser::Download(const std::vector<std::uint8_t>& data) {
    if (IsDownloadBlock(data)) {
        const int number = DownloadNumber(data, 12);
        // The content runs from byte 34 up to but not including the last byte, so the shortest
        // block, 36 bytes of data, stores one byte.
        m_blocks[number].assign(data.begin() + 6 + 28, data.end() - 1);
        // The block is kept even when its answer is to be negative. Setting m_negative here makes
        // Reply turn the answer to this very block negative.
        if (number == m_negativeBlock) {
            m_negativeBlock = 0;
            m_negative = std::array<std::uint8_t, 5>{0x02, 0, 0x03, 0x0D, 0x01};
        }
    } else if (data[1] == 0xD2) {
        m_endCount = DownloadNumber(data, 12);
    } else if (data[1] == 0xD4 && data.size() >= 6 + 26) {
        m_resetStamp.assign(data.begin() + 6 + 12, data.begin() + 6 + 26);
    }
}

void F56Dispenser::CountBadFrame() {
    std::lock_guard lock(m_lock);
    ++m_badFrames;
}

void F56Dispenser::CountUnacked() {
    std::lock_guard lock(m_lock);
    ++m_unacked;
}

// The writes reach byte 19, so parameterCount must be at least 17, the smallest Answer passes.
// Byte 2 counts the parameters without the 3 leading bytes or the closing byte Answer adds.
std::vector<std::uint8_t> F56Dispenser::Reply(std::uint8_t command, std::size_t parameterCount) {
    std::vector<std::uint8_t> reply(3 + parameterCount, 0);
    reply[0] = 0xE0;
    reply[1] = command;
    reply[2] = static_cast<std::uint8_t>(std::min<std::size_t>(parameterCount, 0xFF));
    reply[7] = m_versionMajor;
    reply[8] = m_versionMinor;
    if (!m_trashPresent) reply[14] |= 0x20;
    // The low four bits carry the denomination and 0x10 marks a missing cassette: code 0x8 gives
    // 0x08 when present and 0x18 when taken out.
    for (std::size_t i = 0; i < 2; ++i)
        reply[18 + i] = static_cast<std::uint8_t>((m_cassettePresent[i] ? 0 : 0x10) | (m_denomination[i] & 0x0F));
    if (m_negative) {
        const auto& n = *m_negative;
        reply[0] = 0x80;
        reply[9] = n[0];
        reply[10] = n[1];
        reply[11] = n[2];
        reply[3] = n[3];
        reply[4] = n[4];
    }
    return reply;
}

// Needs a reply of at least 55 bytes, as the last pair ends at byte 54. With 50 notes, 3 armed
// rejects and 10 asked, 3 go to the trash, 10 to the pool and 37 stay. With 5 notes the same
// request gives only 2.
void F56Dispenser::Count(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply) {
    for (std::size_t i = 0; i < 2; ++i) {
        const int asked = PairValue(data, 4 + 2 * i);
        if (!m_cassettePresent[i]) continue;
        const int rejected = std::min(m_rejects[i], m_notes[i]);
        const int given = std::min(asked, m_notes[i] - rejected);
        m_notes[i] -= rejected + given;
        m_trash += rejected;
        m_pool += given;
        PutPair(reply, 39 + 2 * i, given);
        PutPair(reply, 47 + 2 * i, rejected);
    }
    for (std::size_t i = 2; i < 4; ++i) {
        PutPair(reply, 39 + 2 * i, 0);
        PutPair(reply, 47 + 2 * i, 0);
    }
    m_rejects = {0, 0};
}

// Runs as one locked step, so Control cannot change the stock halfway. Data below 3 bytes or an
// unknown command gives nothing and leaves an armed negative waiting for the next answered
// command.
std::optional<std::vector<std::uint8_t>> F56Dispenser::Answer(const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(m_lock);
    if (data.size() < 3) return std::nullopt;
    const std::uint8_t command = data[1];
    std::vector<std::uint8_t> reply;
    switch (command) {
        case 0x01:  // poll
        case 0x02:  // init
            reply = Reply(command, 17);
            break;
        case 0x05:  // eject back
            if (!m_negative) m_pool = 0;
            reply = Reply(command, 17);
            break;
        case 0x03:  // count
        case 0x0A:  // count back
        case 0x11:  // reject
            // The reply must exist at full size before Count writes its pairs. A negative answer
            // skips Count, so stock and armed rejects stay for the host's next try.
            reply = Reply(command, 52);
            if (!m_negative) Count(data, reply);
            break;
        case 0xD1:  // download block
        case 0xD2:  // download end
        case 0xD4:  // program reset
            // Download goes first because it can arm the negative answer that Reply then builds.
            Download(data);
            reply = Reply(command, 17);
            break;
        case 0x12:  // cassette data
            reply = Reply(command, 205);
            // Each cassette has 32 bytes from byte 80 on: cassette 2 puts its number in byte 115
            // and its notes in byte 117.
            for (std::size_t c = 0; c < 4; ++c) {
                reply[80 + 32 * c + 3] = static_cast<std::uint8_t>(c + 1);
                reply[80 + 32 * c + 5] = static_cast<std::uint8_t>(c < 2 ? m_notes[c] : 0);
            }
            break;
        default:
            return std::nullopt;
    }
    if (m_pool > 0) reply[13] |= 0x80;  // after the count: the notes it put in the pool
    reply.push_back(0x1C);
    m_negative.reset();
    return reply;
}

std::string F56Dispenser::Control(const std::string& line) {
    const auto w = Words(line);
    if (w.empty()) return "error empty";
    const std::string& verb = w[0];
    // Handled before m_lock is taken, so the callback runs without the lock and does not hold up
    // the line's calls here.
    if (verb == "pacing" && (w.size() == 2 || w.size() == 3)) {
        m_pacing(static_cast<std::uint32_t>(Number(w[1])), w.size() == 3 ? static_cast<unsigned>(Number(w[2])) : 11);
        return "ok";
    }
    std::lock_guard lock(m_lock);
    if (verb == "cassette" && (w.size() == 3 || w.size() == 4)) {
        const long i = Number(w[1]);
        if (i < 1 || i > 2) return "error cassette 1 or 2";
        m_notes[i - 1] = static_cast<int>(Number(w[2]));
        if (w.size() == 4) m_denomination[i - 1] = static_cast<std::uint8_t>(Number(w[3]) & 0x0F);
        return "ok";
    }
    if (verb == "present" && w.size() == 3) {
        const bool in = Number(w[2]) != 0;
        if (w[1] == "trash")
            m_trashPresent = in;
        else if (w[1] == "1" || w[1] == "2")
            m_cassettePresent[Number(w[1]) - 1] = in;
        else
            return "error present <1|2|trash> 0|1";
        return "ok";
    }
    if ((verb == "nakblock" || verb == "negativeblock") && w.size() == 2) {
        (verb == "nakblock" ? m_nakBlock : m_negativeBlock) = static_cast<int>(Number(w[1]));
        return "ok";
    }
    if (verb == "image" && w.size() == 2) {
        std::FILE* out = std::fopen(w[1].c_str(), "wb");
        if (!out) return "error cannot write " + w[1];
        for (const auto& [number, block] : m_blocks) std::fwrite(block.data(), 1, block.size(), out);
        std::fclose(out);
        return "ok";
    }
    if (verb == "download") {
        std::size_t bytes = 0;
        for (const auto& entry : m_blocks) bytes += entry.second.size();
        return std::to_string(m_blocks.size()) + " " + std::to_string(bytes) + " " + std::to_string(m_endCount) + " " +
               m_resetStamp;
    }
    if (verb == "rejects" && w.size() == 3) {
        m_rejects = {static_cast<int>(Number(w[1])), static_cast<int>(Number(w[2]))};
        return "ok";
    }
    if (verb == "negative" && (w.size() == 4 || w.size() == 6)) {
        std::array<std::uint8_t, 5> n{};
        for (std::size_t i = 1; i < w.size(); ++i) n[i - 1] = static_cast<std::uint8_t>(Number(w[i]));
        m_negative = n;
        return "ok";
    }
    if (verb == "version" && w.size() == 3) {
        m_versionMajor = static_cast<std::uint8_t>(Number(w[1]));
        m_versionMinor = static_cast<std::uint8_t>(Number(w[2]));
        return "ok";
    }
    if ((verb == "nak" || verb == "noack") && w.size() == 2) {
        (verb == "nak" ? m_nak : m_noAck) = static_cast<int>(Number(w[1]));
        return "ok";
    }
    if (verb == "silent" && w.size() == 2) {
        m_next.silent = Number(w[1]) != 0;
        return "ok";
    }
    if (verb == "late" && w.size() == 2) {
        m_next.lateMs = static_cast<int>(Number(w[1]));
        return "ok";
    }
    if (verb == "short" && w.size() == 2) {
        m_next.shortTo = static_cast<std::size_t>(Number(w[1]));
        return "ok";
    }
    if (w.size() == 1) {
        // The pointers aim into m_next, so flags add up until the next TakeFaults: badcrc and then
        // garbage hit the same reply.
        bool* flag = verb == "missing"      ? &m_next.missing
                     : verb == "foreign"    ? &m_next.foreign
                     : verb == "badcrc"     ? &m_next.badCrc
                     : verb == "badtrailer" ? &m_next.badTrailer
                     : verb == "oversize"   ? &m_next.oversize
                     : verb == "garbage"    ? &m_next.garbage
                                            : nullptr;
        if (flag) {
            *flag = true;
            return "ok";
        }
        if (verb == "frames") {
            std::string all;
            for (std::size_t i = 0; i < m_frames.size(); ++i) all += (i ? ";" : "") + m_frames[i];
            return all;
        }
        if (verb == "clear") {
            m_frames.clear();
            return "ok";
        }
        if (verb == "badframes") return std::to_string(m_badFrames);
        if (verb == "unacked") return std::to_string(m_unacked);
        if (verb == "counts")
            return std::to_string(m_notes[0]) + " " + std::to_string(m_notes[1]) + " " + std::to_string(m_trash) + " " +
                   std::to_string(m_pool);
    }
    // A known verb with the wrong number of words also ends here.
    return "error unknown command: " + line;
}

}  // namespace sim::f56
