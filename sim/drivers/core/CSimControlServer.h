#pragma once
// The control socket of a simulated instance: a Unix stream socket taking one
// text command a line and answering one line per command.
#include <functional>
#include <string>
#include <thread>

class CSimControlServer {
public:
    using Handler = std::function<std::string(const std::string& line)>;

    // Listens at `path` (an old socket file there is replaced). Without a
    // socket the simulator runs without control.
    CSimControlServer(std::string path, Handler handler);
    ~CSimControlServer();
    CSimControlServer(const CSimControlServer&) = delete;
    CSimControlServer& operator=(const CSimControlServer&) = delete;

    bool IsListening() const { return m_listen >= 0; }
    const std::string& Path() const { return m_path; }

private:
    void Loop();
    void Serve(int connection);

    const std::string m_path;
    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
