/*
 * Arbitrates between commands and the insertion thread through one holder, owner and depth under a
 * mutex. A command gives up at once against another thread's command but sleeps through an
 * insertion hold, and Release wakes sleepers when the depth is back at zero.
 */
#include "rororoduz/src/bna6/CBnaCommandToken.h"

bool CBnaCommandToken::ClaimCommand() {
    std::unique_lock lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_holder != Holder::None && m_owner == self) {
        // A completion called back on the insertion thread during its bnr_CashIn cannot wait for itself.
        if (m_holder == Holder::Insertion) return false;
        ++m_depth;
        return true;
    }
    m_released.wait(lock, [this] { return m_holder != Holder::Insertion; });
    if (m_holder == Holder::Command) return false;
    m_holder = Holder::Command;
    m_owner = self;
    m_depth = 1;
    return true;
}

bool CBnaCommandToken::ClaimInsertion(const std::atomic<bool>& stop) {
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return stop || m_holder == Holder::None; });
    if (stop) return false;
    m_holder = Holder::Insertion;
    m_owner = std::this_thread::get_id();
    m_depth = 1;
    return true;
}

void CBnaCommandToken::Release() {
    {
        std::lock_guard lock(m_mutex);
        if (--m_depth > 0) return;
        m_holder = Holder::None;
        m_owner = {};
    }
    m_released.notify_all();
}

// The caller sets the stop flag without this mutex. Taking it once here keeps the notify from
// falling between a waiter's check of the flag and its sleep, where it would be lost.
void CBnaCommandToken::Wake() {
    { std::lock_guard lock(m_mutex); }
    m_released.notify_all();
}

bool CBnaCommandToken::HeldByOther() {
    std::lock_guard lock(m_mutex);
    return m_holder != Holder::None && m_owner != std::this_thread::get_id();
}
