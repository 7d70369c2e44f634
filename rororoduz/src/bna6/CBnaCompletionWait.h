#pragma once
// The wait of one recycler command for its own callback. The command arms it
// with the code it expects (an operation id, or a status) before the library
// call; only a callback with that code ends the wait, once. Callbacks of other
// operations, doubled ones (the identification of the one that ended the last
// wait again) and late ones (after the command disarmed) end nothing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CBnaCompletionWait {
public:
    void Arm(std::int32_t code);
    void Disarm();
    // A callback's code, identification (0: none) and result: true when it ended the armed wait.
    bool Offer(std::int32_t code, std::int32_t identification, std::int32_t result);
    // True when the expected callback came within `limit` (also when it came before the wait).
    bool Wait(std::chrono::milliseconds limit);
    // The result of the callback that ended the wait.
    std::int32_t Result();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_armed = false;
    bool m_signalled = false;
    std::int32_t m_code = 0;
    std::int32_t m_result = 0;
    std::int32_t m_lastCode = 0;
    std::int32_t m_lastIdentification = 0;
};

// Arms a wait for the scope of one command.
class CBnaArmedWait {
public:
    CBnaArmedWait(CBnaCompletionWait& wait, std::int32_t code) : m_wait(wait) { m_wait.Arm(code); }
    ~CBnaArmedWait() { m_wait.Disarm(); }
    CBnaArmedWait(const CBnaArmedWait&) = delete;
    CBnaArmedWait& operator=(const CBnaArmedWait&) = delete;

    bool Wait(std::chrono::milliseconds limit) { return m_wait.Wait(limit); }
    std::int32_t Result() { return m_wait.Result(); }

private:
    CBnaCompletionWait& m_wait;
};
