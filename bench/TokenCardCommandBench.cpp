// Latency of one card command (SmartIso, channel 0) through the token
// dispenser service's reader to the simulated token under it and back: the
// service's answer buffers, the library call, the answer from the
// simulator's thread and the copy to the caller. A token sale makes several
// (read, create, add the contract). Baseline in the same run: the same
// command through the front reader service without its pause. Median and
// p99 in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/OutputPath.h"
#include "KivBase/CDispatcher.h"
#include "KivBase/IComponentFactory.h"
#include "Services/cscreader/CCSCReader.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "sim/drivers/client/SimControlClient.h"

namespace {

constexpr std::uint8_t kCommand[] = {0x00, 0xB0, 0x00, 0x00, 0x10};
const char* const kAnswer = "000102030405060708090a0b0c0d0e0f9000";

CMediaDispenser* g_dispenser = nullptr;
CCSCReader* g_reader = nullptr;
double g_median[2] = {};

template <class Service>
int Exchange(Service& service) {
    std::uint8_t answer[256];
    std::uint16_t length = sizeof answer;
    return service.SmartIso(0, sizeof kCommand, kCommand, &length, answer);
}

template <class Service>
void Measure(benchmark::State& state, Service& service, double& median) {
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Exchange(service) != 0) std::abort();
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
    ReportLatencies(state, latencies);
    median = state.counters["p50_us"];
}

void BM_TokenCardCommand(benchmark::State& state) { Measure(state, *g_dispenser, g_median[0]); }
void BM_ReaderCardCommand(benchmark::State& state) { Measure(state, *g_reader, g_median[1]); }
BENCHMARK(BM_TokenCardCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReaderCardCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// The token dispenser with a token under its reader that answers the read command.
bool PrepareToken(CMediaDispenser& dispenser) {
    SimControlClient sim("TokenDispenser");
    if (sim.Send(std::string("device 0 token apdu 00b0000010 ") + kAnswer) != "OK")
        return Fail("the token's script could not be set");
    if (dispenser.DistributeMedia(1, 3, 1) != 0) return Fail("the token could not be distributed");
    // The token answers once the distribution has brought it under the reader.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Exchange(dispenser) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return Fail("no token came under the reader");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool PrepareCard() {
    SimControlClient sim("FrontCscReader");
    if (sim.Send("device 0 card place").rfind("OK", 0) != 0 ||
        sim.Send(std::string("device 0 apdu 00b0000010 ") + kAnswer) != "OK")
        return Fail("the simulated card could not be placed");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    AnchorBenchmarkOut(argc, argv);
    BenchRoot root;
    const std::filesystem::path parameters = root.Path() / "Data" / "Parameters";
    std::filesystem::create_directories(parameters);
    std::ofstream(parameters / "TokenDispenser.ini")
        << "[MEDIA_DISPENSER]\nDllPath=" << KIV_SIM_PERIPHERALS_PATH << "\nTraceLevel=1\n";
    std::ofstream(parameters / "FrontCscReader.ini")
        << "[COMP_CSCREADER]\nDllPath=" << KIV_SIM_PERIPHERALS_PATH << "\nTraceLevel=1\nSmartIso_SleepDuration=0\n";
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    auto dispenser = MakeOwned<CMediaDispenser>(CST_DISPENSER_COMP);
    auto reader = MakeOwned<CCSCReader>(FRONT_READER_COMP);
    g_dispenser = dispenser.get();
    g_reader = reader.get();
    if (dispenser->Start() != 0 || reader->Start() != 0) {
        std::fprintf(stderr, "the simulated libraries could not be bound\n");
        return 1;
    }
    if (!PrepareToken(*dispenser) || !PrepareCard()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dispenser->Stop();
    reader->Stop();
    dispatcher.Stop();
    if (g_median[0] > 0 && g_median[1] > 0)
        std::printf("token card command median %.1f us, front reader's %.1f us; ratio %.2fx\n", g_median[0],
                    g_median[1], g_median[0] / g_median[1]);
    return 0;
}
