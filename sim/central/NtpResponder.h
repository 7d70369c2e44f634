#pragma once
// The central system's time server: answers SNTP requests on a loopback UDP
// port with what a test or the demo asks for, including what a real server
// never sends. The server's time is the programs' clock plus an offset.
//   ntp start [port]       binds 127.0.0.1 (port 0 or none: any); "ok <port>"
//   ntp set KEY=VALUE ...  offset=S silent=0|1 size=N origin=echo|zero|other mode=N version=N
//                          stratum=N leap=N transmit=zero|now fromport=other|same delay=MS align=0|1
//   ntp count              "ok <requests> <replies>"
//   ntp stop
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sim::central {

struct SNtpReplyPlan {
    enum class EOrigin { Echo, Zero, Other };
    std::int64_t offsetSeconds = 0;
    bool silent = false;
    std::size_t size = 48;
    EOrigin origin = EOrigin::Echo;
    int mode = 4;
    int version = 4;
    int stratum = 2;
    int leap = 0;
    bool zeroTransmit = false;
    bool fromOtherPort = false;
    std::chrono::milliseconds delay{0};
    // Replies in the first 300 ms of a second, so that a client's whole-second comparison is exact.
    bool alignToSecond = false;
};

class NtpResponder {
public:
    ~NtpResponder();
    // The port it answers on, or 0 when it cannot bind.
    std::uint16_t Start(std::uint16_t port = 0);
    void Stop();
    void SetPlan(const SNtpReplyPlan& plan);
    int Requests() const { return m_requests.load(); }
    int Replies() const { return m_replies.load(); }
    std::string Command(const std::string& arguments);

private:
    void Run();
    void Answer(const unsigned char* request, std::size_t length, const void* peer, unsigned peerLength);

    mutable std::mutex m_mutex;
    SNtpReplyPlan m_plan;
    int m_socket = -1;
    int m_otherSocket = -1;
    int m_stopFd = -1;
    std::thread m_thread;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_replies{0};
};

}  // namespace sim::central
