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
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MsgCom/IUdpObserver.h"
#include "platform/RecursiveLock.h"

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
    // Moves the listener to another port; delivery is on afterwards. It does
    // not wait for a thread still inside the observer's call: that thread
    // ends once the call returns and is joined later.
    void SetNewUdpPort(std::uint16_t port);

    std::uint16_t GetPort() const { return m_port; }
    // True while the current thread holds a socket bound to the port.
    bool IsListening() const;

private:
    // One listening thread with its own control event and flags.
    struct Worker {
        std::thread thread;
        int control = -1;  // eventfd
        std::atomic<bool> running{true};
        std::atomic<bool> listening{false};
        std::atomic<bool> ended{false};
        ~Worker();
    };

    void Start();
    // Tells the current thread to end and keeps it to be joined later.
    void Retire();
    void JoinEnded(bool all);
    static void Signal(Worker& worker, CTrace& trace);
    void LoopOnUdpSocketReception(Worker& worker, std::uint16_t port);
    // A bound socket, or -1 after tracing why.
    int MakeSocket(std::uint16_t port);
    // Waits on the control event for `delay`; false when the thread is to end.
    bool BackOff(Worker& worker, std::chrono::milliseconds& delay);
    void Receive(Worker& worker, int socket);
    bool Admits(std::uint32_t sender);

    std::atomic<std::uint16_t> m_port;
    std::atomic<bool> m_deliver{false};
    IUdpObserver* m_observer;
    CTrace* m_trace;
    const std::vector<std::uint32_t> m_allowed;
    const Timing m_timing;
    mutable platform::RankedMutex m_workersLock{
        platform::locks::kUdpWorkers};  // guards the worker list, never held across a join
    std::unique_ptr<Worker> m_current;
    std::vector<std::unique_ptr<Worker>> m_retired;
    // Last warning per refused sender.
    platform::RankedMutex m_warnedLock{platform::locks::kUdpWarned};
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> m_refusedWarned;
};
