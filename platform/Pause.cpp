/*
 * Sleeps the calling thread, but where lockorder::kChecked is set it first aborts with a message
 * on stderr if a component lock is held, even for a pause of zero or less.
 */
#include "platform/Pause.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/RecursiveLock.h"

namespace platform {

void Pause(std::chrono::milliseconds pause, const char* what) {
    if constexpr (lockorder::kChecked) {
        if (const LockId* held = lockorder::HeldComponentLock()) {
            std::fprintf(stderr, "lock order: pause \"%s\" (%lld ms) while holding \"%s\" (rank %d)\n", what,
                         static_cast<long long>(pause.count()), held->name, held->rank);
            std::fflush(stderr);
            std::abort();
        }
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

}  // namespace platform
