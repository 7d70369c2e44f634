// Alarm changes per second through CAlarmManager::SignalAlarm, each with the
// synthesis over 20 rules, the forwarded ALARM_EVENT and the context save the
// manager makes after every event (600004 bytes, primary and backup copies,
// each replaced whole with fsync). "Flush" keeps the installation on a disk
// folder, so every fsync reaches the disk; "NoFlush" keeps it in /dev/shm,
// where fsync returns at once. Reports the p50 and p99 latency of one call
// against the floor measured in the same run: the two fsync'd replacements of
// a file of the same 600004 bytes, one in each of the context's two folders.
#include "Monitoring/CAlarmManager.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// The shared root with the alarm manager's settings: 20 synthesis rules.
class AlarmBenchRoot : public BenchRoot {
public:
    explicit AlarmBenchRoot(const fs::path& parent) : BenchRoot(parent) {
        fs::create_directories(Path() / "Data" / "Parameters");
        fs::current_path(Path() / "bin");
        std::ofstream ini(Path() / "Data" / "Parameters" / "AlarmManager.ini");
        ini << "[ALARM_MANAGER]\ntrace_level=1\n[12]\ndefault=1,0,1,1,2,15,4,3,7,0,Bench\n[ALARM_SYNTH_RULES]\n";
        for (int rule = 1; rule <= 20; ++rule) ini << rule << "=^ & 12:" << rule << " 13:1 ! 14:" << rule << "\n";
    }
};

// Notes the alarm manager's start report.
class StartWatcher : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent&) override {
        started = true;
        return 0;
    }
    std::atomic<bool> started{false};
};

constexpr std::size_t kContextBytes = 600004;

// The floor of a save: the p50 and p99 of the two whole replacements, fsync'd, of a
// context-sized file, one in each of the folders.
void TwoWriteFloor(const fs::path& primary, const fs::path& backup, double& p50, double& p99) {
    const std::string bytes(kContextBytes, '\x5A');
    std::vector<double> times;
    for (int i = 0; i < 101; ++i) {
        const auto start = std::chrono::steady_clock::now();
        platform::WriteFileAtomically(primary / "Baseline.dat", bytes);
        platform::WriteFileAtomically(backup / "Baseline.dat", bytes);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    p50 = times[times.size() / 2];
    p99 = times[times.size() * 99 / 100];
}

void RunSignalAlarm(benchmark::State& state, const fs::path& parent) {
    AlarmBenchRoot root(parent);
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    StartWatcher watcher;
    dispatcher.Subscribe(ALARM_COMP, START_EVENT, &watcher);
    std::vector<double> latencies;
    {
        CAlarmManager manager(ALARM_COMP);
        manager.Start();
        while (!watcher.started) std::this_thread::yield();
        manager.SetWorkingMode(WORKING_MODE_FORWARD);
        std::int16_t value = 1;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(manager.SignalAlarm(12, 1, value));
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            value = static_cast<std::int16_t>(1 - value);
        }
        manager.Stop();
    }
    dispatcher.Stop();
    ReportLatencies(state, latencies);
    double floorP50 = 0;
    double floorP99 = 0;
    TwoWriteFloor(root.Path() / "Data" / "Context", root.Path() / "D" / "KIV" / "Data", floorP50, floorP99);
    state.counters["floor_p50_us"] = floorP50;
    state.counters["floor_p99_us"] = floorP99;
    state.counters["p50_per_floor"] = floorP50 > 0 ? state.counters["p50_us"] / floorP50 : 0.0;
    state.counters["p99_per_floor"] = floorP99 > 0 ? state.counters["p99_us"] / floorP99 : 0.0;
    state.SetItemsProcessed(state.iterations());
}

void BM_SignalAlarm_Flush(benchmark::State& state) { RunSignalAlarm(state, "/var/tmp"); }
void BM_SignalAlarm_NoFlush(benchmark::State& state) { RunSignalAlarm(state, "/dev/shm"); }

}  // namespace

BENCHMARK(BM_SignalAlarm_Flush)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SignalAlarm_NoFlush)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_SignalAlarm_Flush", "BM_SignalAlarm_NoFlush"}) {
        const double p50 = reporter.Counter(name, "p50_per_floor");
        const double p99 = reporter.Counter(name, "p99_per_floor");
        if (p50 > 0)
            std::printf(
                "%s: an alarm change with its save / the two-write floor: p50 %.2fx (at most 1.2x), p99 %.2fx\n", name,
                p50, p99);
    }
    benchmark::Shutdown();
    return 0;
}
