/*
 * Keeps a fixed array of 64-bit counters in memory, backed by a context file, and turns running
 * time spans into minute counters. Setting and adding check the index, take the lock and end in
 * one store step, which changes memory first and writes the file only when asked. Start has to
 * open the context before the counters hold saved values. Spans advance only when
 * UpdateDurationCounters is called.
 */
#include "Data/CMaintenanceCounter.h"

#include <bit>
#include <chrono>
#include <limits>

#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

// The context holds the counters as they lie in memory: little-endian words.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int kOutOfOrderMode = 3;

// Two indexes into the counter array: one counter holds the second at which a span began, or 0
// when none runs, the other collects its whole minutes.
struct SDurationPair {
    int startCounter;
    int minutesCounter;
};

// In the order they are rolled forward.
constexpr SDurationPair kDurationPairs[] = {
    {746, 743}, {22, 21}, {17, 16}, {810, 803}, {769, 596}, {224, 217}, {36, 33},
};

int ReadTraceLevel() {
    int level = 0;
    CIniFile("MaintenanceCounter")
        .GetIntKey("MaintenanceCounter Component", "MaintenanceCounter Trace Level", level, 0);
    return level;
}

bool InRange(int index) { return index >= 0 && index < CMaintenanceCounter::kCounterCount; }

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(platform::Now().time_since_epoch()).count();
}

}  // namespace

// The context gets the address and size of m_counters and works on that array in place, so the
// object must not be moved while the context is in use.
CMaintenanceCounter::CMaintenanceCounter(std::uint32_t componentId)
    : m_componentId(componentId),
      m_trace(std::make_unique<CTrace>("MaintenanceCounter", 0)),
      m_context("MaintenaceCounter", "01.00", m_counters.data(), sizeof(m_counters)) {
    m_trace->SetTraceLevel(ReadTraceLevel());
    SetDefaults();
    m_trace->Debug("CMaintenanceCounter::CMaintenanceCounter end", 0, __FILE__, __LINE__);
}

CMaintenanceCounter::~CMaintenanceCounter() {
    m_trace->Debug("CMaintenanceCounter::~CMaintenanceCounter end", 0, __FILE__, __LINE__);
}

void CMaintenanceCounter::SetDefaults() {
    m_counters.fill(0);
    m_counters[105] = 1;
}

// Tries the saved context first. If that fails, the defaults are put back, so nothing from the
// failed attempt remains, and the open is forced; the returned code is then that of the second
// attempt.
int CMaintenanceCounter::Start() {
    platform::RecursiveGuard guard(m_lock);
    int result = m_context.Open(false);
    if (result != 0) {
        m_trace->Error("CMaintenanceCounter::Start : Open error", result, __FILE__, __LINE__);
        SetDefaults();
        result = m_context.Open(true);
        m_trace->Debug("CMaintenanceCounter::Start: Open forced: ", result, __FILE__, __LINE__);
    }
    // No duration runs across a restart.
    for (const auto& pair : kDurationPairs) m_counters[pair.startCounter] = 0;
    m_trace->Debug("CMaintenanceCounter::Start end", 0, __FILE__, __LINE__);
    return result;
}

// Saves once more, for values that were stored without a save of their own.
int CMaintenanceCounter::Stop() {
    platform::RecursiveGuard guard(m_lock);
    m_context.Save();
    m_trace->Debug("CMaintenanceCounter::Stop end", 0, __FILE__, __LINE__);
    return 0;
}

int CMaintenanceCounter::OnEvent(const CKIVEvent&) {
    m_trace->Debug("CMaintenanceCounter::OnEvent end", 0, __FILE__, __LINE__);
    return 0;
}

int CMaintenanceCounter::ReloadConfig() {
    m_trace->Debug("CMaintenanceCounter::ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Callers hold the lock, so the array can't change through another method while it is being
// written.
int CMaintenanceCounter::Save(const char* errorText) {
    const int result = m_context.Save();
    if (result != 0) m_trace->Error(errorText, result, __FILE__, __LINE__);
    return result;
}

// Does not check the index; callers must do so and hold the lock. If the save fails, the new value
// stays in memory and the error is returned.
int CMaintenanceCounter::Store(int index, std::int64_t value, bool save, const char* errorText) {
    m_counters[index] = value;
    return save ? Save(errorText) : kOk;
}

int CMaintenanceCounter::SetValue(int index, std::int32_t value, bool save) {
    platform::RecursiveGuard guard(m_lock);
    const int result =
        InRange(index) ? Store(index, value, save, "CMaintenanceCounter::SetValue : Write error") : kBadIndex;
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                   "CMaintenanceCounter::SetValue - Set counter %lu to value %lu", index, value);
    return result;
}

int CMaintenanceCounter::SetValue64(int index, std::int64_t value, bool save) {
    platform::RecursiveGuard guard(m_lock);
    const int result =
        InRange(index) ? Store(index, value, save, "CMaintenanceCounter::SetValue : Write error") : kBadIndex;
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                   "CMaintenanceCounter::SetValue - Set counter %lu to value %I64u", index, value);
    return result;
}

// Leaves value untouched on error. A stored 3000000000 does not fit and gives kOutOf32Bits instead
// of a cut number; GetValue64 can read it.
int CMaintenanceCounter::GetValue(int index, std::int32_t& value) const {
    if (!InRange(index)) return kBadIndex;
    platform::RecursiveGuard guard(m_lock);
    const std::int64_t stored = m_counters[index];
    if (stored < std::numeric_limits<std::int32_t>::min() || stored > std::numeric_limits<std::int32_t>::max()) {
        return kOutOf32Bits;
    }
    value = static_cast<std::int32_t>(stored);
    return kOk;
}

int CMaintenanceCounter::GetValue64(int index, std::int64_t& value) const {
    if (!InRange(index)) return kBadIndex;
    platform::RecursiveGuard guard(m_lock);
    value = m_counters[index];
    return kOk;
}

// Needs the lock held by the caller. A sum beyond 64 bits returns kOverflow with the counter
// unchanged and nothing saved. A negative delta subtracts.
int CMaintenanceCounter::AddChecked(int index, std::int64_t delta, bool save) {
    if (!InRange(index)) return kBadIndex;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(m_counters[index], delta, &sum)) return kOverflow;
    return Store(index, sum, save, "CMaintenanceCounter::Add : Write error");
}

int CMaintenanceCounter::Add(int index, std::int32_t delta, bool save) {
    platform::RecursiveGuard guard(m_lock);
    const int result = AddChecked(index, delta, save);
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "CMaintenanceCounter::Add - Add %lu to counter %lu", delta,
                   index);
    return result;
}

int CMaintenanceCounter::Add64(int index, std::int64_t delta, bool save) {
    platform::RecursiveGuard guard(m_lock);
    const int result = AddChecked(index, delta, save);
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "CMaintenanceCounter::Add - Add %I64u to counter %lu", delta,
                   index);
    return result;
}

// Moves the whole minutes of each running span into its minutes counter. With start 1000 and now
// 1150, 150 seconds have passed: 2 minutes are added, start becomes 1120 and 30 seconds remain for
// the next call.
void CMaintenanceCounter::UpdateDurationCounters() {
    // Asked before the lock: the mode manager calls in here while it holds its own.
    IModeAccess* const mode = GetModeAccess();
    const bool outOfOrder = mode && mode->GetCurrentMode() == kOutOfOrderMode;

    platform::RecursiveGuard guard(m_lock);
    const std::int64_t now = NowSeconds();
    for (const auto& pair : kDurationPairs) {
        const std::int64_t start = m_counters[pair.startCounter];
        const bool running = pair.startCounter == 746 ? start > 0 : start != 0;
        // The span of counter 17 advances only in out-of-order mode; otherwise its start is left
        // as it is.
        if (!running || (pair.startCounter == 17 && !outOfOrder)) continue;
        const std::int64_t elapsed = now - start;
        if (elapsed < 0) {
            // The clock stepped back: count from now on, never subtract.
            Store(pair.startCounter, now, false, "");
            continue;
        }
        const std::int64_t minutes = elapsed / 60;
        Store(pair.minutesCounter, m_counters[pair.minutesCounter] + minutes, true,
              "CMaintenanceCounter::SetValue : Write error");
        // The seconds short of a minute stay in the span for the next roll.
        Store(pair.startCounter, start + minutes * 60, false, "");
    }
    // Copies counter 118 into 172 on every call, even when no span is running.
    Store(172, m_counters[118], true, "CMaintenanceCounter::SetValue : Write error");
}
