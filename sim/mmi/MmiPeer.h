#pragma once
// The user-interface program's stand-in: listens on the loopback, takes the
// six-digit length frames of one client, logs each payload as one line, and
// answers a payload from a script of (pattern, answer) lines. Driven through
// its control commands (send, split, pause, resume, close, frames).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace sim::mmi {

struct ScriptLine {
    std::regex pattern;
    std::string answer;
};

// Script lines: "<regular expression><TAB><answer>"; blank lines and lines
// starting with '#' are skipped; "\n" in an answer stands for a line feed.
std::vector<ScriptLine> ReadScript(const std::filesystem::path& file);
// A text with "\n" and "\\" turned into a line feed and a backslash.
std::string Unescape(const std::string& text);

class MmiPeer {
public:
    MmiPeer(std::filesystem::path log, std::vector<ScriptLine> script);

    // Listens on 127.0.0.1:port; false when it cannot.
    bool Listen(std::uint16_t port);
    // Takes one client and serves it until it leaves or `stop` is set.
    void Serve(const std::atomic<bool>& stop);
    // One control command; its answer line.
    std::string Control(const std::string& command);

private:
    void Log(const std::string& line);
    bool WriteRaw(const std::string& bytes);
    // Reads into the buffer; false when the client left.
    bool ReadMore(const std::atomic<bool>& stop);
    void HandleFrames();

    std::filesystem::path m_logPath;
    std::vector<ScriptLine> m_script;
    int m_listen = -1;
    std::mutex m_mutex;  // the client socket's writes, the log, the pause
    std::condition_variable m_resume;
    int m_client = -1;
    bool m_paused = false;
    std::size_t m_frames = 0;
    std::string m_buffer;
    std::ofstream m_log;
};

}  // namespace sim::mmi
