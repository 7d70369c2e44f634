// Trace lines per second: CTrace::Info into a trace file (UTF-16, every line
// handed to the OS with one unbuffered write) against spdlog's file sink
// writing the same lines with a flush after each one, in the same run; and
// the cost of a line that its level filters out against spdlog's level check
// (a logger at error level asked for a debug line).
#include "kivtools/CTrace.h"

#include <benchmark/benchmark.h>

#include "bench/RateReporter.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include "bench/BenchRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMessage = "OnEvent() - event from component 13 type 2 handed to 4 subscribers";

BenchRoot& Root() {
    static BenchRoot root;
    return root;
}

void BM_CTraceInfo(benchmark::State& state) {
    Root();
    CTrace trace("Bench", CTrace::kInfo);
    int value = 0;
    for (auto _ : state) trace.Info(kMessage, ++value, __FILE__, __LINE__);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CTraceInfo);

void BM_SpdlogFlushEachLine(benchmark::State& state) {
    const auto file = (Root().Path() / "spdlog.txt").string();
    auto logger = spdlog::basic_logger_st("bench", file, true);
    logger->set_pattern("%m/%d/%y %H:%M:%S, %e =>[%-21!s-%5#] <%-7l %v> ");
    logger->flush_on(spdlog::level::trace);
    int value = 0;
    for (auto _ : state)
        logger->log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::info, "{}> {} ", ++value, kMessage);
    state.SetItemsProcessed(state.iterations());
    spdlog::drop("bench");
}
BENCHMARK(BM_SpdlogFlushEachLine);

void BM_CTraceFilteredOut(benchmark::State& state) {
    Root();
    CTrace trace("Filtered", CTrace::kError);
    for (auto _ : state) trace.Debug(kMessage, 0, __FILE__, __LINE__);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CTraceFilteredOut);

void BM_SpdlogFilteredOut(benchmark::State& state) {
    const auto file = (Root().Path() / "spdlog-filtered.txt").string();
    auto logger = spdlog::basic_logger_st("filtered", file, true);
    logger->set_level(spdlog::level::err);
    for (auto _ : state)
        logger->log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::debug, "{}> {} ", 0, kMessage);
    state.SetItemsProcessed(state.iterations());
    spdlog::drop("filtered");
}
BENCHMARK(BM_SpdlogFilteredOut);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Rate("BM_CTraceInfo");
    const double spdlog = reporter.Rate("BM_SpdlogFlushEachLine");
    if (ours > 0 && spdlog > 0)
        std::printf(
            "time of a CTrace::Info line / a spdlog line flushed: %.2fx (at most 1.1x; lines per second %.0f vs "
            "%.0f)\n",
            spdlog / ours, ours, spdlog);
    const double filtered = reporter.Rate("BM_CTraceFilteredOut");
    const double spdlogFiltered = reporter.Rate("BM_SpdlogFilteredOut");
    if (filtered > 0 && spdlogFiltered > 0)
        std::printf(
            "time of a filtered-out CTrace line / spdlog's level check: %.2fx (at most 2x; %.1f ns vs %.1f ns)\n",
            spdlogFiltered / filtered, 1e9 / filtered, 1e9 / spdlogFiltered);
    benchmark::Shutdown();
    return 0;
}
