#pragma once
// The client end of the user-interface link: one TCP connection to the
// user-interface program on the loopback. Each text sent goes out as one
// frame, its length in six decimal digits then the text, from a queue on a
// send thread; what the program sends back is cut into whole answers and
// handed to the receiver on a receive thread. After a break both threads end
// and the link is down until the next Connect makes a new connection. The
// connection is made without blocking, within a deadline, and Close ends a
// connection under way at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "mmi/IMMILink.h"

class CTrace;
class IMMIResponse;

class CMMISocket : public IMMILink {
public:
    static constexpr std::uint16_t kDefaultPort = 12580;
    static constexpr std::size_t kMaxPayload = 999999;

    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = DefaultPort();
        // The pause after each frame.
        std::chrono::milliseconds framePause{50};
        // The longest wait for the listener to take the connection.
        std::chrono::milliseconds connectTimeout{2000};
        // Accepts the listener on the port; the connection is closed when it
        // answers false. Empty accepts any listener.
        std::function<bool(std::uint16_t port)> acceptPeer;
    };

    // The platform setting KIV_MMI_PORT, else 12580.
    static std::uint16_t DefaultPort();

    explicit CMMISocket(IMMIResponse* receiver);
    CMMISocket(IMMIResponse* receiver, Options options);
    ~CMMISocket() override;
    CMMISocket(const CMMISocket&) = delete;
    CMMISocket& operator=(const CMMISocket&) = delete;

    // Connects and starts both threads; true when connected, also when it already
    // was. After a break it makes a new connection; the frames queued for the
    // connection that broke are dropped. False after Close.
    [[nodiscard]] bool Connect();
    [[nodiscard]] int Send(std::string_view text) override;
    bool IsConnected() const { return m_connected.load(); }
    // Ends both threads and a connection under way and closes the connection;
    // Send answers -1 and Connect false after it.
    void Close();

private:
    void SendMain();
    void ReceiveMain();
    // Sends the whole buffer, going on after partial sends; false on a failure or a stop.
    bool SendAll(const std::string& frame);
    void Broken(const char* why);
    // Opens a connection to the listener; -1 on a failure, a stop or the deadline.
    int Open();

    IMMIResponse* const m_receiver;
    const Options m_options;
    std::unique_ptr<CTrace> m_trace;

    std::mutex m_mutex;  // the queue and the wake-ups
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_socket{-1};  // written under m_mutex
    const int m_wakeFd;             // readable once Close began
    std::thread m_sendThread;
    std::thread m_receiveThread;
};
