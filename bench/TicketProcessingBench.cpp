// A begin transaction of the ticket-processing component on the built
// library (the context cleared and bound, InitializeTP building the tables of
// a 255-stop line) followed by the 43 fare queries of one price answer,
// against clearing and copying the context alone, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"
#include "Data/CParameters.h"
#include "EodFixtureWriter.h"
#include "KivBase/CDispatcher.h"
#include "tests/support/FakeModeAccess.h"
#include "TicketProcessing/CTicketProcessing.h"
#include "TpDll/TpgContext.h"

namespace {

constexpr int kFareQueries = 43;

class ImageParameters : public CParameters {
public:
    ImageParameters() : CParameters(PARAM_COMP) {}
    int GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) override {
        const auto found = images.find(type);
        if (found == images.end()) return 5;
        buffer = found->second;
        *length = static_cast<int>(buffer.size());
        return 0;
    }
    std::map<int, std::vector<std::uint8_t>> images;
};

// Counts the begin-transaction answers.
class Answers : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        if (event.GetType() != RETURN_EVENT || event.GetUserType() != TP_OP_BEGIN) return 0;
        {
            std::lock_guard guard(m_lock);
            ++m_count;
        }
        m_arrived.notify_all();
        return 0;
    }
    void WaitFor(int count) {
        std::unique_lock lock(m_lock);
        m_arrived.wait(lock, [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_count = 0;
};

std::string Stations() {
    std::string text;
    for (int code = 1; code <= 255; ++code)
        text += (code > 1 ? "," : "") + std::to_string(code) + ":S" + std::to_string(code);
    return text;
}

void BM_BeginTransactionAndFares(benchmark::State& state) {
    BenchRoot root;
    std::filesystem::current_path(root.Path() / "bin");
    std::filesystem::copy_file(KIV_PIVREL_LIBRARY, root.Path() / "bin/libPivrel.so");
    std::filesystem::create_directories(root.Path() / "Data/Parameters");
    std::FILE* ini = std::fopen((root.Path() / "Data/Parameters/TicketProcessing.ini").c_str(), "w");
    std::fputs("[COMP_TICKET_PROCESSING]\nDllName=..\\bin\\Pivrel.dll\nDllVersion=5.5.2\nTraceLevel=0\n", ini);
    std::fclose(ini);
    testsupport::FakeModeAccess mode;
    ImageParameters parameters;
    parameters.images[8] = paramgen::EncodeType(8, paramgen::Parse("line=1 stops=255 stations=" + Stations()));
    for (int type : {1, 5, 6}) parameters.images[type] = paramgen::EncodeType(type, paramgen::Parse("id=1"));
    mode.components[PARAM_COMP] = &parameters;
    Answers answers;
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    dispatcher.Subscribe(TT_COMP, RETURN_EVENT, &answers);
    {
        CTicketProcessing tp;
        tp.Start();
        while (tp.GetTpState() != 0) std::this_thread::yield();
        std::vector<double> latencies;
        int begins = 0;
        std::int64_t fareSum = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const BeginRequest request;
            if (tp.BeginTransaction(&request) == 0) answers.WaitFor(++begins);
            while (tp.IsMacroRunning()) std::this_thread::yield();
            for (int i = 0; i < kFareQueries; ++i)
                fareSum += tp.GetFareBetweenStation(static_cast<std::uint16_t>(1 + i * 5), 310);
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(fareSum);
        ReportLatencies(state, latencies);
        tp.Stop();
    }
    dispatcher.Stop();
}
BENCHMARK(BM_BeginTransactionAndFares)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ClearAndCopyContext(benchmark::State& state) {
    auto block = std::make_unique<TpgDataBlock>();
    auto copy = std::make_unique<TpgDataBlock>();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memset(&block->Context, 0, sizeof block->Context);
        std::memcpy(copy.get(), block.get(), sizeof(TpgDataBlock));
        benchmark::DoNotOptimize(copy.get());
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_ClearAndCopyContext)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter("p99_us");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double begin = reporter.Rate("BM_BeginTransactionAndFares/iterations:200");
    const double baseline = reporter.Rate("BM_ClearAndCopyContext/iterations:200");
    if (begin > 0 && baseline > 0)
        std::printf(
            "p99 of a begin transaction with 43 fare queries: %.1f us; of clearing and copying the context: "
            "%.1f us; ratio %.1fx\n",
            begin, baseline, begin / baseline);
    benchmark::Shutdown();
    return 0;
}
