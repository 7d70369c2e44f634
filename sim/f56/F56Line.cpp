/*
 * Speaks the dispenser's serial line: takes bytes from the endpoint, picks out ENQs and frames,
 * and has the dispenser answer them. Run hands a frame start to OnFrame, which checks the frame,
 * applies the armed faults and passes the answer to SendReply. While SendReply waits for the host,
 * WaitForAck sets other bytes aside in m_kept, and Next returns those to Run before it reads new
 * ones.
 */
#include "sim/f56/F56Line.h"

#include <thread>

namespace sim::f56 {

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kNak = 0x15;

// Data bytes equal to DLE are not doubled; the length tells where the data ends. The CRC runs from
// the length through DLE ETX, without the leading DLE STX, and goes out low byte first.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& data, std::size_t announced) {
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 8);
    frame.push_back(kDle);
    frame.push_back(kStx);
    frame.push_back(static_cast<std::uint8_t>(announced >> 8));
    frame.push_back(static_cast<std::uint8_t>(announced));
    for (std::uint8_t b : data) frame.push_back(b);
    frame.push_back(kDle);
    frame.push_back(kEtx);
    const std::uint16_t crc = FrameCrc(frame.data() + 2, frame.size() - 2);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

}  // namespace

std::optional<std::uint8_t> F56Line::Next(std::chrono::milliseconds timeout) {
    if (!m_kept.empty()) {
        const std::uint8_t b = m_kept.front();
        m_kept.pop_front();
        return b;
    }
    return m_endpoint.ReadByte(timeout);
}

void F56Line::Send(std::vector<std::uint8_t> bytes) { m_endpoint.Write(bytes); }

void F56Line::Run(const std::atomic<bool>& stop) {
    while (!stop) {
        const auto first = Next(100ms);
        if (!first) continue;
        if (*first != kDle) {
            m_dispenser.CountBadFrame();
            continue;
        }
        const auto second = Next(500ms);
        if (!second) {
            m_dispenser.CountBadFrame();
            continue;
        }
        if (*second == kEnq) {
            // Silent is asked first, so an ENQ in a silent spell does not use up a counted one.
            if (m_dispenser.Silent() || m_dispenser.TakeNoAck()) continue;
            Send({kDle, kAck});
        } else if (*second == kStx) {
            OnFrame();
        } else if (*second != kAck) {
            m_dispenser.CountBadFrame();  // an ACK out of place is dropped quietly
        }
    }
}

void F56Line::OnFrame() {
    std::vector<std::uint8_t> frame{kDle, kStx};
    for (int i = 0; i < 2; ++i) {
        const auto b = Next(500ms);
        if (!b) return m_dispenser.CountBadFrame();
        frame.push_back(*b);
    }
    const std::size_t length = (std::size_t{frame[2]} << 8) | frame[3];
    // Four bytes follow the data: DLE, ETX and the two CRC bytes. A length of 0x00 0x24 is 36, so
    // these stand at frame[40] to frame[43].
    for (std::size_t i = 0; i < length + 4; ++i) {
        const auto b = Next(500ms);
        if (!b) return m_dispenser.CountBadFrame();
        frame.push_back(*b);
    }
    const std::uint16_t crc = FrameCrc(frame.data() + 2, length + 4);
    if (frame[4 + length] != kDle || frame[5 + length] != kEtx || frame[6 + length] != (crc & 0xFF) ||
        frame[7 + length] != (crc >> 8))
        return m_dispenser.CountBadFrame();
    const std::vector<std::uint8_t> data(frame.begin() + 4, frame.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    m_dispenser.RecordFrame(data);
    const Faults faults = m_dispenser.TakeFaults();
    if (faults.silent) return;
    // The counted NAK is tested first and leaves an armed block NAK for a later frame. A frame
    // refused here does not reach Answer, so it moves no notes.
    if (faults.nak || m_dispenser.TakeBlockNak(data)) return Send({kDle, kNak});
    Send({kDle, kAck});
    if (faults.missing) return;
    auto reply = m_dispenser.Answer(data);
    if (!reply) return;
    if (faults.lateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.lateMs));
    SendReply(std::move(*reply), faults);
}

void F56Line::SendReply(std::vector<std::uint8_t> data, const Faults& faults) {
    if (faults.foreign && data.size() > 1) data[1] ^= 0x40;
    std::size_t announced = data.size();
    if (faults.shortTo && *faults.shortTo < data.size()) {
        data.resize(*faults.shortTo);
        announced = data.size();
    }
    // Comes after the short fault and overrides it: the data is padded to a real 3000 bytes.
    if (faults.oversize) {
        announced = 3000;
        data.resize(3000, 0x55);
    }
    std::vector<std::uint8_t> frame = Frame(data, announced);
    // The last byte is the CRC's high half. The third from the end is ETX, altered below without a
    // new CRC.
    if (faults.badCrc) frame.back() ^= 0x01;
    if (faults.badTrailer) frame[frame.size() - 3] = 0x04;
    if (faults.garbage) Send({0xA5});
    Send({kDle, kEnq});
    if (!WaitForAck(1000ms)) {
        m_dispenser.CountUnacked();
        return;
    }
    Send(frame);
    if (!WaitForAck(1000ms)) m_dispenser.CountUnacked();
}

// Reads the endpoint directly, since bytes already in m_kept came before this wait. One deadline
// covers the wait, so stray bytes do not restart it.
bool F56Line::WaitForAck(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> other;
    bool acked = false;
    while (!acked) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        const auto b = m_endpoint.ReadByte(left);
        if (!b) break;
        if (*b == kDle) {
            const auto second = m_endpoint.ReadByte(500ms);
            if (second && *second == kAck) {
                acked = true;
                break;
            }
            other.push_back(*b);
            if (second) other.push_back(*second);
        } else {
            other.push_back(*b);
        }
    }
    // A command sent during the wait is kept in order for Run, whether or not the ACK came.
    m_kept.insert(m_kept.end(), other.begin(), other.end());
    return acked;
}

}  // namespace sim::f56
