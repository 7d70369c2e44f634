#pragma once
// Blocking first-in first-out queue of event copies. Any thread pushes; one
// thread, the owner, pops. Pop waits alertably: completion routines queued
// to the owner run while it waits.
//
// A copy holds the header and only the used bytes of the data area; taken
// slots keep their buffers for later pushes, so a push of an event no larger
// than earlier ones allocates nothing. Copying in and out is done outside
// the lock.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "platform/RecursiveLock.h"

namespace platform {
class Event;
}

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
    struct Slot {
        CKIVEvent::Header header;
        std::vector<std::uint8_t> data;  // the used bytes
    };
    using SlotList = std::list<Slot>;

    // Spare slots kept at most (a little over 256 KB with full records); the rest are freed.
    static constexpr std::size_t kMaxSpare = 4;

    // Moves one slot (a spare or a new one) into `out`.
    void TakeSpare(SlotList& out);
    // Keeps the slot of `done` as a spare or frees it.
    void Recycle(SlotList& done);

    mutable platform::RecursiveLock m_lock{platform::locks::kMessageQueue};
    std::unique_ptr<platform::Event> m_signal;  // auto-reset; null when there is none
    SlotList m_list;                            // oldest first
    SlotList m_spare;
};
