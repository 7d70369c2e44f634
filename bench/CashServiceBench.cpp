// The cash service on the cash library stand-in: the round trip of the
// synchronous element-state question (answered on the caller's thread, and
// from the library's event thread), and a queued command's hand-over to the
// library's command thread against a direct library call. Reports the p50
// and p99 latency of one call in µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "platform/Library.h"
#include "Services/CRororoduz.h"
#include "sim/drivers/cash/SimCashControl.h"

namespace {

class NoComponents : public IModeAccess {
public:
    IComponent* GetComponent(EComponentId) override { return nullptr; }
    int GetCurrentMode() override { return 3; }
    int GetStationId() override { return 1; }
    int GetVGLanguage() override { return 1; }
    void WriteVGLanguageInRegistry(int) override {}
};

struct Bench {
    BenchRoot root;
    NoComponents mode;
    platform::Library library;
    ISimCashControl* sim = nullptr;
    std::unique_ptr<CRororoduz> service;

    Bench() {
        std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
        std::FILE* ini = std::fopen((root.Path() / "Data" / "Parameters" / "Rororoduz.ini").c_str(), "w");
        std::fprintf(ini, "[RORORODUZ_MODULE]\nTraceLevel=0\nDllPath=%s\n", KIV_SIMCASH_LIBRARY);
        std::fclose(ini);
        std::filesystem::current_path(root.Path() / "bin");
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        SetModeAccess(&mode);
        CDispatcher::GetInstance().Start();
        if (!library.Load(KIV_SIMCASH_LIBRARY)) std::abort();
        sim = library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        sim->SetCompletion("Encash", 0);
        service = std::make_unique<CRororoduz>();
        if (service->Start() != 0) std::abort();
    }
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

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
    bench.sim->SetElementStateAnswer(ESimAnswer::Now, std::vector<std::uint8_t>(84, 8));
    std::uint8_t buffer[84];
    Measure(state, [&] { return bench.service->GetElementState(buffer, sizeof(buffer)); });
}

void BM_GetElementState_LibraryThread(benchmark::State& state) {
    Bench& bench = Shared();
    bench.sim->SetElementStateAnswer(ESimAnswer::Later, std::vector<std::uint8_t>(84, 8));
    std::uint8_t buffer[84];
    Measure(state, [&] { return bench.service->GetElementState(buffer, sizeof(buffer)); });
}

void BM_QueuedCommandHandOver(benchmark::State& state) {
    Bench& bench = Shared();
    Measure(state, [&] { return bench.service->Encash(); });
}

void BM_DirectLibraryCall(benchmark::State& state) {
    Bench& bench = Shared();
    Measure(state, [&] { return bench.service->BoxSecuSwitchScreen(1); });
}

}  // namespace

BENCHMARK(BM_GetElementState_CallerThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GetElementState_LibraryThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QueuedCommandHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectLibraryCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
