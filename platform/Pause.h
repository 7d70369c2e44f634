#pragma once
// The one pause of the program's retries. A pause keeps the calling thread from its queue, so no
// component lock may be held across it: outside release builds (KIV_LOCK_RANKS), a pause on a
// thread that holds a component's own lock (platform/LockRanks.h) stops the program, naming the
// lock and the pause.
#include <chrono>

namespace platform {

// Sleeps `pause` on the calling thread; `what` names the pause in the stop's message.
void Pause(std::chrono::milliseconds pause, const char* what);

}  // namespace platform
