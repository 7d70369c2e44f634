/*
 * Writes trace lines to the standard output, setting the text colour for the level before each
 * one. GetInstance creates the single object under a mutex and publishes it through an atomic
 * pointer, so that later calls and Existing need no mutex. Write tests the enabled flag and the
 * level under the object's own lock and fetches the output descriptor when it has none.
 */
#include "kivtools/CConsoleTrace.h"

#include "platform/Console.h"
#include "platform/FdIo.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// Text attribute per level: grey, bright red, yellow, bright cyan, bright green, green.
constexpr std::array<std::uint16_t, 6> kAttributes = {0x0007, 0x000C, 0x000E, 0x000B, 0x000A, 0x0002};

std::mutex g_instanceMutex;
std::unique_ptr<CConsoleTrace> g_instance;
std::atomic<CConsoleTrace*> g_existing{nullptr};

}  // namespace

CConsoleTrace& CConsoleTrace::GetInstance() {
    // The acquire pairs with the release below, so a thread that sees the pointer also sees the
    // finished object.
    if (CConsoleTrace* existing = g_existing.load(std::memory_order_acquire)) return *existing;
    std::lock_guard guard(g_instanceMutex);
    if (!g_instance) {
        g_instance.reset(new CConsoleTrace);
        g_existing.store(g_instance.get(), std::memory_order_release);
    }
    return *g_instance;
}

CConsoleTrace* CConsoleTrace::Existing() { return g_existing.load(std::memory_order_acquire); }

void CConsoleTrace::DeleteInstance() {
    // Declared outside the guarded block so that the destructor runs after the mutex is released.
    // References from GetInstance are invalid from then on.
    std::unique_ptr<CConsoleTrace> doomed;
    {
        std::lock_guard guard(g_instanceMutex);
        g_existing.store(nullptr, std::memory_order_release);
        doomed = std::move(g_instance);
    }
}

CConsoleTrace::~CConsoleTrace() = default;

// F_GETFD fails on a closed descriptor, which leaves -1, and Write then drops the line.
void CConsoleTrace::TakeOutputHandle() { m_output = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 ? -1 : STDOUT_FILENO; }

void CConsoleTrace::Write(std::string_view line, int level) {
    platform::RecursiveGuard guard(m_lock);
    if (!m_enabled || level > m_level || level < 0) return;
    if (m_output < 0) TakeOutputHandle();
    if (m_output < 0) return;
    // Levels from 6 upwards have no colour of their own and take that of level 0.
    const auto attribute = kAttributes[static_cast<std::size_t>(level < 6 ? level : 0)];
    if (!platform::SetConsoleTextAttribute(attribute)) return;
    // A closed console: take the standard output again at the next line.
    if (!platform::WriteAll(m_output, line.data(), line.size()) && errno == EBADF) m_output = -1;
}

void CConsoleTrace::Enable(bool on) {
    // A terminal has no window to show or hide: only the flag changes.
    platform::RecursiveGuard guard(m_lock);
    m_enabled = on;
}

bool CConsoleTrace::IsEnabled() const {
    platform::RecursiveGuard guard(m_lock);
    return m_enabled;
}

void CConsoleTrace::SetTraceLevel(int level) {
    platform::RecursiveGuard guard(m_lock);
    m_level = level;
}

void CConsoleTrace::GetTraceLevel(int& level) const {
    platform::RecursiveGuard guard(m_lock);
    level = m_level;
}
