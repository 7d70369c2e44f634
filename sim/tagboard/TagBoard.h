#pragma once
// The tag reader board or the hopper dispenser board behind its serial line:
// takes one request frame, answers one reply frame, and keeps what the
// control channel sets.
//
// Control commands (one a line, answered "ok ..." or "error ..."):
//   tag <channel> <serial> <32 hex digits>  the tag on a reader channel (serial 0 and content: an empty read)
//   notag <channel>                         no tag: reads answer status 0x53
//   usable <status byte>                    the polling's channel bits (bit i set: channel i unusable)
//   readstatus|writestatus <code>           the status code of read or write replies
//   hopper <1..3> <count>                   items left in a dispensing hopper
//   shortstatus <code>                      status of a distribute with too few items (0x11 by default)
//   silent 0|1                              the board answers nothing
//   hold 0|1                                replies wait until the hold ends
//   corrupt stx|len|etx|chk                 the next reply carries that fault
//   content <channel>                       the tag's serial and content as hex digits
//   frames                                  the request frames received, hex, separated by '|'
//   badframes                               how many requests had a wrong LEN, ETX or check
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::tagboard {

// The board's check, computed bit by bit: c = crc7(c ^ b) over STX..ETX.
std::uint8_t FrameCheck(const std::uint8_t* bytes, std::size_t count);

class TagBoard {
public:
    enum class Kind { Tag, Hopper };

    using Sender = std::function<void(const std::vector<std::uint8_t>&)>;

    // `send` puts a reply on the line.
    TagBoard(Kind kind, Sender send);

    // Answers a whole request frame, unless silent, the command is unknown or the frame is bad.
    void Handle(const std::vector<std::uint8_t>& frame);
    std::string Control(const std::string& line);

private:
    struct Tag {
        bool present = false;
        std::array<std::uint8_t, 20> block{};  // serial number (little-endian) and 16 content bytes
    };

    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& frame);
    std::vector<std::uint8_t> Reply(std::uint8_t command, std::vector<std::uint8_t> body);

    const Kind m_kind;
    const Sender m_send;
    bool m_hold = false;
    std::vector<std::vector<std::uint8_t>> m_held;
    std::mutex m_mutex;
    std::array<Tag, 8> m_tags{};
    std::uint8_t m_usable = 0;
    std::uint8_t m_readStatus = 0;
    std::uint8_t m_writeStatus = 0;
    std::array<int, 4> m_hoppers{0, 100, 100, 100};
    std::uint8_t m_shortStatus = 0x11;
    bool m_silent = false;
    std::string m_corrupt;
    std::vector<std::string> m_frames;
    int m_badFrames = 0;
};

}  // namespace sim::tagboard
