/*
 * Keeps, per thread, a list of the locks held and aborts the process with a report on stderr when
 * a lock would break the rank order. BeforeLock checks without recording, Taken records, and
 * Released removes the entry again. The list is thread-local, so it needs no lock itself.
 */
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/RecursiveLock.h"

namespace platform::lockorder {
namespace {

struct Held {
    const void* lock = nullptr;
    const LockId* id = nullptr;
    unsigned count = 0;
};

// Deep enough for any chain of this program; a deeper one is itself a fault.
constexpr std::size_t kMaxHeld = 32;

struct HeldLocks {
    std::array<Held, kMaxHeld> slots{};
    std::size_t used = 0;

    Held* Find(const void* lock) {
        for (std::size_t i = used; i-- > 0;)
            if (slots[i].lock == lock) return &slots[i];
        return nullptr;
    }
};

thread_local HeldLocks t_held;

[[noreturn]] void Stop(const char* what, const LockId& taking, const void* takingLock, const LockId& held,
                       const void* heldLock) {
    std::fprintf(stderr, "lock order: %s \"%s\" (rank %d, %p) while holding \"%s\" (rank %d, %p)\n", what, taking.name,
                 taking.rank, takingLock, held.name, held.rank, heldLock);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool BeforeLock(const void* lock, const LockId& id, bool reentrant) {
    HeldLocks& held = t_held;
    if (held.Find(lock)) {
        if (reentrant) return true;
        Stop("taking again", id, lock, id, lock);
    }
    // Every slot is compared, since Released can leave them out of rank order. An equal rank stops
    // too: holding rank 200, a thread may take 300 but not another 200.
    for (std::size_t i = 0; i < held.used; ++i)
        if (held.slots[i].id->rank >= id.rank) Stop("taking", id, lock, *held.slots[i].id, held.slots[i].lock);
    return false;
}

void Taken(const void* lock, const LockId& id) {
    HeldLocks& held = t_held;
    if (Held* entry = held.Find(lock)) {
        ++entry->count;
        return;
    }
    if (held.used == kMaxHeld) Stop("taking one lock too many", id, lock, *held.slots[0].id, held.slots[0].lock);
    held.slots[held.used++] = Held{lock, &id, 1};
}

void Released(const void* lock) {
    HeldLocks& held = t_held;
    Held* entry = held.Find(lock);
    if (!entry) return;  // taken on another thread (a hand-over): nothing recorded here
    // Repeats are counted, so a lock taken twice stays listed until its second release. The last
    // entry then fills the gap, leaving no hole below used.
    if (--entry->count > 0) return;
    *entry = held.slots[--held.used];
    held.slots[held.used] = Held{};
}

const LockId* HeldComponentLock() {
    const HeldLocks& held = t_held;
    for (std::size_t i = 0; i < held.used; ++i)
        if (locks::IsComponentLock(*held.slots[i].id)) return held.slots[i].id;
    return nullptr;
}

}  // namespace platform::lockorder
