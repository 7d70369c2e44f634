/*
 * Simulates an input/output board whose state is shared by library calls, control commands and a
 * reporter thread. An "input" command changes the image and sets m_pending, which wakes Reporter
 * to pass a copy to the registered callback. m_mutex guards the board state, while m_respLock
 * guards the callback pointer and is held during the call. Reporter releases the first before
 * taking the second, so the callback can use board functions that need m_mutex.
 */
#include "sim/dio/SimDioBoard.h"

#include <sstream>

namespace sim {

SimDioBoard& SimDioBoard::Instance() {
    static SimDioBoard board;
    return board;
}

// The thread member is declared last, so everything Reporter uses is constructed before it starts.
SimDioBoard::SimDioBoard() : m_reporter([this] { Reporter(); }) {}

// The control thread is joined first and without m_mutex, because a command in progress may be
// waiting for that lock. After that no command can arrive while the reporter is being ended.
SimDioBoard::~SimDioBoard() {
    m_control.Stop();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_reporter.join();
}

bool SimDioBoard::Start() {
    std::lock_guard lock(m_mutex);
    ++m_starts;
    // The socket is opened once. If that fails the path stays empty and the next call tries again,
    // but the answer is the configured m_startResult either way.
    if (m_control.Path().empty()) {
        m_control.Start(ControlSocketPath("dio.sock"), [this](const std::string& command) { return Control(command); });
    }
    return m_startResult;
}

const char* SimDioBoard::Version() {
    std::lock_guard lock(m_mutex);
    return m_version.c_str();
}

void SimDioBoard::Status(std::uint8_t* inputs) {
    if (!inputs) return;
    std::lock_guard lock(m_mutex);
    std::copy(m_inputs.begin(), m_inputs.end(), inputs);
}

bool SimDioBoard::Connected() {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

// Waits for a running callback, so after SetResp(nullptr) returns the old object is no longer
// called. A callback must not call this itself, as its thread already holds m_respLock.
void SimDioBoard::SetResp(IDIOResp* resp) {
    std::lock_guard lock(m_respLock);
    m_resp = resp;
    m_hasResp = resp != nullptr;
}

bool SimDioBoard::Output(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(name);
    return true;
}

std::string SimDioBoard::Control(const std::string& command) {
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    std::lock_guard lock(m_mutex);
    if (verb == "input") {
        int index = -1;
        int value = 0;
        in >> index >> value;
        if (!in || index < 0 || index > 7) return "error: input <0..7> <value>";
        // Only the low eight bits are kept: 256 stores 0.
        m_inputs[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        // This is a flag and not a queue, so two inputs set before the reporter wakes give one
        // report with both changes.
        m_pending = true;
        m_changed.notify_all();
        return "ok";
    }
    if (verb == "connected" || verb == "start") {
        int flag = 0;
        in >> flag;
        if (!in) return "error: " + verb + " <0|1>";
        (verb == "connected" ? m_connected : m_startResult) = flag != 0;
        return "ok";
    }
    if (verb == "version") {
        std::string text;
        std::getline(in >> std::ws, text);
        m_version = text;
        return "ok";
    }
    if (verb == "outputs") {
        std::string joined;
        for (const std::string& name : m_outputs) joined += (joined.empty() ? "" : ",") + name;
        return joined;
    }
    if (verb == "clear") {
        m_outputs.clear();
        return "ok";
    }
    if (verb == "status") {
        // The atomic flag spares taking m_respLock, so status can answer while a callback is
        // running.
        const bool callback = m_hasResp;
        return "starts=" + std::to_string(m_starts) + " reports=" + std::to_string(m_reports) +
               " callback=" + (callback ? "1" : "0");
    }
    return "error: unknown command";
}

void SimDioBoard::Reporter() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit) return;
        m_pending = false;
        // The copy gives the callback a stable image while new inputs change m_inputs.
        const std::array<std::uint8_t, 8> image = m_inputs;
        lock.unlock();
        bool delivered = false;
        {
            std::lock_guard resp(m_respLock);
            if (m_resp) {
                m_resp->OnSensorChange(image.data());
                delivered = true;
            }
        }
        lock.lock();
        // Counted after the callback returns, and only if one was registered.
        if (delivered) ++m_reports;
    }
}

}  // namespace sim
