/*
 * Drives a serial line through termios on a non-blocking descriptor, so that waiting happens in
 * poll, against a deadline, and not in read or write. Open sets raw mode and SetLine puts the line
 * format on top. Received bytes go from the driver through FillLocked into m_input, where
 * WaitForBytes leaves them and Read takes them out. Both release m_inputLock while they wait.
 * Write uses m_outputLock instead, so one thread can send while another receives.
 */
#include "platform/SerialPort.h"

#include "platform/NoCase.h"
#include "platform/PathMap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// SetLine refuses a rate that has no row here. The element count is written out, so a new row
// needs it raised as well.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kSpeeds{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
    {0, B0},
}};

std::optional<speed_t> SpeedOf(std::uint32_t baud) {
    for (const auto& [rate, code] : kSpeeds)
        if (rate == baud) return code;
    return std::nullopt;
}

std::uint32_t BaudOf(speed_t code) {
    for (const auto& [rate, value] : kSpeeds)
        if (value == code) return rate;
    return 0;
}

tcflag_t SizeFlag(std::uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

std::uint8_t ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

// The fields of `t` that SetLine writes.
SerialLineSettings Decode(const termios& t) {
    SerialLineSettings s;
    s.baudRate = BaudOf(cfgetospeed(&t));
    s.byteSize = ByteSizeOf(t.c_cflag);
    // With CMSPAR set, the PARODD bit chooses between mark (set) and space (clear); without it,
    // the same bit chooses between odd and even. SetLine writes the same combinations.
    if (!(t.c_cflag & PARENB))
        s.parity = SerialParity::None;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
    else
        s.parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
    s.stopBits = (t.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
    s.parityCheck = (t.c_iflag & INPCK) != 0;
    s.ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.xonXoffOut = (t.c_iflag & IXON) != 0;
    s.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    return s;
}

// Gives poll its timeout, where -1 waits without limit. Rounding up matters: with 0.4 ms left,
// rounding down would give 0 and end the wait before the deadline. A deadline already past gives
// 0, and the upper bound keeps the value inside an int.
int RemainingMs(std::optional<SerialPort::Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SerialPort::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

bool Passed(std::optional<SerialPort::Clock::time_point> deadline) {
    return deadline && SerialPort::Clock::now() >= *deadline;
}

}  // namespace

// Accepts "COM3" and "\\.\COM12", ignoring case, and gives 3 and 12; "COM", "COM0" and "COM1:"
// give nullopt.
std::optional<int> SerialPort::ComNumber(std::string_view deviceName) {
    std::string_view name = deviceName;
    if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
    if (name.size() < 4 || !EqualsNoCase(name.substr(0, 3), "COM")) return std::nullopt;
    int number = 0;
    for (const char c : name.substr(3)) {
        // Checking before the multiplication keeps the number at or below 1000009, so a long row
        // of digits cannot overflow the int.
        if (c < '0' || c > '9' || number > 100000) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1) return std::nullopt;
    return number;
}

fs::path SerialPort::DevicePath(int comNumber) {
    const fs::path link = InstallRoot() / "Run" / ("COM" + std::to_string(comNumber));
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose device is gone is still returned
    // and the open then fails, instead of quietly reaching another port. Without an entry, COM1
    // becomes /dev/ttyS0.
    if (fs::symlink_status(link, ec).type() != fs::file_type::not_found && !ec) return link;
    return fs::path("/dev") / ("ttyS" + std::to_string(comNumber - 1));
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(std::string_view deviceName) {
    Close();
    fs::path device;
    if (const auto number = ComNumber(deviceName))
        device = DevicePath(*number);
    else if (deviceName.starts_with("/"))
        device = fs::path(deviceName);
    else
        return false;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD enables the receiver. With VMIN and VTIME at
    // 0, a read returns at once with what is there, which is why FillLocked takes a result of 0 as
    // "nothing more now".
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    m_fd = fd;
    m_name = std::string(deviceName);
    m_device = std::move(device);
    m_input.clear();
    return true;
}

bool SerialPort::Close() {
    if (m_fd < 0) return true;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_input.clear();
    return closed;
}

// Starts from the port's present settings and changes just the parts that Decode reads, so the raw
// mode set by Open stays. With an unknown baud rate the other settings are still applied, but the
// result is false.
bool SerialPort::SetLine(const SerialLineSettings& settings) {
    if (m_fd < 0) return false;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) return false;
    bool accepted = true;
    if (const auto speed = SpeedOf(settings.baudRate)) {
        ::cfsetispeed(&t, *speed);
        ::cfsetospeed(&t, *speed);
    } else {
        accepted = false;
    }
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= SizeFlag(settings.byteSize);
    switch (settings.parity) {
        case SerialParity::None:
            break;
        case SerialParity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::Even:
            t.c_cflag |= PARENB;
            break;
        case SerialParity::Mark:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SerialParity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (settings.stopBits != SerialStopBits::One) t.c_cflag |= CSTOPB;
    if (settings.ctsFlow) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (settings.parityCheck) t.c_iflag |= INPCK;
    if (settings.xonXoffOut) t.c_iflag |= IXON;
    if (settings.xonXoffIn) t.c_iflag |= IXOFF;
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) return false;
    // tcsetattr succeeds when any part took: compare what the port holds now.
    const auto now = GetLine();
    if (!now) return false;
    // The request is brought to the form the port can report before comparing: 1.5 stop bits were
    // set as two, and a size outside 5 to 8 as eight, so both would otherwise look refused.
    SerialLineSettings wanted = settings;
    if (wanted.stopBits == SerialStopBits::OnePointFive) wanted.stopBits = SerialStopBits::Two;
    if (wanted.byteSize < 5 || wanted.byteSize > 8) wanted.byteSize = 8;
    if (!accepted) wanted.baudRate = now->baudRate;
    return accepted && *now == wanted;
}

std::optional<SerialLineSettings> SerialPort::GetLine() const {
    termios t{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0) return std::nullopt;
    return Decode(t);
}

bool SerialPort::SetModemLine(int line, bool on) {
    if (m_fd < 0) return false;
    return ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

bool SerialPort::SetDtr(bool on) { return SetModemLine(TIOCM_DTR, on); }
bool SerialPort::SetRts(bool on) { return SetModemLine(TIOCM_RTS, on); }

// Received bytes can sit in two places: already moved to m_input, or still queued in the driver.
std::size_t SerialPort::BytesWaiting() {
    std::lock_guard lock(m_inputLock);
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    return m_input.size() + static_cast<std::size_t>(queued);
}

bool SerialPort::Purge(bool input, bool output) {
    if (m_fd < 0) return false;
    bool ok = true;
    if (input) {
        // Both places are emptied under one lock, so that a reader on another thread cannot move
        // bytes across in between.
        std::lock_guard lock(m_inputLock);
        m_input.clear();
        ok = ::tcflush(m_fd, TCIFLUSH) == 0;
    }
    if (output) ok = ::tcflush(m_fd, TCOFLUSH) == 0 && ok;
    return ok;
}

// The caller holds m_inputLock. Reads until m_input has `wanted` bytes or the driver has no more
// for now, and asks just for what is lacking, so any surplus stays in the driver's queue. True
// means that no error occurred, not that enough bytes came.
bool SerialPort::FillLocked(std::size_t wanted) {
    std::uint8_t chunk[512];
    while (m_input.size() < wanted) {
        const std::size_t ask = std::min(sizeof chunk, wanted - m_input.size());
        const ssize_t got = ::read(m_fd, chunk, ask);
        if (got > 0) {
            m_input.insert(m_input.end(), chunk, chunk + got);
            continue;
        }
        if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        return false;
    }
    return true;
}

bool SerialPort::WaitReadable(std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR) continue;
        // A hung-up line (the far end of a pty closed) stays readable but gives
        // nothing more; what it still held was taken before this wait.
        return r > 0 && (p.revents & POLLIN) != 0 && (p.revents & (POLLHUP | POLLERR)) == 0;
    }
}

bool SerialPort::WaitForBytes(std::size_t count, std::optional<Clock::time_point> deadline) {
    if (m_fd < 0) return false;
    for (;;) {
        {
            std::lock_guard lock(m_inputLock);
            if (!FillLocked(count)) return false;
            if (m_input.size() >= count) return true;
        }
        if (Passed(deadline) || !WaitReadable(deadline)) {
            std::lock_guard lock(m_inputLock);
            return FillLocked(count) && m_input.size() >= count;
        }
    }
}

// Ends when `out` is full, at the deadline, when the line hangs up, or once `interval` has gone by
// since the last bytes were taken. The interval starts with the first bytes, so silence before
// them is bounded by the deadline alone. A short count, 0 included, is a normal result; nullopt
// means a closed port or an error before anything was received.
std::optional<std::size_t> SerialPort::Read(std::span<std::uint8_t> out, std::optional<Clock::time_point> deadline,
                                            std::optional<std::chrono::milliseconds> interval) {
    if (m_fd < 0) return std::nullopt;
    std::size_t got = 0;
    Clock::time_point lastByte{};
    for (;;) {
        {
            std::lock_guard lock(m_inputLock);
            if (!FillLocked(out.size() - got) && m_input.empty()) return got ? std::optional(got) : std::nullopt;
            const std::size_t take = std::min(m_input.size(), out.size() - got);
            if (take) {
                std::copy_n(m_input.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(got));
                m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(take));
                got += take;
                lastByte = Clock::now();
            }
        }
        if (got == out.size()) return got;
        auto until = deadline;
        // The nearer end wins: with 500 ms left to the deadline and an interval of 20 ms, the wait
        // ends 20 ms after the last bytes.
        if (interval && got > 0 && (!until || lastByte + *interval < *until)) until = lastByte + *interval;
        if (Passed(until) || !WaitReadable(until)) {
            // One last look: bytes may have come as the wait ended.
            std::lock_guard lock(m_inputLock);
            FillLocked(out.size() - got);
            const std::size_t take = std::min(m_input.size(), out.size() - got);
            std::copy_n(m_input.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(got));
            m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(take));
            return got + take;
        }
    }
}

std::optional<std::size_t> SerialPort::Write(std::span<const std::uint8_t> bytes,
                                             std::optional<Clock::time_point> deadline) {
    if (m_fd < 0) return std::nullopt;
    // Held across the waits as well, so the bytes of two writers do not mix; a second writer may
    // therefore wait longer than its own deadline.
    std::lock_guard lock(m_outputLock);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done ? std::optional(done) : std::nullopt;
        // Reached when the driver took nothing. Since the deadline is checked after the attempt, a
        // call whose deadline has already passed still sends what fits at once, and the count
        // tells the caller where to resume.
        if (Passed(deadline)) return done;
        pollfd p{m_fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno != EINTR) return done ? std::optional(done) : std::nullopt;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
            return done ? std::optional(done) : std::nullopt;
    }
    return done;
}

}  // namespace platform
