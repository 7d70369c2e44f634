#pragma once
// Listens for the central system's presence packets on one UDP port, on a
// thread of its own, and hands each 1052-byte packet to the observer while
// delivery is on. A socket that cannot be made, bound or read is traced and
// made again after a back-off (1 s doubling to 30 s). With an allow-list of
// IPv4 senders, datagrams from other senders are dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "MsgCom/IUdpObserver.h"

class CTrace;

// The listener's waits: the first and the longest back-off, and the period of
// the warning for each refused sender.
struct SUdpListenTiming {
    std::chrono::milliseconds firstBackOff{1000};
    std::chrono::milliseconds lastBackOff{30000};
    std::chrono::milliseconds warningPeriod{60000};
};

class CUdpConnector {
public:
    using Timing = SUdpListenTiming;

    // `allowed`: IPv4 addresses in network byte order; empty admits any sender.
    CUdpConnector(IUdpObserver* observer, std::uint16_t port, CTrace* trace, std::vector<std::uint32_t> allowed = {},
                  Timing timing = {});
    ~CUdpConnector();
    CUdpConnector(const CUdpConnector&) = delete;
    CUdpConnector& operator=(const CUdpConnector&) = delete;

    void NotifyOnNetworkActivity(bool deliver);
    // Moves the listener; delivery is on afterwards. Not from the observer's call.
    void SetNewUdpPort(std::uint16_t port);

    std::uint16_t GetPort() const { return m_port; }
    // True while the thread holds a socket bound to the port.
    bool IsListening() const { return m_listening; }

private:
    void Start();
    void Stop();
    void Signal();
    void LoopOnUdpSocketReception();
    // A bound socket, or -1 after tracing why.
    int MakeSocket();
    // Waits on the control event for `delay`; false when the thread is to end.
    bool BackOff(std::chrono::milliseconds& delay);
    void Receive(int socket);
    bool Admits(std::uint32_t sender);

    std::atomic<std::uint16_t> m_port;
    std::atomic<bool> m_deliver{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_listening{false};
    IUdpObserver* m_observer;
    std::thread m_thread;
    int m_control = -1;  // eventfd
    CTrace* m_trace;
    const std::vector<std::uint32_t> m_allowed;
    const Timing m_timing;
    // Last warning per refused sender; the listening thread's own.
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> m_refusedWarned;
};
