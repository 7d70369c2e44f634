// Latency of one driver event from the simulated driver library's thread to a
// dispatcher subscriber: the event forwarder (its EventFwd trace line is only
// queued there), the service's INTA event operation and the dispatcher. The
// baseline posts the same event to the dispatcher directly. One event at a
// time, each awaited before the next. Median and p99 in microseconds; the
// ratios of the medians and of the p99s at the end, and the p99 ratio of the
// two taken in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/OutputPath.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Services/framework/CServiceBase.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/client/SimControlClient.h"

namespace {

// The latency of an event is the gap between a raise time carried in its own data and the moment
// the subscriber handles it. main connects one shared subscriber to the dispatcher and starts the
// service before the benchmarks run. Each sample then keeps a fixed order: Expect empties the
// list, an event is raised by a direct post or by a command to the simulated driver, and Wait
// blocks until it has arrived. The results reach main through globals.
constexpr std::uint16_t kStampTag = 0;

// Steady clock, so a change of the wall clock cannot bend a latency. The driver's stamp is
// subtracted from this reading too, so it has to be in nanoseconds of the same clock.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CKIVEvent StampedEvent(std::int64_t stamp) {
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.AddData(kStampTag, &stamp, sizeof stamp);
    return event;
}

// A service that turns each automatic event into a dispatcher event carrying the raise time.
class BenchService : public CServiceBase {
public:
    BenchService() : CServiceBase(SERVITUDE_COMP, "BenchService") {
        SetTrace(std::make_unique<CTrace>("BenchService", 1));
    }
    // Returns 1 if the attach fails, 5 if the sub-service does not start, else what Code makes of
    // the lock report, whose outcome is handed on by IntaOnReturnEvent.
    int Start() override {
        if (AttachServiceToDll(KIV_SIM_PERIPHERALS_PATH) != 0) return 1;
        if (StartMasterSubService(ECMDTYPE_POWERSUPPLY, false) != ServiceResult::Done) return 5;
        return Code(WaitForLockReport());
    }
    // The sub-service's result is dropped so that the detach runs in either case; the detach alone
    // decides the return value.
    int Stop() override {
        (void)StopMasterSubService();
        return DetachServiceFromDll();
    }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    int IntaSetAlarm(const std::string&, const std::string&, const std::string&) override { return 0; }
    int IntaClearAlarm(const std::string&, const std::string&, const std::string&) override { return 0; }
    int IntaGetAlarmState(const std::string&, const std::string&, const std::string&, std::int32_t*) override {
        return 0;
    }
    int IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t, const void* data, std::uint32_t length) override {
        std::int64_t stamp = 0;
        // Only a payload of exactly eight bytes is taken as a stamp. With any other, the event
        // still goes out with stamp 0, which ends the wait but gives a latency counted from the
        // clock's epoch.
        if (data && length == sizeof stamp) std::memcpy(&stamp, data, sizeof stamp);
        CDispatcher::GetInstance().OnEvent(StampedEvent(stamp));
        return 0;
    }
    int IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                          std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType, const void*,
                          std::uint32_t) override {
        // For the lock command, event type 1 is passed on as 0 and any other type as 1.
        if (xfsCommand == EXEC_LOCK) AcceptLockReport(component, eventType == 1 ? 0 : 1);
        return 0;
    }
};

// Records the latency of each event that reaches it.
class LatencySubscriber : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::int64_t stamp = 0;
        event.GetData(kStampTag, &stamp, sizeof stamp);
        // Read before the mutex is taken, so waiting for the lock is not part of the latency. A
        // stamp 12,500 ns in the past gives 12.5 us.
        const double us = static_cast<double>(NowNs() - stamp) / 1000.0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latencies.push_back(us);
        if (static_cast<int>(m_latencies.size()) >= m_expected) m_done.notify_all();
        return 0;
    }
    // Call before the event is raised: the clear would otherwise throw away an event that had
    // already arrived, and Wait would block with nothing more to come.
    void Expect(int count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latencies.clear();
        m_expected = count;
    }
    std::vector<double> Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate looks at the stored count, so an event that came in before this call is
        // not missed. There is no time limit.
        m_done.wait(lock, [this] { return static_cast<int>(m_latencies.size()) >= m_expected; });
        return m_latencies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<double> m_latencies;
    int m_expected = 0;
};

struct SStats {
    double median = 0;
    double p99 = 0;
};

SStats g_direct;
SStats g_driver;

// raise must lead to one event per call. The benchmark library may call a benchmark several times
// while it settles the iteration count; each call overwrites stats, so main sees the last one.
template <class Raise>
void Measure(benchmark::State& state, LatencySubscriber& subscriber, Raise raise, SStats& stats) {
    std::vector<double> all;
    for (auto _ : state) {
        subscriber.Expect(1);
        raise();
        const std::vector<double> batch = subscriber.Wait();
        all.insert(all.end(), batch.begin(), batch.end());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(all.size()));
    ReportLatencies(state, all);
    stats.median = state.counters["p50_us"];
    stats.p99 = state.counters["p99_us"];
}

LatencySubscriber g_subscriber;
BenchService* g_service = nullptr;

void BM_DirectPostToDispatcher(benchmark::State& state) {
    Measure(
        state, g_subscriber, [] { CDispatcher::GetInstance().OnEvent(StampedEvent(NowNs())); }, g_direct);
}
// Real time, because the benchmark thread can sleep in Wait; its own CPU time would say little
// about an iteration.
BENCHMARK(BM_DirectPostToDispatcher)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DriverEventThroughService(benchmark::State& state) {
    SimControlClient sim("BenchService");
    Measure(
        state, g_subscriber,
        [&] {
            // Any other answer ends the process, since Wait would hang if no event followed.
            if (sim.Send("stamped 0 1 1") != "OK") std::abort();
        },
        g_driver);
}
BENCHMARK(BM_DriverEventThroughService)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Sorts the caller's vector in place and rounds the rank down: for 200 values and q 0.99, 0.99 *
// 199 = 197.01 gives index 197, the third largest. Empty input gives 0.
double Percentile(std::vector<double>& values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

struct SInterleaved {
    double directP99 = 0;
    double driverP99 = 0;
};
SInterleaved g_interleaved;

// One direct post, then one driver event, in turn: a load that comes and goes
// on the machine weighs on both alike, so their p99 ratio holds in one run.
void BM_DirectAndDriverInTurn(benchmark::State& state) {
    SimControlClient sim("BenchService");
    std::vector<double> direct;
    std::vector<double> driver;
    for (auto _ : state) {
        g_subscriber.Expect(1);
        CDispatcher::GetInstance().OnEvent(StampedEvent(NowNs()));
        const std::vector<double> first = g_subscriber.Wait();
        direct.insert(direct.end(), first.begin(), first.end());
        // The direct event has been awaited by now, so it cannot be counted as the driver's.
        g_subscriber.Expect(1);
        if (sim.Send("stamped 0 1 1") != "OK") std::abort();
        const std::vector<double> second = g_subscriber.Wait();
        driver.insert(driver.end(), second.begin(), second.end());
    }
    g_interleaved.directP99 = Percentile(direct, 0.99);
    g_interleaved.driverP99 = Percentile(driver, 0.99);
    state.counters["direct_p99_us"] = g_interleaved.directP99;
    state.counters["driver_p99_us"] = g_interleaved.driverP99;
}
BENCHMARK(BM_DirectAndDriverInTurn)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    AnchorBenchmarkOut(argc, argv);
    BenchRoot root;
    std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service of that name is built.
    std::ofstream(root.Path() / "Data" / "Parameters" / "BenchService.ini") << "[BenchService]\nSimPeripherals=0x100\n";
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    dispatcher.Subscribe(SERVITUDE_COMP, AUTO_EVENT, &g_subscriber);
    auto service = std::make_unique<BenchService>();
    g_service = service.get();
    if (service->Start() != 0) {
        std::fprintf(stderr, "the simulated driver could not be bound\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The service goes first, as its driver events are posted to the dispatcher.
    service->Stop();
    dispatcher.Stop();
    // A benchmark left out by a command-line filter keeps its zeros, so this also guards the
    // divisions. The ratio does not change the exit code.
    if (g_direct.median > 0 && g_driver.median > 0)
        std::printf(
            "direct post median %.1f us p99 %.1f us; driver event median %.1f us p99 %.1f us; median ratio "
            "%.2fx; p99 ratio %.2fx (at most 3x)\n",
            g_direct.median, g_direct.p99, g_driver.median, g_driver.p99, g_driver.median / g_direct.median,
            g_driver.p99 / g_direct.p99);
    if (g_interleaved.directP99 > 0)
        std::printf("in turn: direct post p99 %.1f us, driver event p99 %.1f us; p99 ratio %.2fx (at most 3x)\n",
                    g_interleaved.directP99, g_interleaved.driverP99,
                    g_interleaved.driverP99 / g_interleaved.directP99);
    return 0;
}
