/*
 * Turns Windows-style timer requests into calls of platform::WaitableTimer. The Start methods
 * store a due time in 100 ns units and a period, then Arm passes both on: a negative due time is a
 * delay from now, any other a moment in file time.
 */
#include "kivtools/CWaitableTimer.h"

#include <chrono>

#include "kivtools/TimeConversion.h"
#include "platform/WaitableTimer.h"

namespace {

constexpr std::int64_t kUnitsPerMillisecond = 10000;

platform::TimePoint FromFileTime(std::int64_t fileTime) {
    // File time counts from 1601; the subtraction moves the count to the 1970 epoch before the
    // units are converted.
    const auto units = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(fileTime - kFileTimeEpochOffset);
    return platform::TimePoint(std::chrono::duration_cast<platform::TimePoint::duration>(units));
}

}  // namespace

CWaitableTimer::CWaitableTimer() : m_timer(std::make_unique<platform::WaitableTimer>()) {}

// The copy takes over due time and period but gets a platform timer of its own, on which nothing
// has been set; the routine is not stored and so cannot be copied.
CWaitableTimer::CWaitableTimer(const CWaitableTimer& other)
    : m_dueTime(other.m_dueTime), m_period(other.m_period), m_timer(std::make_unique<platform::WaitableTimer>()) {}

CWaitableTimer::~CWaitableTimer() = default;

bool CWaitableTimer::Start(std::uint32_t milliseconds, TimerCompletionRoutine routine, void* argument, bool periodic) {
    if (milliseconds == 0 || routine == nullptr) return false;
    // 250 ms become -2500000, which Arm turns back into 250 ms.
    m_dueTime = -static_cast<std::int64_t>(milliseconds) * kUnitsPerMillisecond;
    m_period = periodic ? milliseconds : 0;
    return Arm(routine, argument);
}

bool CWaitableTimer::StartAt(const platform::SystemTime* utc, TimerCompletionRoutine routine, void* argument) {
    if (utc == nullptr || routine == nullptr) return false;
    platform::TimePoint due;
    if (!platform::FromSystemTimeUtc(*utc, due)) return false;
    const std::uint64_t fileTime = platform::ToFileTime(due);
    return StartAtFileTime(static_cast<std::uint32_t>(fileTime), static_cast<std::uint32_t>(fileTime >> 32), routine,
                           argument);
}

bool CWaitableTimer::StartAtFileTime(std::uint32_t lowDateTime, std::uint32_t highDateTime,
                                     TimerCompletionRoutine routine, void* argument) {
    if (routine == nullptr) return false;
    m_dueTime = static_cast<std::int64_t>((static_cast<std::uint64_t>(highDateTime) << 32) | lowDateTime);
    m_period = 0;
    return Arm(routine, argument);
}

bool CWaitableTimer::Cancel() {
    if (!m_timer) return false;
    m_timer->Cancel();
    m_dueTime = 0;
    m_period = 0;
    return true;
}

bool CWaitableTimer::Arm(TimerCompletionRoutine routine, void* argument) {
    if (!m_timer) return false;
    // Holds the argument as a bare pointer, so what it points to must stay alive until the last
    // call. The expiry is split into low and high halves, as StartAtFileTime takes them.
    auto call = [routine, argument](std::uint64_t expiry) {
        routine(argument, static_cast<std::uint32_t>(expiry), static_cast<std::uint32_t>(expiry >> 32));
    };
    const std::chrono::milliseconds period(m_period);
    if (m_dueTime < 0) {
        return m_timer->Set(std::chrono::milliseconds(-m_dueTime / kUnitsPerMillisecond), period, call);
    }
    return m_timer->SetAt(FromFileTime(m_dueTime), period, call);
}
