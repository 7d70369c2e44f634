#pragma once
// Results and time-outs shared by the waits of this layer.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

// Wait without a time-out.
inline constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

// A 32-bit millisecond count where 4294967295 means without a time-out.
constexpr std::chrono::milliseconds TimeoutFromMs(std::uint32_t ms) {
    return ms == 0xFFFFFFFFu ? kInfinite : std::chrono::milliseconds(ms);
}

enum class WaitStatus {
    Signalled,     // the object (or, for wait-all, every object) was signalled
    Timeout,       // the time-out passed first
    IoCompletion,  // an alertable wait ran the thread's completion routines
    Failed,        // bad arguments
};

struct WaitOutcome {
    WaitStatus status = WaitStatus::Failed;
    std::size_t index = 0;  // which object, for Signalled in a wait-any
};

}  // namespace platform
