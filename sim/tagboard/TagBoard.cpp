/*
 * Plays a board that answers binary request frames, while a text channel sets what it will answer.
 * Handle gives each frame to Answer, which records it, checks it and chooses the reply's content;
 * Reply frames that content and applies a pending fault; Handle then sends the result or holds it
 * back. Control changes the same tags, hopper counts, status codes and switches under the same
 * mutex, so a command takes effect between two frames. Answer and Reply take no lock themselves
 * and must be called with it held.
 */
#include "sim/tagboard/TagBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim::tagboard {

namespace {

// Shifts the byte, highest bit first, through a 7-bit register with the polynomial x^7 + x^3 + 1,
// whose low terms are 0x09. The value 1 gives 0x09 and the value 2 gives 0x12.
std::uint8_t Crc7OfByte(std::uint8_t value) {
    std::uint8_t crc = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const int feedback = ((value >> bit) ^ (crc >> 6)) & 1;
        crc = static_cast<std::uint8_t>((crc << 1) & 0x7F);
        if (feedback) crc ^= 0x09;
    }
    return crc;
}

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// Base 0 reads the prefix: "0x53" and "83" are equal, but "010" is 8. Text that is no number gives
// 0.
long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

}  // namespace

// Chains the CRC from byte to byte, starting at 0, so the result fits in 7 bits. The polling
// request 02 05 05 03 passes through 0x12, 0x26 and 0x29 and ends with the check 0x68.
std::uint8_t FrameCheck(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < count; ++i) check = Crc7OfByte(static_cast<std::uint8_t>(check ^ bytes[i]));
    return check;
}

TagBoard::TagBoard(Kind kind, Sender send) : m_kind(kind), m_send(std::move(send)) {}

void TagBoard::Handle(const std::vector<std::uint8_t>& frame) {
    std::unique_lock lock(m_mutex);
    auto reply = Answer(frame);
    if (!reply) return;
    if (m_hold) {
        m_held.push_back(std::move(*reply));
        return;
    }
    // Sending outside the lock lets Control go on working while the line is slow.
    lock.unlock();
    m_send(*reply);
}

std::vector<std::uint8_t> TagBoard::Reply(std::uint8_t command, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> reply(body.size() + 4);
    reply[0] = 0x02;
    reply[2] = command;
    std::copy(body.begin(), body.end(), reply.begin() + 3);
    reply.back() = 0x03;
    // LEN counts the whole frame, including the check appended next. A polling reply has a 2-byte
    // body, so 6 bytes stand here and LEN is 7.
    reply[1] = static_cast<std::uint8_t>(reply.size() + 1);
    reply.push_back(FrameCheck(reply.data(), reply.size()));
    // Taken and cleared at once, so one command spoils one reply. The fault goes in after the
    // check is computed; a word that names none of the four is used up without effect.
    const std::string fault = m_corrupt;
    m_corrupt.clear();
    if (fault == "stx") reply[0] = 0x12;
    if (fault == "len") ++reply[1];
    if (fault == "etx") reply[reply.size() - 2] = 0x04;
    if (fault == "chk") reply.back() ^= 0x01;
    return reply;
}

std::optional<std::vector<std::uint8_t>> TagBoard::Answer(const std::vector<std::uint8_t>& frame) {
    // Recorded before any test, so "frames" also lists bad requests and those met with silence.
    m_frames.push_back(Hex(frame.data(), frame.size()));
    const std::size_t n = frame.size();
    // The length test comes first because the others index the frame. Five bytes is the shortest
    // request: STX, LEN, command, ETX and check.
    if (n < 5 || frame[0] != 0x02 || frame[1] != n || frame[n - 2] != 0x03 ||
        frame[n - 1] != FrameCheck(frame.data(), n - 1)) {
        ++m_badFrames;
        return std::nullopt;
    }
    // Bad frames are still counted while silent, but a good request changes no tag or hopper.
    if (m_silent) return std::nullopt;
    const std::uint8_t command = frame[2];
    const std::vector<std::uint8_t> data(frame.begin() + 3, frame.end() - 2);
    if (command == 5) return Reply(5, {m_kind == Kind::Tag ? m_usable : std::uint8_t{0}, 0});
    if (m_kind == Kind::Tag && command == 6 && data.size() == 1 && data[0] < m_tags.size()) {
        const Tag& tag = m_tags[data[0]];
        // An empty channel answers 0x53 whatever read status is set. A present tag sends its block
        // even when the set status reports an error.
        std::vector<std::uint8_t> body{tag.present ? m_readStatus : std::uint8_t{0x53}, 0};
        body.insert(body.end(), tag.block.begin(), tag.block.end());
        if (!tag.present) std::fill(body.begin() + 2, body.end(), 0);
        return Reply(6, body);
    }
    // 21 bytes are the channel and the 20-byte block. A successful write to an empty channel puts
    // a tag there; a non-zero write status leaves the channel as it was.
    if (m_kind == Kind::Tag && command == 7 && data.size() == 21 && data[0] < m_tags.size()) {
        if (m_writeStatus == 0) {
            Tag& tag = m_tags[data[0]];
            tag.present = true;
            std::copy(data.begin() + 1, data.end(), tag.block.begin());
        }
        return Reply(7, {m_writeStatus, 0, 0, 0, 0, 0});
    }
    if (m_kind == Kind::Hopper && command == 8 && data.size() == 2) {
        const std::uint8_t hopper = data[0];
        const int count = data[1];
        if (hopper < 1 || hopper > 3) return Reply(8, {0x2A, 0, 0, hopper});
        int& left = m_hoppers[hopper];
        // Gives what there is: 5 asked with 3 left gives 3, leaves 0 and answers the short status.
        const int given = std::min(count, left);
        left -= given;
        const std::uint8_t status = given < count ? m_shortStatus : std::uint8_t{0};
        return Reply(8, {status, static_cast<std::uint8_t>(given), static_cast<std::uint8_t>(left), hopper});
    }
    // A well-formed request with another command, size or channel gets no reply and does not count
    // as a bad frame.
    return std::nullopt;
}

std::string TagBoard::Control(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "error empty command";
    std::lock_guard lock(m_mutex);
    const std::string& verb = w[0];
    // The remainder keeps the index inside the array: channel 9 means channel 1.
    auto channel = [&](const std::string& text) { return static_cast<std::size_t>(Number(text)) % m_tags.size(); };
    if (verb == "tag" && w.size() == 4 && w[3].size() == 32) {
        Tag& tag = m_tags[channel(w[1])];
        const unsigned long serial = std::strtoul(w[2].c_str(), nullptr, 0);
        // Lowest byte first: serial 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) tag.block[i] = static_cast<std::uint8_t>(serial >> (8 * i));
        for (int i = 0; i < 16; ++i)
            tag.block[4 + i] = static_cast<std::uint8_t>(std::strtoul(w[3].substr(2 * i, 2).c_str(), nullptr, 16));
        tag.present = true;
        return "ok";
    }
    if (verb == "notag" && w.size() == 2) {
        m_tags[channel(w[1])] = Tag{};
        return "ok";
    }
    if (verb == "usable" && w.size() == 2) {
        m_usable = static_cast<std::uint8_t>(Number(w[1]));
        return "ok";
    }
    if ((verb == "readstatus" || verb == "writestatus" || verb == "shortstatus") && w.size() == 2) {
        const auto code = static_cast<std::uint8_t>(Number(w[1]));
        (verb == "readstatus" ? m_readStatus : verb == "writestatus" ? m_writeStatus : m_shortStatus) = code;
        return "ok";
    }
    if (verb == "hopper" && w.size() == 3 && Number(w[1]) >= 1 && Number(w[1]) <= 3) {
        m_hoppers[Number(w[1])] = static_cast<int>(Number(w[2]));
        return "ok";
    }
    if (verb == "silent" && w.size() == 2) {
        m_silent = Number(w[1]) != 0;
        return "ok";
    }
    if (verb == "hold" && w.size() == 2) {
        m_hold = Number(w[1]) != 0;
        if (!m_hold) {
            // Sent in order with the mutex held, so the reply to a later request cannot overtake
            // them. The sender must therefore not call back into this board, which would lock the
            // mutex twice.
            for (const auto& reply : m_held) m_send(reply);
            m_held.clear();
        }
        return "ok";
    }
    if (verb == "corrupt" && w.size() == 2) {
        m_corrupt = w[1];
        return "ok";
    }
    if (verb == "content" && w.size() == 2) {
        const Tag& tag = m_tags[channel(w[1])];
        return "ok " + Hex(tag.block.data(), tag.block.size());
    }
    if (verb == "frames") {
        std::string answer = "ok ";
        for (std::size_t i = 0; i < m_frames.size(); ++i) answer += (i ? "|" : "") + m_frames[i];
        return answer;
    }
    if (verb == "badframes") return "ok " + std::to_string(m_badFrames);
    // Also reached by a known verb with the wrong number of words or a hopper outside 1 to 3.
    return "error unknown command: " + line;
}

}  // namespace sim::tagboard
