/*
 * Builds presence datagrams from a text command and sends them by UDP, either at once on the
 * caller's thread or spaced out by a background thread. Command parses everything into a Presence
 * first, so a bad command leaves a running sender alone; a good one stops the earlier sender
 * before opening its socket. The background thread owns copies of the Presence and the socket and
 * closes the socket itself. It watches m_stop, which Stop raises, holds until the join and then
 * clears for the next thread.
 */
#include "sim/central/PresenceSender.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim::central {

namespace {

// Seven 4-byte numbers take bytes 0 to 27, and 1024 bytes for the reference follow: 28 + 1024 =
// 1052.
constexpr std::size_t kPacketSize = 1052;
constexpr std::size_t kReferenceOffset = 28;
// The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
constexpr std::size_t kMaxDatagram = 65507;

struct Presence {
    sockaddr_in target{};
    std::string from;
    // The order must match kFields in Parse, whose index selects the slot; the last slot is the
    // sequence number.
    std::uint32_t numbers[7] = {0x5350535Au, 1, 0, 0, 0, 0, 0};
    std::string reference;
    std::size_t length = kPacketSize;
    unsigned count = 1;
    unsigned periodMs = 0;
};

void PutBigEndian(std::vector<char>& bytes, std::size_t offset, std::uint32_t value) {
    const std::uint32_t wire = htonl(value);
    std::memcpy(bytes.data() + offset, &wire, sizeof wire);
}

// Parses the command's words; an error text, or "" when all is well.
std::string Parse(std::istringstream& words, Presence& presence) {
    std::string host;
    unsigned port = 0;
    if (!(words >> host >> port) || port == 0 || port > 65535) return "error usage: presence <host> <port> ...";
    presence.target.sin_family = AF_INET;
    presence.target.sin_port = htons(static_cast<std::uint16_t>(port));
    // Accepts only a dotted IPv4 address; host names are not resolved.
    if (::inet_pton(AF_INET, host.c_str(), &presence.target.sin_addr) != 1) return "error bad host " + host;
    static const char* const kFields[] = {"magic", "version", "transport", "sps", "station", "start", "seq"};
    std::string word;
    while (words >> word) {
        const auto equal = word.find('=');
        if (equal == std::string::npos) return "error bad argument " + word;
        const std::string key = word.substr(0, equal);
        const std::string value = word.substr(equal + 1);
        const auto field = std::find(std::begin(kFields), std::end(kFields), key);
        try {
            if (field != std::end(kFields)) {
                // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 010 means 8.
                // Text that is no number throws and is answered as a bad value.
                presence.numbers[field - std::begin(kFields)] =
                    static_cast<std::uint32_t>(std::stoul(value, nullptr, 0));
            } else if (key == "ref") {
                presence.reference = value;
            } else if (key == "reffill") {
                presence.reference.assign(std::min<std::size_t>(std::stoul(value), 1024), 'R');
            } else if (key == "from") {
                presence.from = value;
            } else if (key == "length") {
                presence.length = std::stoul(value);
                if (presence.length > kMaxDatagram) return "error length above 65507";
            } else if (key == "count") {
                presence.count = static_cast<unsigned>(std::stoul(value));
            } else if (key == "period") {
                presence.periodMs = static_cast<unsigned>(std::stoul(value));
            } else {
                return "error unknown argument " + key;
            }
        } catch (const std::exception&) {
            return "error bad value " + word;
        }
    }
    // SendOne copies the whole reference behind the numbers, so a longer one would overrun its
    // buffer.
    if (presence.reference.size() > 1024) return "error reference above 1024 bytes";
    return {};
}

// Without a source address the socket stays unbound and the system picks one. With one, the local
// port is left 0, so any free port serves.
int OpenSocket(const Presence& presence) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0 || presence.from.empty()) return sock;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, presence.from.c_str(), &local.sin_addr) != 1 ||
        ::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

bool SendOne(int sock, const Presence& presence, unsigned rank) {
    // Never smaller than a full packet, so the numbers and reference fit even when a shorter
    // length is sent. A length of 2000 adds 948 zero bytes at the end.
    std::vector<char> bytes(std::max(presence.length, kPacketSize), 0);
    // Only the sequence number grows with the rank: seq=5 count=3 sends 5, 6 and 7.
    for (std::size_t i = 0; i < 7; ++i) PutBigEndian(bytes, i * 4, presence.numbers[i] + (i == 6 ? rank : 0));
    std::memcpy(bytes.data() + kReferenceOffset, presence.reference.data(), presence.reference.size());
    const ssize_t sent = ::sendto(sock, bytes.data(), presence.length, 0,
                                  reinterpret_cast<const sockaddr*>(&presence.target), sizeof presence.target);
    return sent == static_cast<ssize_t>(presence.length);
}

}  // namespace

PresenceSender::~PresenceSender() { Stop(); }

// The sending thread never takes m_lock, so joining while holding it cannot deadlock. m_stop is
// cleared only after the join; otherwise the old thread might miss it.
void PresenceSender::Stop() {
    std::lock_guard guard(m_lock);
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
}

std::string PresenceSender::Command(const std::string& arguments) {
    std::istringstream words(arguments);
    if (arguments == "stop") {
        Stop();
        return "ok";
    }
    Presence presence;
    if (const std::string error = Parse(words, presence); !error.empty()) return error;
    // The old thread must be joined before m_thread receives another, since assigning over a
    // joinable std::thread terminates the program.
    Stop();
    const int sock = OpenSocket(presence);
    if (sock < 0) return "error cannot make the socket";
    if (presence.periodMs == 0) {
        unsigned sent = 0;
        // Only datagrams accepted in full by sendto count here; the periodic branch answers with
        // the planned number instead.
        for (unsigned rank = 0; rank < presence.count; ++rank) sent += SendOne(sock, presence, rank) ? 1 : 0;
        ::close(sock);
        return "ok " + std::to_string(sent);
    }
    std::lock_guard guard(m_lock);
    m_thread = std::thread([this, sock, presence] {
        for (unsigned rank = 0; rank < presence.count && !m_stop; ++rank) {
            SendOne(sock, presence, rank);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(presence.periodMs);
            while (!m_stop && std::chrono::steady_clock::now() < until) {
                // Sleeping in steps of at most 20 ms keeps Stop's join short even with a long
                // period.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(presence.periodMs, 20u)));
            }
        }
        ::close(sock);
    });
    return "ok " + std::to_string(presence.count);
}

}  // namespace sim::central
