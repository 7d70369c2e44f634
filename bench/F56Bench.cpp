// The bill dispenser driver against f56sim pacing its bytes at 9600 baud 8E1:
//   PollExchange: one Poll with its handshakes (the ACKs of the ENQ and of the
//     frame, the dispenser's ENQ and its 29-byte reply); "ratio" is the time
//     taken over the wire time of the bytes the dispenser sends (goal under 1.2).
//   FirmwareDownload: five blocks, the end and the program reset, each step
//     with the same handshakes and reply; the ratio is taken the same way
//     (goal under 1.1). The host's own bytes are not paced by the pty.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "bench/BenchRoot.h"
#include "platform/PathMap.h"
#include "rororoduz/src/bna_f56/CBNA_F56.h"
#include "sim/control/ControlClient.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr int kCom = 10;
constexpr double kBitsPerByte = 11;  // 8E1
constexpr double kBaud = 9600;

// Counts the download's progress events; a waiter wakes on each.
struct NoResp final : IBNDispenserResp {
    void OnBNDispenserResp(EBNDispenserEvent event) override {
        if (event != E_BND_EVENT_FIRMWARE_DOWNLAOD) return;
        {
            std::lock_guard lock(mutex);
            ++progressEvents;
        }
        changed.notify_all();
    }
    // True once `count` events came within `limit`.
    bool WaitFor(int count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return progressEvents >= count; });
    }
    int Events() {
        std::lock_guard lock(mutex);
        return progressEvents;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int progressEvents = 0;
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
        std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
        std::ofstream(root.Path() / "Data" / "Parameters" / "Rororoduz.ini")
            << "[BankNote_Dispenser]\nFileToLoadPath=D:\\KIV\\Firmware\\\n";
        std::filesystem::current_path(root.Path() / "bin");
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

void FirmwareDownload(benchmark::State& state) {
    Rig rig;
    if (!rig.Connect()) return state.SkipWithError("f56sim did not answer");
    const std::filesystem::path folder = rig.root.Path() / "D" / "KIV" / "Firmware";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "five.bin", std::ios::binary) << std::string(5 * 1214, 'f');
    ::chmod((folder / "five.bin").c_str(), 0644);
    std::uint8_t request[128] = {};
    const std::string path = "D:\\KIV\\Firmware\\five.bin";
    std::copy(path.begin(), path.end(), request);
    // Per step: the ACKs of the ENQ and of the frame, the dispenser's ENQ and a reply of 21 data bytes.
    const double wire = 7 * (2 + 2 + 2 + 21 + 8) * kBitsPerByte / kBaud;
    double total = 0;
    for (auto _ : state) {
        const int before = rig.resp.Events();
        const auto start = std::chrono::steady_clock::now();
        if (!rig.driver->StartFirmwareDownload(request)) return state.SkipWithError("request refused");
        // Seven steps, each with its event; the last one at 100.
        if (!rig.resp.WaitFor(before + 7, std::chrono::seconds(60)) || rig.driver->GetDownloadProgress() != 100)
            return state.SkipWithError("no end");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total += took.count();
    }
    state.counters["wire_ms"] = wire * 1000;
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / wire;
}
BENCHMARK(FirmwareDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
