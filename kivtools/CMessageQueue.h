#pragma once
// Blocking first-in first-out queue of event copies. Any thread pushes; one
// thread, the owner, pops. Pop waits alertably: completion routines queued
// to the owner run while it waits.
#include <cstddef>
#include <list>
#include <memory>

#include "platform/RecursiveLock.h"

class CKIVEvent;

namespace platform { class Event; }

class CMessageQueue {
public:
    CMessageQueue();
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // Appends a copy; the caller's record may be discarded at once.
    void Push(const CKIVEvent& event);
    std::size_t GetSize() const;
    // Takes the oldest event; false (event untouched) when the queue is empty.
    bool TryPop(CKIVEvent& event);
    // Blocks until an event is taken; false when the wait failed.
    bool Pop(CKIVEvent& event);

private:
    mutable platform::RecursiveLock m_lock;
    std::unique_ptr<platform::Event> m_signal;  // auto-reset; null when there is none
    std::list<CKIVEvent> m_list;                // oldest first
};
