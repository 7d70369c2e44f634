/*
 * Plays the receiving end of a length-framed text protocol for one TCP client. Serve accepts the
 * client, then alternates ReadMore, which appends bytes to m_buffer, with HandleFrames, which cuts
 * complete frames out, logs them and writes back the first matching script answer. Control may be
 * called from another thread, so m_mutex guards the client descriptor, the pause flag, the frame
 * count and the log. The buffer and the script need no lock because only the serving thread uses
 * them once serving has begun. Listen has to succeed before Serve is called.
 */
#include "sim/mmi/MmiPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cctype>
#include <chrono>
#include <thread>

namespace sim::mmi {

namespace {

constexpr std::size_t kHeader = 6;

// One line of the log: line feeds and backslashes escaped.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line;
}

}  // namespace

// Works in one pass from left to right, so an escaped backslash uses up both characters: two
// backslashes and an n become one backslash and an n, not a line feed. A backslash before any
// other character, or at the end, stays as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<ScriptLine> ReadScript(const std::filesystem::path& file) {
    std::vector<ScriptLine> script;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        try {
            // The order of the file is kept because HandleFrames takes the first match. A line
            // whose pattern does not compile is dropped and the rest still load.
            script.push_back({std::regex(line.substr(0, tab)), Unescape(line.substr(tab + 1))});
        } catch (const std::regex_error&) {
        }
    }
    return script;
}

MmiPeer::MmiPeer(std::filesystem::path log, std::vector<ScriptLine> script)
    : m_logPath(std::move(log)), m_script(std::move(script)) {
    std::filesystem::create_directories(m_logPath.parent_path());
    m_log.open(m_logPath, std::ios::app);
}

void MmiPeer::Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log << line << '\n';
    // Flushed per line, so someone following the file sees each payload as soon as it is handled.
    m_log.flush();
}

bool MmiPeer::Listen(std::uint16_t port) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(m_listen, 4) == 0;
}

// The lock is held until the whole text is out, so a script answer and a control command cannot
// mix their bytes. send may take only part of the text, hence the loop.
bool MmiPeer::WriteRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_client < 0) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string MmiPeer::Control(const std::string& command) {
    const std::size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : command.substr(blank + 1);
    if (verb == "send") return WriteRaw(Unescape(rest)) ? "ok" : "error no client";
    if (verb == "split") {
        // "split <n> <text>": the first n bytes, then the rest in a second write.
        const std::size_t gap = rest.find(' ');
        const std::string text = gap == std::string::npos ? "" : Unescape(rest.substr(gap + 1));
        // The count applies to the unescaped text and is capped at its size, since substr throws
        // beyond the end. For "split 2 a\nb" the text has three bytes: "a" and the line feed go
        // first, "b" follows 50 ms later.
        const std::size_t n = std::min<std::size_t>(std::strtoul(rest.c_str(), nullptr, 10), text.size());
        if (!WriteRaw(text.substr(0, n))) return "error no client";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return WriteRaw(text.substr(n)) ? "ok" : "error no client";
    }
    // Locked only from here on: WriteRaw takes the same non-recursive mutex, so send and split
    // must have returned before this point.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (verb == "pause" || verb == "resume") {
        m_paused = verb == "pause";
        m_resume.notify_all();
        return "ok";
    }
    if (verb == "close") {
        if (m_client < 0) return "error no client";
        // Only shut down, not closed: the serving thread still uses the descriptor. Its recv then
        // reports the end, and Serve does the closing.
        shutdown(m_client, SHUT_RDWR);
        return "ok";
    }
    if (verb == "frames") return "ok " + std::to_string(m_frames);
    if (verb == "connected") return std::string("ok ") + (m_client >= 0 ? "1" : "0");
    return "error unknown command";
}

// A true result means "carry on", not "bytes arrived": a pause that begins during the wait also
// returns true, and the next call then blocks at the top.
bool MmiPeer::ReadMore(const std::atomic<bool>& stop) {
    {
        // The wait is cut into 100 ms slices because setting the stop flag does not notify the
        // condition variable.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_paused && !stop) m_resume.wait_for(lock, std::chrono::milliseconds(100));
    }
    pollfd fd{m_client, POLLIN, 0};
    while (!stop) {
        const int ready = poll(&fd, 1, 100);
        if (ready == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_paused) return true;
            continue;
        }
        char chunk[65536];
        const ssize_t n = recv(m_client, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

// Handles every complete frame in the buffer and leaves the rest for the next read. With
// "000005hello0000" it logs "hello" and keeps "0000", which is still too short for a header.
void MmiPeer::HandleFrames() {
    while (m_buffer.size() >= kHeader) {
        const std::string header = m_buffer.substr(0, kHeader);
        bool digits = true;
        for (const char c : header) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) {
            Log("# bad frame length: " + OneLine(header));
            m_buffer.clear();  // no way to find the next frame
            return;
        }
        const std::size_t length = std::stoul(header);
        if (m_buffer.size() < kHeader + length) return;
        const std::string payload = m_buffer.substr(kHeader, length);
        m_buffer.erase(0, kHeader + length);
        Log(OneLine(payload));
        {
            // The lock covers just the counter, since Log and WriteRaw take it themselves.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_frames;
        }
        for (const ScriptLine& line : m_script) {
            if (std::regex_search(payload, line.pattern)) {
                // The answer goes out exactly as scripted, with no length header added. The
                // pattern may match anywhere in the payload.
                WriteRaw(line.answer);
                break;
            }
        }
    }
}

void MmiPeer::Serve(const std::atomic<bool>& stop) {
    pollfd listening{m_listen, POLLIN, 0};
    while (!stop && poll(&listening, 1, 100) <= 0) {
    }
    if (stop) return;
    const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_client = client;
    }
    Log("# connected");
    while (ReadMore(stop)) HandleFrames();
    Log("# client left");
    // Closing and resetting under one lock keeps a control command from writing to a descriptor
    // number that is already closed.
    std::lock_guard<std::mutex> lock(m_mutex);
    close(m_client);
    m_client = -1;
}

}  // namespace sim::mmi
