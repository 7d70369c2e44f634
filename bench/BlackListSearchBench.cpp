// The black-list searches of the ticket-processing library over 65535 serials
// (the most the record's 16-bit counts hold) and 10000 ranges: the contactless card's binary search, the (high, low)
// key's binary search of the serials and its full scan of the ranges, and a time-slice look-up of the fare tables, each
// against std::binary_search over the same serial array in the same run. Latencies are per call, from batches of calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"
#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpCscBlackList.h"
#include "TpDll/tpef/TpSerialKeySearch.h"
#include "TpDll/TpgContext.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"

namespace {

constexpr unsigned kSerials = 65535;
constexpr unsigned kRanges = 10000;
// One look-up is short beside a clock reading, so 100 calls share one pair of readings. A single
// slow call is therefore averaged into its batch.
constexpr unsigned kBatch = 100;

// Holds the data for all the searches. `list` and the bound context point into the vectors and the
// block, so those must not be resized or moved once the constructor has run.
struct Lists {
    Lists() {
        // The fixed seed gives the same probes in each run, which keeps results comparable.
        std::mt19937 engine(60);
        // Serials run 1, 4, 7 up to 196603, in the ascending order a binary search needs.
        for (unsigned i = 0; i < kSerials; ++i) serials.push_back(3 * i + 1);
        for (unsigned i = 0; i < kSerials; ++i) {
            BlackListEntryA card{};
            card.Id.Field4 = serials[i];
            card.Value = 1;
            cards.push_back(card);
            // The high part grows with the index, so the pairs stay sorted: entry 1000 is {1,
            // 3001}.
            tickets.push_back(BlackListEntryB{{i / 1000, serials[i]}, 1});
        }
        for (unsigned i = 0; i < kRanges; ++i) {
            BlackListRangeA range{};
            // The ranges are 400000 to 400004, 400010 to 400014 and so on up to 499994. They lie
            // above the highest serial, so a card number aimed at them finds no serial entry.
            range.First.Field4 = 400000 + 10 * i;
            range.Last.Field4 = 400000 + 10 * i + 4;
            range.Value = 2;
            cardRanges.push_back(range);
            ticketRanges.push_back(BlackListRangeB{{i, 0}, {i, 1000}, 2});
        }
        list = BlackList{};
        list.Fields[0] = list.Fields[2] = kSerials;
        list.Fields[1] = list.Fields[3] = kRanges;
        // The pointers are taken only now that the vectors are full; a later push_back could
        // reallocate and leave them dangling.
        list.EntriesA = {kSerials, cards.data()};
        list.RangesA = {kRanges, cardRanges.data()};
        list.EntriesB = {kSerials, tickets.data()};
        list.RangesB = {kRanges, ticketRanges.data()};
        // Probes are drawn from the serials themselves, so the plain serial searches look for
        // values that exist.
        for (unsigned i = 0; i < kBatch; ++i) probes.push_back(serials[engine() % kSerials]);
        block = std::make_unique<TpgDataBlock>();
        block->Context.MediaWorkArea = &block->WorkArea;
        block->Context.CscBlackList = &list;
        block->Context.Command = 3;
        TP_Run(&block->Context);  // binds the context for the searches that write ListCode
        bmf.assign(1u << 16, 0);
        // Marks the whole header absent first, so that the time-slice table set next is the only
        // one with an offset.
        for (std::size_t slot = 0; slot < kBmfHeaderSize; slot += 4) BmfPut32(bmf.data() + slot, kBmfAbsent);
        BmfPut32(bmf.data() + BMF_TIME_SLICES, kBmfHeaderSize);
        for (unsigned e = 0; e < 16; ++e) BmfPut16(bmf.data() + kBmfHeaderSize + 8 * e + 2, 0);  // none holds noon
        TP_BindBmfTables(bmf.data(), false);
    }
    BlackList list{};
    std::vector<BlackListEntryA> cards;
    std::vector<BlackListRangeA> cardRanges;
    std::vector<BlackListEntryB> tickets;
    std::vector<BlackListRangeB> ticketRanges;
    std::vector<std::uint32_t> serials;
    std::vector<std::uint32_t> probes;
    std::unique_ptr<TpgDataBlock> block;
    std::vector<std::uint8_t> bmf;
};

// Built on the first call and kept until exit, so the benchmarks use the same data and probes.
Lists& Shared() {
    static Lists lists;
    return lists;
}

template <class Call>
void Measure(benchmark::State& state, Call call) {
    // Fetched before the loop, which keeps the building of the lists out of the timings.
    Lists& l = Shared();
    std::vector<double> latencies;
    for (auto _ : state) {
        // Each sample is the mean of a batch: 100 calls in 5 us are recorded as 0.05 us.
        const auto start = std::chrono::steady_clock::now();
        for (const std::uint32_t probe : l.probes) benchmark::DoNotOptimize(call(l, probe));
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kBatch);
    }
    ReportLatencies(state, latencies);
}

void BM_StdBinarySearch(benchmark::State& state) {
    Measure(state, [](Lists& l, std::uint32_t s) { return std::binary_search(l.serials.begin(), l.serials.end(), s); });
}
void BM_CardSerial(benchmark::State& state) {
    // Only the serial is passed; the list is the one the constructor put in the bound context.
    Measure(state, [](Lists&, std::uint32_t s) { return HlCsc_FindInBlackList(s); });
}
void BM_CardRange(benchmark::State& state) {
    // Gives 400001 to 500000. About half of these fall in a range: probe 1 becomes 400002 and
    // hits, while probe 7 becomes 400008 and lands in the gap before 400010.
    Measure(state, [](Lists&, std::uint32_t s) { return HlCsc_FindInBlackList(400000 + s % 100000 + 1); });
}
void BM_TicketSerial(benchmark::State& state) {
    Measure(state, [](Lists& l, std::uint32_t s) {
        // Rebuilds the high part from the serial: for 3001, 3000 / 3 is index 1000, and 1000 /
        // 1000 gives the key {1, 3001}.
        return TP_FindSerialKey(&l.list, TpSerialMedium::PaperTicket, {(s - 1) / 3 / 1000, s});
    });
}
void BM_TicketRangeScan(benchmark::State& state) {
    // A key of no serial entry: the serials' binary search, then every range.
    Measure(state, [](Lists& l, std::uint32_t s) {
        // The high part 10001 is above those of the entries (at most 65) and of the ranges (at
        // most 9999), so no range can end the scan early.
        return TP_FindSerialKey(&l.list, TpSerialMedium::PaperTicket, {kRanges + 1, s});
    });
}
void BM_TimeSliceLookup(benchmark::State& state) {
    // Times run from 12:00:00 to 12:59:59, 43200 being noon in seconds.
    Measure(state, [](Lists&, std::uint32_t s) { return TP_FindTimeSlice(0, 43200 + s % 3600); });
}

// A fixed count makes the library add "/iterations:2000" to the benchmark names. main looks
// results up under that text, so the two must change together.
constexpr int kIterations = 2000;
BENCHMARK(BM_StdBinarySearch)->Iterations(kIterations);
BENCHMARK(BM_CardSerial)->Iterations(kIterations);
BENCHMARK(BM_CardRange)->Iterations(kIterations);
BENCHMARK(BM_TicketSerial)->Iterations(kIterations);
BENCHMARK(BM_TicketRangeScan)->Iterations(kIterations);
BENCHMARK(BM_TimeSliceLookup)->Iterations(kIterations);

}  // namespace

// Keeps the p99 beside the p50 that RateReporter keeps.
class TwoRates : public RateReporter {
public:
    TwoRates() : RateReporter("p50_us") {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (const auto it = run.counters.find("p99_us"); it != run.counters.end())
                p99[run.benchmark_name()] = it->second.value;
        // Passing the runs on keeps the base class's median and its normal output.
        RateReporter::ReportRuns(runs);
    }
    std::map<std::string, double> p99;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TwoRates p50;
    benchmark::RunSpecifiedBenchmarks(&p50);
    const auto name = [](const char* bench) { return std::string(bench) + "/iterations:2000"; };
    const double base = p50.Rate(name("BM_StdBinarySearch"));
    // A name that did not run gives 0 here, so a filter that leaves out the baseline prints no
    // comparison instead of dividing by zero.
    const double base99 = p50.p99[name("BM_StdBinarySearch")];
    for (const char* bench :
         {"BM_CardSerial", "BM_CardRange", "BM_TicketSerial", "BM_TicketRangeScan", "BM_TimeSliceLookup"}) {
        const double median = p50.Rate(name(bench));
        const double tail = p50.p99[name(bench)];
        if (base > 0 && median > 0 && base99 > 0)
            std::printf("%s: median %.3f us (%.1fx std::binary_search's %.3f us), p99 %.3f us (%.1fx its %.3f us)\n",
                        bench, median, median / base, base, tail, tail / base99, base99);
    }
    benchmark::Shutdown();
    return 0;
}
