/*
 * Creates a pseudo-terminal, publishes its terminal side through a symbolic link and exchanges
 * bytes over the master side. Create does all the steps that can fail, and the object it returns
 * owns both descriptors and the link. Write sleeps between bytes when a baud rate is set,
 * following WireTime. ReadByte serves bytes from m_input and refills it from the master when it is
 * used up; Read is built on it, and DropInput empties that buffer together with the kernel's
 * queue.
 */
#include "sim/serial/PtyEndpoint.h"

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace fs = std::filesystem;

std::unique_ptr<PtyEndpoint> PtyEndpoint::Create(const fs::path& root, int comNumber) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return nullptr;
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return nullptr;
    }
    const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        ::close(master);
        return nullptr;
    }
    // Raw from the start: no echo and no line editing before the program opens its end.
    termios t{};
    ::tcgetattr(terminal, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(terminal, TCSANOW, &t);

    std::error_code ec;
    const fs::path link = root / "Run" / ("COM" + std::to_string(comNumber));
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    // Each call overwrites ec, so only the outcome of making the link decides. An existing entry
    // would make it fail, hence the removal before it.
    fs::create_symlink(name, link, ec);
    if (ec) {
        ::close(terminal);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyEndpoint>(new PtyEndpoint(master, terminal, name, link));
}

PtyEndpoint::PtyEndpoint(int master, int terminalFd, std::string terminal, fs::path link)
    : m_master(master), m_terminalFd(terminalFd), m_terminal(std::move(terminal)), m_link(std::move(link)) {}

PtyEndpoint::~PtyEndpoint() {
    // The link goes only while it is still ours.
    std::error_code ec;
    if (fs::read_symlink(m_link, ec) == fs::path(m_terminal)) fs::remove(m_link, ec);
    ::close(m_terminalFd);
    ::close(m_master);
}

void PtyEndpoint::SetPacing(std::uint32_t baud, unsigned bitsPerByte) {
    m_baud = baud;
    m_bitsPerByte = bitsPerByte;
}

std::chrono::nanoseconds PtyEndpoint::WireTime(std::size_t count) const {
    if (m_baud == 0) return std::chrono::nanoseconds(0);
    // Multiplies before dividing to keep the precision: 10 bytes of 11 bits at 9600 baud give
    // 110,000,000,000 / 9600 = 11,458,333 ns.
    return std::chrono::nanoseconds(static_cast<long long>(count) * m_bitsPerByte * 1'000'000'000LL / m_baud);
}

bool PtyEndpoint::Write(std::span<const std::uint8_t> bytes) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes.size();) {
        // Paced: byte i leaves once the bits of the bytes before it have gone.
        const std::size_t n = m_baud ? 1 : bytes.size() - i;
        // Each wake-up time is counted from the start of the call, so late wake-ups do not add up
        // over a long frame.
        if (m_baud) std::this_thread::sleep_until(start + WireTime(i));
        const ssize_t done = ::write(m_master, bytes.data() + i, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        i += static_cast<std::size_t>(done);
    }
    // Also waits out the last byte, so a following Write cannot begin while that byte would still
    // be on the wire.
    if (m_baud) std::this_thread::sleep_until(start + WireTime(bytes.size()));
    return true;
}

std::optional<std::uint8_t> PtyEndpoint::ReadByte(std::chrono::milliseconds timeout) {
    if (m_inputAt < m_input.size()) return m_input[m_inputAt++];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up, since rounding down would end the wait up to a millisecond early. The clamp
        // to zero below matters because poll treats a negative timeout as endless.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_master, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return std::nullopt;
        // All that waits in one read: a long frame costs a few calls, not two a byte.
        m_input.resize(4096);
        const ssize_t got = ::read(m_master, m_input.data(), m_input.size());
        if (got > 0) {
            m_input.resize(static_cast<std::size_t>(got));
            // Byte 0 is returned right here, so the next call continues at index 1.
            m_inputAt = 1;
            return m_input[0];
        }
        // The resize left 4096 filler bytes in the buffer; without the clearing, later calls would
        // hand them out as input.
        m_input.clear();
        m_inputAt = 0;
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

// The timeout starts anew for each byte, so the whole call can last up to count times as long. A
// short result means that a wait ran out or a read failed.
std::vector<std::uint8_t> PtyEndpoint::Read(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
        const auto b = ReadByte(timeout);
        if (!b) break;
        got.push_back(*b);
    }
    return got;
}

// Unread bytes can sit in two places, the local buffer and the pty. Seen from the terminal
// descriptor, what the other side wrote is output, hence TCOFLUSH.
void PtyEndpoint::DropInput() {
    m_input.clear();
    m_inputAt = 0;
    ::tcflush(m_terminalFd, TCOFLUSH);
}

}  // namespace sim
