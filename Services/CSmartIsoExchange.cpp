/*
 * Keeps the command and answer buffers of one exchange at a time and lets one thread wait for a
 * completion reported by another. Open prepares the buffers, Complete records the result, Wait
 * blocks until then or the time-out, and Close retires them. Close must precede the next Open,
 * which would otherwise destroy the buffers still in use. One mutex guards the state.
 */
#include "Services/CSmartIsoExchange.h"

#include <algorithm>
#include <cstring>

CSmartIsoExchange::Buffers& CSmartIsoExchange::Open(const std::uint8_t* command, std::uint16_t commandLength,
                                                    std::uint16_t capacity) {
    std::lock_guard lock(m_mutex);
    m_current = m_spare ? std::move(m_spare) : std::make_unique<Buffers>();
    Buffers& buffers = *m_current;
    if (command)
        buffers.command.assign(command, command + commandLength);
    else
        buffers.command.assign(commandLength, 0);
    buffers.answer.assign(capacity, 0);
    buffers.answerLength = capacity;
    buffers.done = false;
    buffers.success = false;
    return buffers;
}

bool CSmartIsoExchange::Complete(bool success, const void* data, std::uint32_t dataLength) {
    {
        std::lock_guard lock(m_mutex);
        Buffers* current = m_current.get();
        if (!current || current->done) return false;
        if (success) {
            // A late answer of an earlier exchange carries bytes these buffers never got.
            const std::size_t compared = std::min<std::size_t>(dataLength, current->answer.size());
            // A success counts only if its length and bytes equal what was written into these
            // buffers: a 2-byte report needs answerLength 2 and the same two bytes.
            const bool matches = dataLength == current->answerLength &&
                                 (compared == 0 || (data && std::memcmp(data, current->answer.data(), compared) == 0));
            if (!matches) return false;
        }
        current->done = true;
        current->success = success;
    }
    m_done.notify_all();
    return true;
}

CSmartIsoExchange::Outcome CSmartIsoExchange::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate also catches a completion that arrived before the wait began, and ignores
    // spurious wake-ups.
    if (!m_done.wait_for(lock, timeout, [this] { return m_current && m_current->done; })) return Outcome::TimedOut;
    return m_current->success ? Outcome::Answered : Outcome::Failed;
}

void CSmartIsoExchange::Close(bool keepBuffers) {
    std::lock_guard lock(m_mutex);
    if (!m_current) return;
    // Kept buffers stay allocated until Release, for a late writer that still holds their address;
    // otherwise the next Open reuses them.
    if (keepBuffers)
        m_abandoned.push_back(std::move(m_current));
    else
        m_spare = std::move(m_current);
    m_current.reset();
}

void CSmartIsoExchange::Release() {
    std::lock_guard lock(m_mutex);
    m_abandoned.clear();
}
