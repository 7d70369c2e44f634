#pragma once
// One recycler command at a time: a command claims the driver for its library
// call and its wait. A second command is refused at once (the caller answers
// busy); the insertion thread's short hold around one bnr_CashIn is waited out.
// A claim is re-entrant on the thread that holds it. No lock is held while the
// claim is held.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CBnaCommandToken {
public:
    // False while a command of another thread holds the token.
    bool ClaimCommand();
    // The insertion thread: waits while a command holds the token; false once `stop` is set (see Wake).
    bool ClaimInsertion(const std::atomic<bool>& stop);
    void Release();
    // True while a holder other than the calling thread has the token.
    bool HeldByOther();
    // Makes a waiting ClaimInsertion look at its stop flag again.
    void Wake();

private:
    enum class Holder { None, Command, Insertion };

    std::mutex m_mutex;
    std::condition_variable m_released;
    Holder m_holder = Holder::None;
    std::thread::id m_owner;
    int m_depth = 0;
};

// A command's claim for the scope; test it before going on.
class CBnaCommandClaim {
public:
    explicit CBnaCommandClaim(CBnaCommandToken& token) : m_token(token), m_claimed(token.ClaimCommand()) {}
    ~CBnaCommandClaim() {
        if (m_claimed) m_token.Release();
    }
    CBnaCommandClaim(const CBnaCommandClaim&) = delete;
    CBnaCommandClaim& operator=(const CBnaCommandClaim&) = delete;

    explicit operator bool() const { return m_claimed; }

private:
    CBnaCommandToken& m_token;
    const bool m_claimed;
};
