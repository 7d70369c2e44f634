#pragma once
// A console reporter that keeps the counters of each benchmark run, so that a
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
            for (const auto& [name, counter] : run.counters) m_counters[run.benchmark_name()][name] = counter.value;
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 when the benchmark did not run.
    double Rate(const std::string& name) const { return Counter(name, m_counter); }
    // Any counter of a run, named as registered or with its arguments
    // ("BM_X" finds "BM_X/iterations:100"); 0 when the benchmark or the counter is missing.
    double Counter(const std::string& name, const std::string& counter) const {
        auto run = m_counters.find(name);
        if (run == m_counters.end()) {
            run = m_counters.lower_bound(name + "/");
            if (run == m_counters.end() || run->first.compare(0, name.size() + 1, name + "/") != 0) return 0.0;
        }
        const auto it = run->second.find(counter);
        return it == run->second.end() ? 0.0 : it->second;
    }

private:
    std::string m_counter;
    std::map<std::string, std::map<std::string, double>> m_counters;
};
