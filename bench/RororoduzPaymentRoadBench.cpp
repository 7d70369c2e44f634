// The payment road of the cash peripheral with its real automatons on the fake
// drivers, p50 and p99 in µs over a bounded run: a note held by the fake
// recycler to the host's insertion event 1602, and an Encash to its 1305
// completion (hand-over, main thread, payment and banknote automatons, device).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps the fraction: 1500 ns gives 1.5.
double Micros(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

// The host's event sinks, counting the events by (return, command, event).
class CountingSink final : public IAutoEvent, public IReturnEvent {
public:
    // Only the command and the event number are counted; the names, the data and the other numbers
    // are ignored.
    std::uint32_t OnAutoEvent(std::string, std::string, std::string, std::uint32_t command, std::uint32_t,
                              std::uint32_t, std::uint32_t event, const void*, std::uint32_t) override {
        return Count(false, command, event);
    }
    std::uint32_t OnReturnEvent(std::string, std::string, std::string, std::uint32_t command, std::uint32_t,
                                std::uint32_t, std::uint32_t event, const void*, std::uint32_t) override {
        return Count(true, command, event);
    }
    // Callers take this count before they trigger something and then wait for one more, so earlier
    // events of the same kind do not satisfy the wait.
    int Seen(bool isReturn, std::uint32_t command, std::uint32_t event) {
        std::lock_guard lock(m_mutex);
        return SeenLocked(isReturn, command, event);
    }
    // Waits (10 s at most) until `count` such events were seen.
    bool Wait(bool isReturn, std::uint32_t command, std::uint32_t event, int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return SeenLocked(isReturn, command, event) >= count; });
    }

    // Waits (10 s at most) until `count` completions of the command, of either outcome, were seen.
    bool WaitCompletions(std::uint32_t command, int count) {
        std::unique_lock lock(m_mutex);
        // Either outcome ends the wait, so a failed completion is noticed at once instead of after
        // the 10 s.
        return m_changed.wait_for(lock, 10s, [&] {
            return SeenLocked(true, command, cash::EVT_COMPLETION_OK) +
                       SeenLocked(true, command, cash::EVT_COMPLETION_FAILED) >=
                   count;
        });
    }

private:
    // The count changes under the lock, so a waiter cannot miss it between its check and its
    // sleep. The notify comes after the lock is released, and goes to all because waiters may look
    // for different events.
    std::uint32_t Count(bool isReturn, std::uint32_t command, std::uint32_t event) {
        {
            std::lock_guard lock(m_mutex);
            if (isReturn) {
                ++m_returns[{command, event}];
            } else {
                ++m_autos[{command, event}];
            }
        }
        m_changed.notify_all();
        return 0;
    }
    // The caller must hold m_mutex: std::mutex is not recursive, so locking again here would not
    // work. find is used rather than [], so asking for an unseen event gives 0 and adds no entry.
    int SeenLocked(bool isReturn, std::uint32_t command, std::uint32_t event) {
        auto& counts = isReturn ? m_returns : m_autos;
        const auto found = counts.find({command, event});
        return found == counts.end() ? 0 : found->second;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Kept apart from m_returns, so the same command and event numbers arriving through both sinks
    // are not added together.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> m_autos;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> m_returns;
};

// A started peripheral that takes notes only (no coin module in service).
struct NotePeripheral {
    NotePeripheral() {
        std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
        // The folder and the settings are in place before the peripheral is built and started.
        host.SetConfig("Rororoduz", "BNA_Available", "1");
        host.SetConfig("Rororoduz", "ModeNoteOnly", "1");
        RororoduzTimings timings;
        timings.poll = 600s;  // no polling pass gets in the way
        timings.coinModuleStartDelay = 0ms;
        periph = std::make_unique<CRororoduzPeriph>("Rororoduz", "RORORODUZ", &host, &factory, timings);
        // A constructor has no result to return, and nothing can be measured without a started
        // peripheral.
        if (periph->Start(&sink, &sink) != INTA_RESULT_OK) std::abort();
    }
    // Runs before the members are destroyed, so the peripheral stops while its host, factory and
    // sink still exist.
    ~NotePeripheral() { periph->Stop(); }
    // A payment started: its 1601 seen.
    bool Accept(std::uint32_t amount) {
        // Read before AcceptPayment: the event may come before that call returns, and a later
        // reading would include it and wait for one too many. A refused payment returns false
        // without waiting.
        const int started = sink.Seen(false, cash::CMD_ACCEPT_PAYMENT, cash::EVT_PAYMENT_STARTED);
        return periph->AcceptPayment(amount, 0, 1) == INTA_RESULT_OK &&
               sink.Wait(false, cash::CMD_ACCEPT_PAYMENT, cash::EVT_PAYMENT_STARTED, started + 1);
    }
    // Plays the recycler reporting a held note, by calling the driver's response interface on the
    // caller's thread.
    void Note(std::uint32_t value) { factory.BNA6()->Resp()->OnBnaEscrowResp(value); }

    BenchRoot root;
    testsupport::CRecordingHost host;
    CFakeDriverFactory factory;
    CountingSink sink;
    // Declared last and so destroyed first, since it was given pointers to the members above.
    std::unique_ptr<CRororoduzPeriph> periph;
};

void BM_NoteToInsertionEvent(benchmark::State& state) {
    NotePeripheral cash;
    // One payment stays open for the whole run: 200 notes of 50 make 10000, far below 1000000, so
    // no note completes it. After an error set here the loop runs no iterations.
    if (!cash.Accept(1000000)) state.SkipWithError("payment not started");
    std::vector<double> latencies;
    for (auto _ : state) {
        // Taken before the clock starts, so the lookup is not part of the latency.
        const int seen = cash.sink.Seen(false, cash::CMD_ACCEPT_PAYMENT, cash::EVT_MONEY_INSERTED);
        const auto start = Clock::now();
        cash.Note(50);
        if (!cash.sink.Wait(false, cash::CMD_ACCEPT_PAYMENT, cash::EVT_MONEY_INSERTED, seen + 1)) {
            state.SkipWithError("no insertion event");
            break;
        }
        latencies.push_back(Micros(Clock::now() - start));
    }
    // With 200 latencies the p99 is the sorted element 197 (0.99 * 199 = 197.01, cut), so the two
    // slowest lie above it.
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_NoteToInsertionEvent)->Iterations(200)->UseRealTime();

void BM_EncashToCompletion(benchmark::State& state) {
    NotePeripheral cash;
    std::vector<double> latencies;
    // Successful payment completions expected so far. They add up in the sink over the run, so the
    // third iteration waits for a total of 3.
    int paid = 0;
    for (auto _ : state) {
        // A note of 50 paying a payment of 50, not measured.
        state.PauseTiming();
        if (!cash.Accept(50)) {
            state.SkipWithError("payment not started");
            break;
        }
        cash.Note(50);
        ++paid;
        // The payment must have ended before Encash is called; otherwise its remaining work would
        // fall into the measured time.
        if (!cash.sink.Wait(true, cash::CMD_ACCEPT_PAYMENT, cash::EVT_COMPLETION_OK, paid)) {
            state.SkipWithError("payment not ended");
            break;
        }
        // Adds both outcomes, as WaitCompletions does. After 4 successful and 1 failed encash this
        // is 5, and the wait below is for the sixth.
        const int encashed = cash.sink.Seen(true, cash::CMD_ENCASH, cash::EVT_COMPLETION_OK) +
                             cash.sink.Seen(true, cash::CMD_ENCASH, cash::EVT_COMPLETION_FAILED);
        state.ResumeTiming();
        // Started before the call, so the hand-over to the main thread is measured along with the
        // encash itself.
        const auto start = Clock::now();
        if (cash.periph->Encash() != INTA_RESULT_OK) state.SkipWithError("not taken");
        const bool answered = cash.sink.WaitCompletions(cash::CMD_ENCASH, encashed + 1);
        latencies.push_back(Micros(Clock::now() - start));
        if (!answered) {
            state.SkipWithError("no encash completion");
            break;
        }
    }
    ReportLatencies(state, latencies);
}
// With a fixed iteration count the function runs once, so one peripheral serves all 100 encashes.
// Real time is used because the work is done on other threads while this one waits.
BENCHMARK(BM_EncashToCompletion)->Iterations(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
