#pragma once
// Sets the p50 and p99 of the measured call latencies (µs) as the benchmark's counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

inline void ReportLatencies(benchmark::State& state, std::vector<double>& latencies) {
    std::sort(latencies.begin(), latencies.end());
    auto at = [&latencies](double q) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// The p50 and p99 of `measured`, those of `baseline` as "event_p50_us" and "event_p99_us", and
// their ratios "ratio_p50" and "ratio_p99" (measured over baseline).
inline void ReportAgainstBaseline(benchmark::State& state, std::vector<double>& baseline,
                                  std::vector<double>& measured) {
    ReportLatencies(state, baseline);
    const double p50 = state.counters["p50_us"];
    const double p99 = state.counters["p99_us"];
    ReportLatencies(state, measured);
    state.counters["event_p50_us"] = p50;
    state.counters["event_p99_us"] = p99;
    state.counters["ratio_p50"] = p50 > 0 ? state.counters["p50_us"] / p50 : 0;
    state.counters["ratio_p99"] = p99 > 0 ? state.counters["p99_us"] / p99 : 0;
}
