// The cash service on the cash library stand-in: the round trip of the
// synchronous element-state question (answered on the caller's thread, and
// from the library's event thread), and a queued command's hand-over to the
// library's command thread against a direct library call; a coin insertion
// (1602) from the library's event thread to a subscriber's event with its
// tags, at trace levels 3 and 5 (level 5 adds the counter dump). Reports
// the p50 and p99 latency of one call in µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "platform/Library.h"
#include "Services/cash/CRororoduz.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "sim/drivers/cash/SimCashControl.h"

namespace {

// The maintenance counters only: the coin insertion's counter dump reads them.
class CountersOnly : public IModeAccess {
public:
    // Keeps a reference only, so the counters must outlive this object; Bench declares them first
    // for that reason.
    explicit CountersOnly(IComponent& counters) : m_counters(counters) {}
    IComponent* GetComponent(EComponentId id) override {
        return id == MAINTENANCE_COUNTER_COMP ? &m_counters : nullptr;
    }
    int GetCurrentMode() override { return 3; }
    int GetStationId() override { return 1; }
    int GetVGLanguage() override { return 1; }
    void WriteVGLanguageInRegistry(int) override {}

private:
    IComponent& m_counters;
};

// A subscriber of the cash service's automatic events: the arrival of each
// coin insertion, read with its tags.
class CoinSubscriber : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // Other user types are ignored and not counted. The tags are read before the time is taken, so
    // the measured latency includes reading them.
    int OnEvent(const CKIVEvent& event) override {
        if (event.GetUserType() != RORORODUZ_EVT_USERTYPE_COIN_INSERTION) return 0;
        std::int32_t remaining = 0, kind = 0;
        std::uint32_t value = 0;
        std::uint8_t accepted = 0;
        event.GetLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, remaining);
        event.GetLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, kind);
        event.GetULong(RORORODUZ_EVT_TAG_MONEY_VALUE, value);
        event.GetByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, accepted);
        // Uses the values so that the compiler cannot drop the tag reads being measured.
        benchmark::DoNotOptimize(remaining + kind + static_cast<std::int32_t>(value) + accepted);
        // Time and count change under one lock, so a waiter that sees the new count also sees the
        // arrival that belongs to it.
        std::lock_guard lock(m_mutex);
        m_arrival = std::chrono::steady_clock::now();
        ++m_count;
        m_arrived.notify_all();
        return 0;
    }
    std::uint64_t Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    // The arrival time of the event after the first `count`.
    std::chrono::steady_clock::time_point WaitBeyond(std::uint64_t count) {
        std::unique_lock lock(m_mutex);
        // The condition on the count covers an event that came before the wait began, as well as a
        // spurious wake-up. There is no time limit, and m_arrival is that of the latest event, so
        // the caller should have one coin under way at a time.
        m_arrived.wait(lock, [&] { return m_count > count; });
        return m_arrival;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::uint64_t m_count = 0;
    std::chrono::steady_clock::time_point m_arrival;
};

// The member order matters, since destruction runs backwards: the service goes before the library
// it calls and before the counters, mode and subscriber, and the root folder is removed last.
struct Bench {
    BenchRoot root;
    CMaintenanceCounter counters{MAINTENANCE_COUNTER_COMP};
    CountersOnly mode{counters};
    CoinSubscriber coins;
    platform::Library library;
    ISimCashControl* sim = nullptr;
    OwnedPtr<CRororoduz> service;

    Bench() {
        std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
        std::FILE* ini = std::fopen((root.Path() / "Data" / "Parameters" / "Rororoduz.ini").c_str(), "w");
        // Trace level 0 keeps trace writing out of the other timings; the coin benchmark raises it
        // for itself.
        std::fprintf(ini, "[RORORODUZ_MODULE]\nTraceLevel=0\nDllPath=%s\n", KIV_SIMCASH_LIBRARY);
        std::fclose(ini);
        std::filesystem::current_path(root.Path() / "bin");
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        counters.Start();
        // The counters are started and reachable before the service starts, so its counter dump
        // can find them through GetComponent.
        SetModeAccess(&mode);
        CDispatcher::GetInstance().Start();
        // Subscribed before any coin is raised; a coin whose event found no subscriber would leave
        // WaitBeyond waiting.
        CDispatcher::GetInstance().Subscribe(RORORODUZ_COMP, AUTO_EVENT, &coins);
        if (!library.Load(KIV_SIMCASH_LIBRARY)) std::abort();
        sim = library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        // Sets the outcome of Encash ahead of the benchmark that queues it.
        sim->SetCompletion("Encash", 0);
        service = MakeOwned<CRororoduz>();
        // Without a running service none of the figures would mean anything, so the program ends
        // here.
        if (service->Start() != 0) std::abort();
    }
};

// Created by the first benchmark that asks for it, ahead of its timed loop, and shared by the
// rest. Settings made on the service or `sim` therefore carry over to later benchmarks.
Bench& Shared() {
    static Bench bench;
    return bench;
}

// Times each call on its own, unlike a mean over the whole loop, because the p50 and p99 need
// separate samples.
template <class Call>
void Measure(benchmark::State& state, Call call) {
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, latencies);
    state.SetItemsProcessed(state.iterations());
}

void BM_GetElementState_CallerThread(benchmark::State& state) {
    Bench& bench = Shared();
    // Now has the answer given inside the call, on the caller's thread. Its 84 bytes match the
    // size of the buffer.
    bench.sim->SetElementStateAnswer(ESimAnswer::Now, std::vector<std::uint8_t>(84, 8));
    std::uint8_t buffer[84];
    Measure(state, [&] { return bench.service->GetElementState(buffer, sizeof(buffer)); });
}

void BM_GetElementState_LibraryThread(benchmark::State& state) {
    Bench& bench = Shared();
    // The same answer as in the caller-thread case but given later from another thread, so the
    // difference between the two results is the cost of that hand-over.
    bench.sim->SetElementStateAnswer(ESimAnswer::Later, std::vector<std::uint8_t>(84, 8));
    std::uint8_t buffer[84];
    Measure(state, [&] { return bench.service->GetElementState(buffer, sizeof(buffer)); });
}

void BM_QueuedCommandHandOver(benchmark::State& state) {
    Bench& bench = Shared();
    // The time ends when Encash returns to the caller, with the command handed over; what the
    // command thread does afterwards is not waited for.
    Measure(state, [&] { return bench.service->Encash(); });
}

void BM_DirectLibraryCall(benchmark::State& state) {
    Bench& bench = Shared();
    // The direct call against which the queued hand-over is compared.
    Measure(state, [&] { return bench.service->BoxSecuSwitchScreen(1); });
}

// One coin raised on the library's event thread, timed until the subscriber read its event.
void BM_CoinInsertion(benchmark::State& state) {
    Bench& bench = Shared();
    // The level comes from the benchmark argument, 3 or 5, and replaces the 0 from the settings
    // file.
    bench.service->GetTrace()->SetTraceLevel(static_cast<int>(state.range(0)));
    cash::RororoduzMoneyInsertion coin;
    coin.remaining = 200;
    coin.kind = cash::MONEY_KIND_COIN;
    coin.value = 100;
    coin.accepted = 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&coin);
    // The event carries the structure as raw bytes, so this copy follows its exact memory layout.
    // It is made once, outside the loop, to keep it out of the timings.
    const std::vector<std::uint8_t> data(bytes, bytes + sizeof coin);
    std::vector<double> latencies;
    for (auto _ : state) {
        // Must be read before the coin is raised: if a fast event were already in the count, the
        // wait would be for a second coin that never comes.
        const std::uint64_t before = bench.coins.Count();
        const auto start = std::chrono::steady_clock::now();
        bench.sim->RaiseAutoEvent(cash::CMD_ACCEPT_PAYMENT, cash::EVT_MONEY_INSERTED, data);
        const auto arrival = bench.coins.WaitBeyond(before);
        // Uses the time noted by the subscriber, so the wake-up of this waiting thread is not part
        // of the latency.
        latencies.push_back(std::chrono::duration<double, std::micro>(arrival - start).count());
    }
    // The service is shared, so the level goes back to 0 for the benchmarks that run after this
    // one.
    bench.service->GetTrace()->SetTraceLevel(0);
    ReportLatencies(state, latencies);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Real time is used because much of the work happens on other threads, which the CPU time of the
// calling thread would miss. The argument name makes the two results read "trace_level:3" and
// "trace_level:5".
BENCHMARK(BM_CoinInsertion)->ArgName("trace_level")->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetElementState_CallerThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetElementState_LibraryThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QueuedCommandHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectLibraryCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
