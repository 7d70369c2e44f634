#pragma once
// The F56 bill dispenser behind its line: two cassettes, the trash box and the
// pool, and the faults the control channel asks for. Answers one command's
// data with the data of its reply.
//
// Control commands (one a line, answered "ok ..." or "error ..."):
//   cassette <1|2> <notes> [<denomination bits 0-15>]   notes and code of a cassette
//   present <1|2|trash> 0|1                 a box put in or taken out
//   rejects <r1> <r2>                       notes the next count throws into the trash box
//   negative <E0> <E1> <E2> [<hi> <lo>]     the next reply is negative with that error register and code
//   version <major> <minor>
//   nak <n>                                 the next n frames are answered DLE NAK
//   noack <n>                               the next n ENQs are not acknowledged
//   silent 0|1                              the dispenser answers nothing at all
//   missing                                 the next frame is acknowledged and not answered
//   late <ms>                               the next reply comes that late
//   foreign                                 the next reply carries another command byte
//   badcrc | badtrailer                     the next reply has a wrong CRC or DLE ETX
//   oversize                                the next reply announces 3000 data bytes
//   short <n>                               the next reply carries only its first n data bytes
//   garbage                                 a stray byte goes before the next reply
//   pacing <baud> [<bits a byte>]           the wire time of the bytes it sends
//   frames                                  the command data received, hex, ';' between frames
//   clear                                   forgets the frames received
//   badframes                               frames with a wrong length, trailer or CRC, and stray bytes
//   unacked                                 replies the host did not acknowledge
//   counts                                  "<notes 1> <notes 2> <trash> <pool>"
//   nakblock <n>                            download block n is answered DLE NAK (once)
//   negativeblock <n>                       download block n is answered negatively (once)
//   download                                "<blocks> <bytes> <end count> <reset date and time or ->"
//   image <path>                            writes the blocks received, in number order, to path
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::f56 {

// CRC-16/KERMIT, done bit by bit.
std::uint16_t FrameCrc(const std::uint8_t* bytes, std::size_t count);

// What the line does with the next frame and its reply.
struct Faults {
    bool silent = false;
    bool nak = false;
    bool missing = false;
    int lateMs = 0;
    bool foreign = false;
    bool badCrc = false;
    bool badTrailer = false;
    bool oversize = false;
    std::optional<std::size_t> shortTo;
    bool garbage = false;
};

class F56Dispenser {
public:
    // `pacing` sets the wire time of the line's bytes (baud, bits a byte).
    explicit F56Dispenser(std::function<void(std::uint32_t, unsigned)> pacing);

    // The faults for the frame just received (those of one frame are used up).
    Faults TakeFaults();
    // True when the next ENQ is to go unacknowledged (used up).
    bool TakeNoAck();
    bool Silent();
    // The reply data to a command's data, nothing for an unknown command.
    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& data);

    void RecordFrame(const std::vector<std::uint8_t>& data);
    // True when this frame is the download block to NAK (used up).
    bool TakeBlockNak(const std::vector<std::uint8_t>& data);
    void CountBadFrame();
    void CountUnacked();
    std::string Control(const std::string& line);

private:
    std::vector<std::uint8_t> Reply(std::uint8_t command, std::size_t parameterCount);
    void Count(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& reply);
    // A download step: keeps its block or its end count or its reset stamp.
    void Download(const std::vector<std::uint8_t>& data);

    const std::function<void(std::uint32_t, unsigned)> m_pacing;
    std::mutex m_lock;
    std::array<int, 2> m_notes{50, 50};
    std::array<std::uint8_t, 2> m_denomination{0x8, 0x4};
    std::array<bool, 2> m_cassettePresent{true, true};
    bool m_trashPresent = true;
    int m_trash = 0;
    int m_pool = 0;
    std::array<int, 2> m_rejects{0, 0};
    std::optional<std::array<std::uint8_t, 5>> m_negative;
    std::uint8_t m_versionMajor = 3;
    std::uint8_t m_versionMinor = 7;
    int m_nak = 0;
    int m_noAck = 0;
    Faults m_next;
    std::vector<std::string> m_frames;
    int m_badFrames = 0;
    int m_unacked = 0;
    std::map<int, std::vector<std::uint8_t>> m_blocks;
    int m_endCount = 0;
    std::string m_resetStamp = "-";
    int m_nakBlock = 0;
    int m_negativeBlock = 0;
};

}  // namespace sim::f56
