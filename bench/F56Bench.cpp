// The bill dispenser driver against f56sim pacing its bytes at 9600 baud 8E1:
//   PollExchange: one Poll with its handshakes (the ACKs of the ENQ and of the
//     frame, the dispenser's ENQ and its 29-byte reply); "ratio" is the time
//     taken over the wire time of the bytes the dispenser sends (goal under 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/BenchRoot.h"
#include "platform/PathMap.h"
#include "rororoduz/src/bna_f56/CBNA_F56.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr int kCom = 10;
constexpr double kBitsPerByte = 11;  // 8E1
constexpr double kBaud = 9600;

struct NoResp final : IBNDispenserResp {
    void OnBNDispenserResp(EBNDispenserEvent) override {}
};

struct Rig {
    BenchRoot root;
    testsupport::SimProcess sim{(platform::ProgramFolder().parent_path() / "bin" / "f56sim").string(),
                                {"--baud", "9600", "--bits", "11", std::to_string(kCom)}};
    sim::ControlClient control;
    NoResp resp;
    std::unique_ptr<CBNA_F56> driver;

    bool Connect() {
        std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
        if (!control.Connect(root.Path() / "Run" / ("f56-COM" + std::to_string(kCom) + ".sock"))) return false;
        driver = std::make_unique<CBNA_F56>(&resp);
        return driver->Start(kCom, 9600, 1, 1, 1);
    }
};

void PollExchange(benchmark::State& state) {
    Rig rig;
    if (!rig.Connect()) return state.SkipWithError("f56sim did not answer");
    // The dispenser's bytes: two DLE ACKs, its DLE ENQ and a reply frame of 21 data bytes.
    const double wire = (2 + 2 + 2 + 21 + 8) * kBitsPerByte / kBaud;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!rig.driver->SendPoll()) return state.SkipWithError("no answer");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    state.counters["wire_ms"] = wire * 1000;
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / wire;
}
BENCHMARK(PollExchange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
