#pragma once
// The central system's presence packets, sent by UDP as the "presence" command asks:
//   presence <host> <port> [magic=N] [version=N] [transport=N] [sps=N] [station=N] [start=N]
//            [seq=N] [ref=TEXT | reffill=N] [from=A.B.C.D] [length=N] [count=N] [period=MS]
//   presence stop
// The numbers go big-endian at their offsets; `ref` is the reference text (no blanks),
// `reffill` N bytes of 'R' (1024 leaves no zero); `from` binds the source address;
// `length` cuts or pads the datagram (0 to 65507); each packet's sequence number is `seq`
// plus its rank. With a period the packets go out from a thread of their own (one at a time;
// "presence stop" ends it), else at once; the answer is "ok <packets sent or to send>".
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace sim::central {

class PresenceSender {
public:
    ~PresenceSender();
    std::string Command(const std::string& arguments);
    void Stop();

private:
    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace sim::central
