#pragma once
// Critical sections are re-entrant: the owning thread may enter again.
#include <mutex>

namespace platform {

using RecursiveLock = std::recursive_mutex;
using RecursiveGuard = std::lock_guard<RecursiveLock>;

}  // namespace platform
