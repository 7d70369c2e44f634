#pragma once
// The ticket-processing bridge's baseline: clearing the context and copying
// the context with its media work area, as a begin transaction does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/LatencyCounters.h"
#include "TpDll/TpgContext.h"

inline void MeasureClearAndCopyContext(benchmark::State& state) {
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
