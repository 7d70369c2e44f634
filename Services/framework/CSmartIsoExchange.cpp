/*
 * Runs one card command from the caller's thread while the library reports its end through
 * Complete. Run opens the buffers, sends, waits, copies the answer out and closes. m_runLock keeps
 * whole exchanges apart, while m_mutex guards the buffer pointers and the completion flags.
 */
#include "Services/framework/CSmartIsoExchange.h"

#include <algorithm>
#include <cstring>

#include "kivtools/CTrace.h"
#include "Services/Inta/EIntaResult.h"

CSmartIsoExchange::Buffers& CSmartIsoExchange::Open(const std::uint8_t* command, std::uint16_t commandLength,
                                                    std::uint16_t capacity) {
    std::lock_guard lock(m_mutex);
    // The spare set comes from an exchange that ended normally; after a timeout there is none and
    // a new set is allocated. Assigning frees any set still in m_current, so Close must come
    // before the next Open.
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

bool CSmartIsoExchange::Complete(bool success, const void* data, std::uint32_t dataLength,
                                 const std::function<void()>& accepted) {
    {
        std::lock_guard lock(m_mutex);
        Buffers* current = m_current.get();
        if (!current || current->done) return false;
        if (success) {
            // A late answer of an earlier exchange carries bytes these buffers never got.
            const std::size_t compared = std::min<std::size_t>(dataLength, current->answer.size());
            // With a capacity of 260, a report of 4 bytes while answerLength still says 260 is
            // turned down and the wait goes on. A report longer than the buffer is compared only
            // over the buffer's size; Run rejects it later.
            const bool matches = dataLength == current->answerLength &&
                                 (compared == 0 || (data && std::memcmp(data, current->answer.data(), compared) == 0));
            if (!matches) return false;
        }
        current->done = true;
        current->success = success;
        // Runs with m_mutex held, so the callback must not call back into this exchange.
        if (accepted) accepted();
        // Under the lock: a waiter that sees the answer may destroy this exchange at once.
        m_done.notify_all();
    }
    return true;
}

CSmartIsoExchange::Outcome CSmartIsoExchange::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate also catches a completion that came before the wait began, when the
    // notification is already past.
    if (!m_done.wait_for(lock, timeout, [this] { return m_current && m_current->done; })) return Outcome::TimedOut;
    return m_current->success ? Outcome::Answered : Outcome::Failed;
}

void CSmartIsoExchange::Close(bool keepBuffers) {
    std::lock_guard lock(m_mutex);
    if (!m_current) return;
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

std::uint32_t CSmartIsoExchange::Run(CTrace& trace, const std::uint8_t* command, std::uint16_t commandLength,
                                     std::uint16_t* answerLength, std::uint8_t* answer, std::chrono::milliseconds wait,
                                     const std::function<std::uint32_t(Buffers&)>& send) {
    const std::uint16_t capacity = *answerLength;
    std::lock_guard one(m_runLock);
    Buffers& buffers =
        Open(command, commandLength, static_cast<std::uint16_t>(std::min<std::size_t>(capacity, kAnswerCapacity)));
    std::uint32_t result = send(buffers);
    // Stays true for a refusal or a timeout, since the library may still hold pointers into the
    // buffers.
    bool keepBuffers = true;
    if (result != INTA_RESULT_OK) {
        trace.Error("SmartISO function called failed directly ! (cf arg)", static_cast<int>(result), __FILE__,
                    __LINE__);
    } else {
        switch (Wait(wait)) {
            case Outcome::TimedOut:
                result = INTA_RESULT_PERIPHERAL_FAILURE;
                trace.Error("Smart Iso Answer timed out, command is cancelled !", 7, __FILE__, __LINE__);
                break;
            case Outcome::Failed:
                result = INTA_RESULT_PERIPHERAL_FAILURE;
                keepBuffers = false;
                break;
            case Outcome::Answered:
                keepBuffers = false;
                // With a caller capacity of 100, a reported length of 120 fails here, before the
                // copy, and leaves the caller's length untouched.
                if (buffers.answerLength > capacity || buffers.answerLength > kAnswerCapacity) {
                    result = INTA_RESULT_PERIPHERAL_FAILURE;
                    trace.Trace(CTrace::kError, buffers.answerLength, __FILE__, __LINE__,
                                "Smart Iso Answer longer than the buffer (%u > %u)",
                                static_cast<unsigned>(buffers.answerLength), static_cast<unsigned>(capacity));
                } else {
                    std::copy_n(buffers.answer.begin(), buffers.answerLength, answer);
                    *answerLength = buffers.answerLength;
                }
                break;
        }
    }
    Close(keepBuffers);
    return result;
}
