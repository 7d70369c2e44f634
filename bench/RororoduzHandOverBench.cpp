// A host command handed to the cash peripheral's idle main thread (the host
// lock, the slot, the two events and the take), p50 and p99 in µs, against
// one plain condition-variable hand-off to a waiting thread in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 2000;

double Micros(Clock::duration elapsed) { return std::chrono::duration<double, std::micro>(elapsed).count(); }

void BM_HandOverToIdleMainThread(benchmark::State& state) {
    BenchRoot root;
    testsupport::CRecordingHost host;
    host.KeepLogLines(false);  // the library's lines are written, not kept
    CFakeDriverFactory factory;
    RororoduzTimings timings;
    timings.poll = 600s;  // no polling pass gets in the way: the thread is idle
    timings.handOver = 10s;
    timings.coinModuleStartDelay = 0ms;
    CRororoduzPeriph periph("Rororoduz", "RORORODUZ", &host, &factory, timings);
    if (periph.Start(&host, &host) != INTA_RESULT_OK) std::abort();
    const std::uint32_t kind = 1;
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (periph.HandOverAsyncCmd(cash::CMD_GET_MODULE_STATUS, &kind) != INTA_RESULT_OK)
            state.SkipWithError("not taken");
        latencies.push_back(Micros(Clock::now() - start));
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_HandOverToIdleMainThread)->Iterations(kRuns)->UseRealTime();

// The baseline: set a flag under a lock, wake the waiting thread, wait for its acknowledgement.
void BM_ConditionVariableHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;
    bool stop = false;
    std::thread taker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return pending || stop; });
            if (stop) return;
            pending = false;
            changed.notify_all();
        }
    });
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            std::unique_lock lock(mutex);
            pending = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !pending; });
        }
        latencies.push_back(Micros(Clock::now() - start));
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    taker.join();
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_ConditionVariableHandOff)->Iterations(kRuns)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* quantile : {"p50_us", "p99_us"}) {
        const double ours = reporter.Counter("BM_HandOverToIdleMainThread", quantile);
        const double plain = reporter.Counter("BM_ConditionVariableHandOff", quantile);
        if (ours > 0 && plain > 0)
            std::printf("hand-over / condition-variable hand-off, %s: %.2fx (%.1f us vs %.1f us)\n", quantile,
                        ours / plain, ours, plain);
    }
    benchmark::Shutdown();
    return 0;
}
