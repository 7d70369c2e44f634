// Latency of one card command (SmartIso, channel 0) through the front reader
// service to the simulated reader's card and back: the service's pause, the
// library call, the answer from the simulator's thread and the copy to the
// caller. With "SmartIso_SleepDuration" 0 and at its default 10 ms; a card
// transaction makes many such commands. Median and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/OutputPath.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "Services/cscreader/CCSCReader.h"
#include "sim/drivers/client/SimControlClient.h"

namespace {

CCSCReader* g_reader = nullptr;
double g_median[2] = {};

void BM_CardCommand(benchmark::State& state) {
    const auto pause = std::chrono::milliseconds(state.range(0));
    g_reader->SetSmartIsoPause(pause);
    const std::uint8_t command[] = {0x00, 0xB0, 0x00, 0x00, 0x10};
    std::uint8_t answer[256];
    std::vector<double> latencies;
    for (auto _ : state) {
        std::uint16_t length = sizeof answer;
        const auto start = std::chrono::steady_clock::now();
        if (g_reader->SmartIso(0, sizeof command, command, &length, answer) != 0) std::abort();
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
    ReportLatencies(state, latencies);
    g_median[pause.count() == 0 ? 0 : 1] = state.counters["p50_us"];
}
BENCHMARK(BM_CardCommand)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardCommand)->Arg(10)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    AnchorBenchmarkOut(argc, argv);
    BenchRoot root;
    std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
    std::ofstream(root.Path() / "Data" / "Parameters" / "FrontCscReader.ini")
        << "[COMP_CSCREADER]\nDllPath=" << KIV_SIM_PERIPHERALS_PATH << "\nTraceLevel=1\n";
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    auto reader = MakeOwned<CCSCReader>(FRONT_READER_COMP);
    g_reader = reader.get();
    if (reader->Start() != 0) {
        std::fprintf(stderr, "the simulated reader could not be bound\n");
        return 1;
    }
    SimControlClient sim("FrontCscReader");
    // A card that answers the read command with 16 bytes and 90 00.
    if (sim.Send("device 0 card place").rfind("OK", 0) != 0 ||
        sim.Send("device 0 apdu 00b0000010 000102030405060708090a0b0c0d0e0f9000") != "OK") {
        std::fprintf(stderr, "the simulated card could not be placed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reader->Stop();
    dispatcher.Stop();
    if (g_median[0] > 0 && g_median[1] > 0)
        std::printf("card command median %.1f us without pause, %.1f us with the 10 ms pause; ratio %.1fx\n",
                    g_median[0], g_median[1], g_median[1] / g_median[0]);
    return 0;
}
