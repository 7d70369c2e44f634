// One contactless card presentation inside the library on an in-memory card:
// the read with controls, a fine paid from the card (the processing that the
// contactless families of these tables allow: their formulas refuse with 3),
// and the write preparation with its exchanges; against clearing and copying
// the context, the bridge's own baseline, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ContextCopyBaseline.h"
#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"
#include "tests/support/TpParamRecords.h"
#include "tests/TpDll/TpCscCardImage.h"

namespace {

using namespace tptest;

struct Presentation {
    Presentation() : records(kDefaultOverall, kCscFare), block(std::make_unique<TpgDataBlock>()) {
        block->Context.MediaWorkArea = &block->WorkArea;
        records.Bind(block->Context);
        block->Context.Command = 16;
        (void)TP_Run(&block->Context);
        const CscFields fields = CscCardFields(12, 1000);
        CscEncodeCard(fields);
        card = std::make_unique<CardHarness>(CscCardOfWriteImage(fields));
    }
    ParamRecords records;
    std::unique_ptr<TpgDataBlock> block;
    std::unique_ptr<CardHarness> card;
};

void BM_ContactlessPresentation(benchmark::State& state) {
    Presentation p;
    TpgContext& c = p.block->Context;
    std::vector<double> latencies;
    for (auto _ : state) {
        CardHarness card = *p.card;
        const auto start = std::chrono::steady_clock::now();
        CscForget(c);
        (void)CscDrive(card, c, 27);
        c.MetroLine = 1;
        c.FineAmount = 3;
        c.SubCode = 2;
        (void)CscDrive(card, c, 32);
        c.StepProcess = 10;
        benchmark::DoNotOptimize(CscDrive(card, c, 40));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_ContactlessPresentation)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_ClearAndCopyContext(benchmark::State& state) { MeasureClearAndCopyContext(state); }
BENCHMARK(BM_ClearAndCopyContext)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter p99("p99_us");
    benchmark::RunSpecifiedBenchmarks(&p99);
    const double presentation = p99.Rate("BM_ContactlessPresentation/iterations:300");
    const double baseline = p99.Rate("BM_ClearAndCopyContext/iterations:300");
    if (presentation > 0 && baseline > 0)
        std::printf(
            "p99 of a contactless presentation: %.1f us; of clearing and copying the context: %.1f us; ratio %.1fx\n",
            presentation, baseline, presentation / baseline);
    benchmark::Shutdown();
    return 0;
}
