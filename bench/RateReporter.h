#pragma once
// A console reporter that keeps one counter of each benchmark run, so that a
// program can print the ratio of two runs at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(std::string counter = "items_per_second") : m_counter(std::move(counter)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (const auto it = run.counters.find(m_counter); it != run.counters.end())
                m_rates[run.benchmark_name()] = it->second.value;
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 when the benchmark did not run.
    double Rate(const std::string& name) const {
        const auto it = m_rates.find(name);
        return it == m_rates.end() ? 0.0 : it->second;
    }

private:
    std::string m_counter;
    std::map<std::string, double> m_rates;
};
