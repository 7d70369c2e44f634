/*
 * Plays the module's end of the serial line: one loop reads bytes, gathers and checks frames,
 * hands them to the module and sends what the module has queued or what its current fault
 * dictates. The module holds the queues and the fault, while this class remembers only whether a
 * sent block still awaits its ACK. That flag ties a later ACK byte to the message it confirms.
 */
#include "sim/esm2500/Esm2500Line.h"

#include "sim/esm2500/Esm2500Frame.h"

namespace sim::esm2500 {

namespace {

constexpr std::chrono::milliseconds kByteWait{500};  // between two bytes of one frame

}  // namespace

void Esm2500Line::Run(const std::atomic<bool>& stop) {
    while (!stop) {
        // The short wait bounds how long an idle line takes to notice `stop`.
        const auto byte = m_endpoint.ReadByte(std::chrono::milliseconds(100));
        if (!byte) continue;
        const Fault fault = m_module.GetFault();
        switch (*byte) {
            case kEnq:
                OnFrameStart();
                break;
            case kEot:  // the host's EOT after our ACK
                if (fault != Fault::Silent) Send({kEot});
                break;
            case kAck:  // the host took our data block
                // Without this check a surplus ACK would remove a message the host has not
                // confirmed.
                if (m_awaitingAck)
                    m_module.Delivered(true);
                else
                    m_module.OnStrayAck();
                m_awaitingAck = false;
                if (fault != Fault::Silent) Send({kEot});
                break;
            default:
                m_module.OnStrayByte();
                break;
        }
    }
}

void Esm2500Line::OnFrameStart() {
    std::vector<std::uint8_t> frame{kEnq};
    // Gives up at the first byte that fails to arrive in time; bytes already read stay in `frame`.
    auto take = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto b = m_endpoint.ReadByte(kByteWait);
            if (!b) return false;
            frame.push_back(*b);
        }
        return true;
    };
    if (!take(1)) return m_module.OnBadFrame();
    const std::uint8_t header = frame[1];
    bool complete = false;
    // A poll is 05 82 01 P X, three bytes after the header. For a command L is data length + 1, so
    // L + 1 more bytes cover data, P and X: six data bytes give L = 7 and eight bytes to read.
    if (header == kPollHeader)
        complete = take(3);
    else if (header == kCommandHeader)
        complete = take(2) && frame[2] == 0x01 && take(static_cast<std::size_t>(frame[3]) + 1);
    if (!complete || frame[2] != 0x01) {
        m_module.OnBadFrame();
        if (m_module.GetFault() != Fault::Silent) Send({kNak});
        return;
    }
    const auto covered = std::span<const std::uint8_t>(frame).subspan(1, frame.size() - 3);
    const Checks c = ComputeChecks(covered);
    if (c.parity != frame[frame.size() - 2] || c.xorSum != frame.back()) {
        m_module.OnBadFrame();
        if (m_module.GetFault() != Fault::Silent) Send({kNak});
        return;
    }
    // A new frame instead of an ACK: the block sent last stays for the next poll.
    m_awaitingAck = false;
    if (header == kPollHeader) {
        m_module.OnPoll(frame);
        Answer(true, true);
    } else {
        // The command is carried out before Answer looks at the fault, so even a silent module
        // changes its state.
        Answer(false, m_module.OnCommand(frame));
    }
}

void Esm2500Line::Answer(bool isPoll, bool commandOk) {
    const Fault fault = m_module.GetFault();
    switch (fault) {
        case Fault::Silent:
            return;
        case Fault::Nak:
            return Send({kNak});
        case Fault::EotOnly:
            return Send({kEot});
        case Fault::Garbage:
            return Send({0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x81});
        default:
            break;
    }
    if (!isPoll) {
        if (!commandOk) return Send({kNak});
        // Normally the host gets an ACK now and fetches the answer with a later poll; in immediate
        // mode the block follows at once.
        if (!m_module.Immediate()) return Send({kAck});
    }
    if (const auto message = m_module.Next()) return SendBlock(*message, fault);
    // Nothing to report: a short status frame.
    const std::uint8_t covered[] = {kShortStatusHeader, 0x01};
    const Checks c = ComputeChecks(covered);
    Send({kEnq, kShortStatusHeader, 0x01, c.parity, c.xorSum});
}

void Esm2500Line::SendBlock(const Outgoing& message, Fault fault) {
    if (fault == Fault::LongBlock || fault == Fault::SmallLongBlock) {
        const std::size_t n = fault == Fault::LongBlock ? 2000 : 16;
        // The length goes low byte first here: 2000 is sent as D0 07.
        std::vector<std::uint8_t> frame{kEnq, kLongBlockHeader, 0x01, static_cast<std::uint8_t>(n & 0xFF),
                                        static_cast<std::uint8_t>(n >> 8)};
        frame.resize(frame.size() + n, 0x11);
        return Send(std::move(frame));  // the message stays: no ACK comes for a long block
    }
    // Faults spoil a copy, so the queued message stays intact for another try.
    std::vector<std::uint8_t> data = message.data;
    if (fault == Fault::BigLength) data.resize(0x90, 0);
    auto frame = DataBlock(data);
    if (fault == Fault::BadParity) frame[frame.size() - 2] ^= 1;
    if (fault == Fault::BadXor) frame.back() ^= 0x40;
    // Changed after the checks were computed: L promises 20 bytes more than follow.
    if (fault == Fault::ShortLength) frame[3] = static_cast<std::uint8_t>(frame[3] + 20);
    Send(std::move(frame));
    if (message.acknowledged)
        m_awaitingAck = true;
    else
        m_module.Delivered(false);
}

void Esm2500Line::Send(std::vector<std::uint8_t> bytes) { m_endpoint.Write(bytes); }

}  // namespace sim::esm2500
