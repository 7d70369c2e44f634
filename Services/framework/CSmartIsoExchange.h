#pragma once
// One card command at a time between a reader service and its library. The
// library gets buffers of the service, never the caller's: a completion that
// comes after the wait ended writes into buffers that stay alive until the
// library is stopped (Release), and reaches no caller. A good completion
// counts only when the service's buffers hold what it reports.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTrace;

class CSmartIsoExchange {
public:
    static constexpr std::size_t kAnswerCapacity = 260;

    struct Buffers {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> answer;  // the caller's capacity
        std::uint16_t answerLength = 0;    // the capacity on entry, then the library's length
        bool done = false;
        bool success = false;
    };
    enum class Outcome { Answered, Failed, TimedOut };

    // The buffers of a new exchange, for the library.
    Buffers& Open(const std::uint8_t* command, std::uint16_t commandLength, std::uint16_t capacity);
    // The library's completion; false when no exchange waits for it. `accepted`
    // runs before the waiter is released, so what it stores is there when the
    // caller wakes.
    bool Complete(bool success, const void* data, std::uint32_t dataLength, const std::function<void()>& accepted = {});
    Outcome Wait(std::chrono::milliseconds timeout);
    // Ends the exchange; `keepBuffers` when the library may still write into them.
    void Close(bool keepBuffers);
    // Frees the buffers of abandoned exchanges: the library is stopped.
    void Release();

    // One whole exchange, one at a time: `send` hands the buffers to the
    // library and gives its last driver result; a good answer is copied to
    // the caller when it fits both the caller's capacity (`*answerLength` on
    // entry) and 260 bytes. The driver result: 0, the library's refusal, or
    // INTA_RESULT_PERIPHERAL_FAILURE (failed, late or too long; traced).
    std::uint32_t Run(CTrace& trace, const std::uint8_t* command, std::uint16_t commandLength,
                      std::uint16_t* answerLength, std::uint8_t* answer, std::chrono::milliseconds wait,
                      const std::function<std::uint32_t(Buffers&)>& send);

private:
    std::mutex m_runLock;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::unique_ptr<Buffers> m_current;
    std::unique_ptr<Buffers> m_spare;
    std::vector<std::unique_ptr<Buffers>> m_abandoned;
};
