// Alarm changes per second through CAlarmManager::SignalAlarm, each with the
// synthesis over 20 rules, the forwarded ALARM_EVENT and the context save the
// manager makes after every event (600004 bytes, primary and backup copies,
// each replaced whole with fsync). "Flush" keeps the installation on a disk
// folder, so every fsync reaches the disk; "NoFlush" keeps it in /dev/shm,
// where fsync returns at once. Reports the p50 and p99 latency of one call,
// and the p99 as a multiple of one fsync'd replacement of a file of the same
// 600004 bytes in the same folder, measured in the same run.
#include "Monitoring/CAlarmManager.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The median time of one whole replacement, fsync'd, of a context-sized file in `folder`.
double FsyncWriteMicros(const fs::path& folder) {
    const std::string bytes(kContextBytes, '\x5A');
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        platform::WriteFileAtomically(folder / "Baseline.dat", bytes);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    const double baseline = FsyncWriteMicros(root.Path() / "Data" / "Context");
    state.counters["fsync_write_us"] = baseline;
    state.counters["p99_per_fsync_write"] = baseline > 0 ? state.counters["p99_us"] / baseline : 0.0;
    state.SetItemsProcessed(state.iterations());
}

void BM_SignalAlarm_Flush(benchmark::State& state) { RunSignalAlarm(state, "/var/tmp"); }
void BM_SignalAlarm_NoFlush(benchmark::State& state) { RunSignalAlarm(state, "/dev/shm"); }

}  // namespace

BENCHMARK(BM_SignalAlarm_Flush)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SignalAlarm_NoFlush)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
