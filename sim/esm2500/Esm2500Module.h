#pragma once
// What the simulated coin module holds and how it answers its commands:
// acceptor and escrow, the two recyclers and two change hoppers, the coin box,
// the counters it reports, and the faults its line is told to show.
// Thread-safe: the line and the control channel call it from their own threads.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::esm2500 {

enum class Fault {
    None,
    Silent,          // answers nothing
    Nak,             // answers every frame with NAK
    Garbage,         // answers every frame with bytes of no frame
    EotOnly,         // answers every frame with EOT
    BadParity,       // data blocks with a wrong P
    BadXor,          // data blocks with a wrong X
    ShortLength,     // data blocks whose L announces more bytes than follow
    BigLength,       // data blocks padded to an L of 0x91
    LongBlock,       // a long block (frame type 5) of 2000 bytes in place of each data block
    SmallLongBlock,  // a long block of 16 bytes in place of each data block
};

// One message the module has for the host.
struct Outgoing {
    std::vector<std::uint8_t> data;  // the block's data: code, length, status, ...
    bool acknowledged = true;        // the host answers it with ACK
};

class Esm2500Module {
public:
    Esm2500Module();

    // A good command frame from the host (05 C2 01 L data P X); its answer is
    // queued. False for data that is no command of the module.
    bool OnCommand(std::span<const std::uint8_t> frame);
    void OnPoll(std::span<const std::uint8_t> frame);
    void OnBadFrame();
    void OnStrayByte();
    // An ACK when no data block waited for one (a report or the version answer).
    void OnStrayAck();

    // The next message for a poll: reports first, then answers. An answer
    // leaves the queue when the host acknowledged it (or needs no ACK).
    std::optional<Outgoing> Next();
    void Delivered(bool acknowledged);

    Fault GetFault() const;
    bool Immediate() const;

    // The control channel's command (one line) and its answer.
    std::string Control(const std::string& line);

private:
    std::vector<std::uint8_t> Answer(std::uint16_t code, std::span<const std::uint8_t> specific) const;
    std::vector<std::uint8_t> MachineBlock() const;
    std::vector<std::uint8_t> CoinCounters() const;
    std::uint16_t StatusOf(std::uint16_t code) const;
    void Report(std::uint16_t code, std::uint16_t status);
    std::string InsertCoin(const std::string& kind);
    std::string Counts() const;

    mutable std::mutex m_lock;
    Fault m_fault = Fault::None;
    bool m_immediate = false;
    bool m_acceptorOpen = false;
    std::array<std::uint8_t, 4> m_errorReport{};
    std::uint8_t m_machineA = 0;
    std::uint8_t m_machineB = 0;
    std::array<std::uint8_t, 4> m_hopperStatus{};
    std::array<std::uint8_t, 2> m_hopperKind{1, 2};  // hoppers 2 and 3: one dollar, fifty cents
    std::array<std::uint16_t, 4> m_hopperCount{100, 100, 50, 50};
    std::array<std::uint16_t, 4> m_boxCount{};
    std::array<std::uint16_t, 4> m_coinCounters{};  // one dollar, fifty cents, rejected, fourth
    std::array<std::uint16_t, 2> m_escrow{};
    // The escrowed coins given back to the passenger's tray.
    std::array<std::uint16_t, 2> m_returned{};
    std::array<std::uint16_t, 2> m_prepared{};
    std::array<std::uint32_t, 2> m_hopperId{0x00001234, 0x00005678};  // BCD digits
    std::array<std::uint8_t, 4> m_version{0x01, 0x02, 0x03, 0x04};
    std::map<std::uint16_t, std::uint16_t> m_status;  // answer code -> status word
    std::optional<std::uint16_t> m_statusAll;
    std::deque<Outgoing> m_reports;  // 0x8C and 0x8E, never acknowledged
    std::deque<Outgoing> m_answers;
    std::vector<std::string> m_frames;  // hex of each command frame received
    std::string m_lastPoll;
    unsigned m_polls = 0;
    unsigned m_badFrames = 0;
    unsigned m_strayBytes = 0;
    unsigned m_strayAcks = 0;
    bool m_lastFromReports = false;
};

}  // namespace sim::esm2500
