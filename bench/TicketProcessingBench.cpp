// A begin transaction of the ticket-processing component on the built
// library (the context cleared and bound, InitializeTP building the tables of
// a 255-stop line) followed by the 43 fare queries of one price answer; inside
// the library, one InitializeTP and one token presentation (card information,
// create card, add contract against an in-memory token, signed by the signing
// library); each against clearing and copying the context alone, in the same run.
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
#include "bench/ContextCopyBaseline.h"
#include "bench/LatencyCounters.h"
#include "bench/RateReporter.h"
#include "Data/CParameters.h"
#include "EodFixtureWriter.h"
#include "KivBase/CDispatcher.h"
#include "platform/Library.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TpParamRecords.h"
#include "TicketProcessing/CTicketProcessing.h"
#include "TpDll/CTpAutomaton.h"
#include "TpDll/ITpTool.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpSigner.h"
#include "TpDll/TpgContext.h"

namespace {

// Times ticket processing at two depths. The first benchmark sets up its own directory, parameter
// images and dispatcher, drives the component and waits on Answers for each begin it accepted. The
// two library benchmarks share one LibraryBench, and with it one context and one in-memory token;
// a presentation needs a context that Initialize has filled. main looks up each p99 by benchmark
// name and divides it by the baseline's.
constexpr int kFareQueries = 43;

class ImageParameters : public CParameters {
public:
    ImageParameters() : CParameters(PARAM_COMP) {}
    // An unknown type returns 5 and leaves buffer and length as they were. Lookups take no lock,
    // so the images have to be filled before the component starts.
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
    // count is a running total, as m_count is never reset: the third accepted begin waits for 3.
    // An answer that came before the call satisfies it at once.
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
    // The library path in the ini below is relative and fits a process standing in bin. The call
    // throws if that directory does not exist.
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
        // The inner block ends the component while the dispatcher still runs and before the
        // parameters and the subscriber are destroyed.
        CTicketProcessing tp;
        tp.Start();
        while (tp.GetTpState() != 0) std::this_thread::yield();
        std::vector<double> latencies;
        int begins = 0;
        std::int64_t fareSum = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const BeginRequest request;
            // begins grows only for an accepted request, so a refused one is not waited for. The
            // loop below then lets the macro end before the fare queries and the next begin.
            if (tp.BeginTransaction(&request) == 0) answers.WaitFor(++begins);
            while (tp.IsMacroRunning()) std::this_thread::yield();
            // Asks from stations 1, 6, 11 and so on up to 1 + 42 * 5 = 211, within the 255 of the
            // line.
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
// With a fixed count the function is called once, so its setup runs a single time. The count is
// also part of the reported name that main looks up, so both must change together.
BENCHMARK(BM_BeginTransactionAndFares)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A token of 16 pages in memory that answers the page reads and writes.
class MemoryTokenTool final : public ITpTool {
public:
    void TraceError(const char*, std::int32_t, const char*, int) override {}
    void TraceWarning(const char*, std::int32_t, const char*, int) override {}
    void TraceInfo(const char*, std::int32_t, const char*, int) override {}
    void TraceDebug(const char*, std::int32_t, const char*, int) override {}
    void TraceDetail(const char*, std::int32_t, const char*, int) override {}
    // Block access is refused here and in WriteBlock, so the core reaches the token bytes only
    // through SmartIso.
    bool ReadTokenBlock(std::uint8_t*, std::int32_t, std::int32_t) override { return false; }
    bool WriteTokenBlock(const std::uint8_t*, std::int32_t, std::int32_t) override { return false; }
    bool SmartIso(std::uint16_t length, const std::uint8_t* command, std::uint16_t* answerLength,
                  std::uint8_t* answer) override {
        // answerLength is the room in answer on entry and the used size on return; less than two
        // bytes could not hold the status.
        if (length < 5 || command[0] != 0x90 || *answerLength < 2) return false;
        // The whole token goes out whichever page is asked for: 64 bytes and two status bytes, so
        // room for 65 is refused.
        if (command[3] == 0x02 && *answerLength >= sizeof token + 2) {
            std::memcpy(answer, token, sizeof token);
            answer[sizeof token] = 0x90;
            answer[sizeof token + 1] = 0x00;
            *answerLength = sizeof token + 2;
            return true;
        }
        if (command[3] != 0x03) return false;
        // Each record is a page number and four data bytes, from offset 5 on. A length of 15 holds
        // two records, at 5 and 10; page 4 lands on bytes 16 to 19. A page of 16 or more, or a
        // cut-off record, ends the loop and still gets the success answer.
        for (unsigned at = 5; at + 5 <= length && command[at] < 16; at += 5)
            std::memcpy(token + 4 * command[at], command + at + 1, 4);
        answer[0] = 0x90;
        answer[1] = 0x00;
        *answerLength = 2;
        return true;
    }
    bool WriteBlock(const std::uint8_t*, std::uint32_t, std::uint32_t) override { return false; }
    bool ForceCheckCard() override { return true; }
    bool SelectReader(std::int32_t) override { return true; }
    void SetTokenSimulation(bool) override {}
    bool IsTokenSimulation() override { return false; }
    bool SetSimulationFileName(const char*) override { return false; }
    bool GetSimulationFileName(char*) override { return false; }
    void SetCleanToken(bool) override {}
    bool IsCleanToken() override { return false; }
    void SetTokenWritingReading(bool) override {}
    bool IsTokenWritingReading() override { return true; }

    std::uint8_t token[64] = {0x04, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x01};
};

// The library's core on a bound context of a vending machine, with the signing library keyed.
struct LibraryBench {
    LibraryBench() {
        std::filesystem::current_path(root.Path() / "bin");
        const std::filesystem::path key = root.Path() / "key.txt";
        std::FILE* file = std::fopen(key.c_str(), "w");
        std::fputs("00112233445566778899aabbccddeeff", file);
        std::fclose(file);
        // The core and signer are given the same library file, so that the key loaded through
        // signer is there when the core signs; this counts on the process holding one copy of it.
        TP_SetSigningLibrary(KIV_SIGNING_LIBRARY);
        if (signer.Load(KIV_SIGNING_LIBRARY)) {
            using LoadKey = int (*)(const char*, unsigned char*);
            unsigned char loaded = 0;
            if (const auto load = signer.Symbol<LoadKey>("SecurityLoadKEY")) (void)load(key.c_str(), &loaded);
        }
        // A pointer into the block itself, so the block must neither move nor be freed while the
        // context is in use.
        block->Context.MediaWorkArea = &block->WorkArea;
        records.Bind(block->Context);
    }
    // The fields set after the call are for Present. MetroLine is set a second time because the
    // library gets the context by pointer and may have changed it.
    bool Initialize() {
        TpgContext& c = block->Context;
        c.EquipmentType = 8;
        c.MetroLine = 1;
        c.TransactionTime = 1797408000;
        const bool ok = automaton.InitializeTP(&c, &code);
        c.CardType = kTpCardUltralight;
        c.StationCode = 1;
        c.MetroLine = 1;
        c.EndOfBusinessDay = c.TransactionTime + 3600;
        return ok;
    }
    // Needs an earlier successful Initialize. Product and price are filled in between the card
    // information and the sale; a failed step stops the chain, so no contract is added to a card
    // that was not created.
    bool Present() {
        TpgContext& c = block->Context;
        bool flag = false;
        if (!automaton.CardInformation(&c, &code, &flag)) return false;
        c.SaleFareProduct = 311;
        c.SalePrice = 10;
        return automaton.CreateCard(&c, &code) && automaton.AddContract(&c, &code, &flag, false);
    }

    // Members are built in this order: root exists before the constructor body enters it, and tool
    // before automaton, which takes its address.
    BenchRoot root;
    platform::Library signer;
    tptest::ParamRecords records{"line=1 stops=3 stations=1:A,2:B,3:C",
                                 "grid=10,20,30,11,21,12 products=310,311 group.310=6:0:0 options.310=1/0/X "
                                 "group.311=7:0:0 options.311=1/8/SJT"};
    std::unique_ptr<TpgDataBlock> block = std::make_unique<TpgDataBlock>();
    MemoryTokenTool tool;
    CTpAutomaton automaton{&tool};
    std::uint16_t code = 0;
};

// One for both benchmarks: the library's trace opens once per process, in its root.
LibraryBench& Library() {
    static LibraryBench bench;
    return bench;
}

void BM_InitializeTP(benchmark::State& state) {
    LibraryBench& bench = Library();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.Initialize()) state.SkipWithError("InitializeTP failed");
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_InitializeTP)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TokenPresentation(benchmark::State& state) {
    LibraryBench& bench = Library();
    const MemoryTokenTool blank;
    // An error reported before the loop keeps the loop from being entered, so no token is
    // presented on a context that failed to initialize.
    if (!bench.Initialize()) state.SkipWithError("InitializeTP failed");
    std::vector<double> latencies;
    for (auto _ : state) {
        // Undoes what the previous presentation wrote, before the clock is read, so each sample
        // starts from the same token and the copy is not counted.
        std::memcpy(bench.tool.token, blank.token, sizeof blank.token);
        const auto start = std::chrono::steady_clock::now();
        if (!bench.Present()) state.SkipWithError("the token presentation failed");
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ReportLatencies(state, latencies);
}
BENCHMARK(BM_TokenPresentation)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_ClearAndCopyContext(benchmark::State& state) { MeasureClearAndCopyContext(state); }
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
    const double initialize = reporter.Rate("BM_InitializeTP/iterations:200");
    const double token = reporter.Rate("BM_TokenPresentation/iterations:2000");
    // Needs all three figures above 0, which also keeps the divisions off zero; 300 us against a
    // baseline of 20 us would show as 15.0x.
    if (initialize > 0 && token > 0 && baseline > 0)
        std::printf("p99 inside the library: InitializeTP %.1f us (%.1fx), a token presentation %.1f us (%.1fx)\n",
                    initialize, initialize / baseline, token, token / baseline);
    benchmark::Shutdown();
    return 0;
}
