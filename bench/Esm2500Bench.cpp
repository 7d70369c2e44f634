// The coin module driver against esm2500sim pacing its bytes at 9600 baud 8E1:
//   StatusExchange: one status command, answered at once; "ratio" is the time
//     taken over the wire time of the bytes the module sends (goal under 1.2).
//   IdlePolling: CPU time of this process (the driver's threads) per second
//     of idle polling, over 10 s (goal near zero).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "bench/BenchRoot.h"
#include "platform/PathMap.h"
#include "rororoduz/src/esm2500/CESM2500.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;
constexpr int kCom = 4;
constexpr double kBitsPerByte = 11;  // 8E1
constexpr double kBaud = 9600;

struct NoResp final : ICHSResp {
    void OnCHSResponse(const CHSEvent*) override {}
};

struct Rig {
    BenchRoot root;
    testsupport::SimProcess sim{(platform::ProgramFolder().parent_path() / "bin" / "esm2500sim").string(),
                                {"--baud", "9600", "--bits", "11", std::to_string(kCom)}};
    sim::ControlClient control;
    NoResp resp;
    CESM2500 driver{&resp};

    bool Connect() {
        std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
        if (!control.Connect(root.Path() / "Run" / ("esm2500-COM" + std::to_string(kCom) + ".sock")) ||
            control.Send("immediate 1") != "ok" || !driver.Start(kCom, 9600))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (driver.IsDisconnected() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return !driver.IsDisconnected();
    }
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void StatusExchange(benchmark::State& state) {
    Rig rig;
    if (!rig.Connect()) return state.SkipWithError("esm2500sim did not answer");
    // The module's bytes: a data block of 46 data bytes (52 on the wire) and the EOT after the ACK.
    const double wire = (52 + 1) * kBitsPerByte / kBaud;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!rig.driver.SendStatus().Answered()) return state.SkipWithError("no answer");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    state.counters["wire_ms"] = wire * 1000;
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / wire;
}
BENCHMARK(StatusExchange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void IdlePolling(benchmark::State& state) {
    Rig rig;
    if (!rig.Connect()) return state.SkipWithError("esm2500sim did not answer");
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        std::this_thread::sleep_for(10s);
        state.counters["cpu_ms_per_s"] = (ProcessCpuSeconds() - cpuStart) * 1000 / 10;
    }
}
BENCHMARK(IdlePolling)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
