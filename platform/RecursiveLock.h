#pragma once
// Critical sections are re-entrant: the owning thread may enter again. Every lock has a name and
// a rank from the one table (platform/LockRanks.h). Outside release builds (KIV_LOCK_RANKS), a
// thread that takes a lock whose rank is lower than or equal to one it already holds stops the
// program, naming both locks; entering again a lock it holds is allowed (the re-entrant kind).
#include <mutex>
#include <type_traits>

#include "platform/LockRanks.h"

namespace platform::lockorder {

#ifdef KIV_LOCK_RANKS
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

// Before a blocking lock: aborts when the thread holds a lock of higher or equal rank (or, for a
// plain lock, this one). Returns true when the thread holds `lock` already.
bool BeforeLock(const void* lock, const LockId& id, bool reentrant);
// After the lock is taken (by lock or a successful try_lock): the thread holds it once more.
void Taken(const void* lock, const LockId& id);
// Before the unlock: the thread holds it once less.
void Released(const void* lock);
// The first component lock (locks::IsComponentLock) the thread holds, or null.
const LockId* HeldComponentLock();

}  // namespace platform::lockorder

namespace platform {

template <bool Reentrant>
class BasicRankedLock {
public:
    explicit BasicRankedLock(const LockId& id) : m_id(id) {}
    BasicRankedLock(const BasicRankedLock&) = delete;
    BasicRankedLock& operator=(const BasicRankedLock&) = delete;

    void lock() {
        if constexpr (lockorder::kChecked) lockorder::BeforeLock(this, m_id, Reentrant);
        m_mutex.lock();
        if constexpr (lockorder::kChecked) lockorder::Taken(this, m_id);
    }
    // Never blocks, so never checked against the held locks.
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        if constexpr (lockorder::kChecked) lockorder::Taken(this, m_id);
        return true;
    }
    void unlock() {
        if constexpr (lockorder::kChecked) lockorder::Released(this);
        m_mutex.unlock();
    }

    const LockId& Id() const { return m_id; }

private:
    std::conditional_t<Reentrant, std::recursive_mutex, std::mutex> m_mutex;
    const LockId m_id;
};

using RecursiveLock = BasicRankedLock<true>;
using RecursiveGuard = std::lock_guard<RecursiveLock>;
// One owner, once: taking it again on its own thread stops the program in a checked build. Wait
// on it with std::condition_variable_any.
using RankedMutex = BasicRankedLock<false>;

}  // namespace platform
