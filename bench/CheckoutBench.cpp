// The end of a checkout without its receipts (the counters saved, the record
// added to both history files) against the record's Add alone, and the
// checkout-history section generated over 511 stored checkouts against
// reading the 511 records alone; p50 and p99 of each and their ratios
// ("event_p50_us" and "event_p99_us" are the floors'; "lines" the section's
// lines, texts loaded).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "Data/CHistories.h"
#include "Data/CMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CContextFile.h"
#include "Services/maintenancereceipt/CCheckoutSections.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

// Shared by both benchmarks. `root` is the first member and so the last destroyed, after the
// counters and histories that work in its folders.
struct Installation {
    Installation() {
        std::filesystem::create_directories(root.Path() / "Data" / "Context");
        std::filesystem::create_directories(root.Path() / "D" / "KIV" / "Data");
        // The normal context path set next starts with "..", so it is relative to this folder.
        std::filesystem::current_path(root.Path() / "bin");
        (void)CContextFile::SetNormalPath("..\\Data\\Context\\");
        (void)CContextFile::SetBackupPath("D:\\KIV\\Data");
        mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
        (void)counters.Start();
        // The texts of the history's lines, so that the section formats them.
        std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load is called on the next line.
        std::ofstream(root.Path() / "Data" / "Parameters" / "MaintenanceReceiptPrinter.ini") << kTexts;
        page.texts.Load();
        mode.components[RECEIPT_COMP] = &page;
    }
    // One key=format entry per line; %I64d is the Microsoft spelling of a 64-bit integer
    // conversion.
    static constexpr const char* kTexts =
        "[English]\nKivNumTxNum=Transaction %I64d\nOperatorId=Operator %d\n"
        "LastCheckoutDateAndTime=Previous checkout %s %s\nCheckoutDateAndTime=Checkout %s %s\n"
        "TotalTokenSaleAmount=Token sales %.1f\nTotalCoinReceiveAmount=Coins received %.1f\n"
        "TotalRefundAmount=Change given %.1f\nTotalAddCoin=Coins added\nHopperCountLabel=Hopper %d of %.1f, 0\n"
        "HopperCountValue=x %I64d, 200\nTotalCountLabel=Total, 0\nTotalAmountValue=%.1f, 200\n"
        "TotalSaleToken=Tokens sold %I64d\nTotalAddToken=Tokens added\nTokenHopperCountLabel=Token hopper %d, 0\n"
        "BankNoteHopperCountValue=n %I64d, 200\n";
    BenchRoot root;
    testsupport::FakeModeAccess mode;
    testsupport::FakeReceiptPage page;
    CMaintenanceCounter counters{MAINTENANCE_COUNTER_COMP};
    CHistories histories;
};

// Built on the first call, which both benchmarks make before their timed loop, so its cost is in
// no sample. The second benchmark gets the same object, with the histories the first has written
// to.
Installation& Setup() {
    static Installation installation;
    return installation;
}

// Every device answers at once; no screen and no printer.
class QuietCheckout : public ICheckoutDevices, public ICheckoutScreens, public ICheckoutBookings {
public:
    // Keeps only a reference, so the histories must outlive this object; here they belong to the
    // static installation.
    explicit QuietCheckout(CHistories& histories) : m_histories(histories) {}
    bool CoinDumpAllowed() override { return true; }
    bool BoxOutAlarm(std::int16_t) override { return true; }
    bool ReleaseBox(int) override { return true; }
    bool StartCoinDump() override { return true; }
    bool CoinDumpError() override { return false; }
    bool HasTokenDispenser() override { return true; }
    int DumpTokens() override { return 0; }
    void ResetTokenTrash() override {}
    void ShowCheckout(int, const std::int32_t*) override {}
    void ShowResult(int, bool, bool) override {}
    void TraceLine(int, const std::string&) override {}
    void RelaunchAgentTimer() override {}
    // Moves one second on at each call, 1700000001 first, so no two calls give the same time.
    std::int64_t Now() override { return ++now; }
    std::int32_t AgentId() override { return 12; }
    std::map<std::int32_t, std::int64_t> CheckoutRegisters() override { return registers; }
    // The same Add on the same history as the baseline times alone, so what the end of a checkout
    // costs beyond it shows as the difference.
    void AddToHistory(const CheckoutHistoryRecord& record) override { m_histories.Checkouts().Add(record); }
    void PrintTrashReset(std::int32_t) override {}
    void PrintCheckout() override {}
    void CloseLogFiles() override {}
    std::int64_t now = 1700000000;
    std::map<std::int32_t, std::int64_t> registers{{7, 12}, {12, 3400}, {121, 500}, {183, 1700000000}};

private:
    CHistories& m_histories;
};

double Micros(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_EndCheckoutAgainstTheRecordsAdd(benchmark::State& state) {
    Installation& installation = Setup();
    QuietCheckout links(installation.histories);
    std::uint8_t command = 0;
    CheckoutQueue queue(links, links, links, &installation.counters, command);
    // Made once, outside the loop, so the baseline times the Add and not the building of the
    // record. It comes from the same registers that the queue can read through CheckoutRegisters.
    const CheckoutHistoryRecord record = MakeCheckoutRecord(links.registers, 1700000000u, 5, 12);
    std::vector<double> adds;
    std::vector<double> ends;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        installation.histories.Checkouts().Add(record);
        adds.push_back(Micros(std::chrono::steady_clock::now() - start));
        // Pushed before the clock is taken again: each iteration queues one checkout, and only
        // StartNext is timed.
        queue.Push(0);
        start = std::chrono::steady_clock::now();
        queue.StartNext(CHECKOUT_COIN_DUMP_DONE);
        ends.push_back(Micros(std::chrono::steady_clock::now() - start));
    }
    // The plain adds go first as the baseline, the ends of checkout second.
    ReportAgainstBaseline(state, adds, ends);
}
BENCHMARK(BM_EndCheckoutAgainstTheRecordsAdd)->Iterations(200)->UseRealTime();

void BM_HistorySectionOver511AgainstTheReads(benchmark::State& state) {
    Installation& installation = Setup();
    CCheckoutHistoryProcessing& history = installation.histories.Checkouts();
    // The size is set before the loop below fills the history with 511 records one second apart,
    // from 1700000000 for n = 0 to 1700000510 for n = 510.
    history.Resize(511, nullptr);
    QuietCheckout links(installation.histories);
    for (int n = 0; n < 511; ++n)
        history.Add(MakeCheckoutRecord(links.registers, 1700000000u + static_cast<std::uint32_t>(n), n, 12));
    CCheckoutHistoryAction section(&installation.histories);
    // The print request of rows 1 to 511.
    CKIVEvent request(KIVMMI_COMP, AUTO_EVENT);
    request.SetUserType(419);
    // Zeroed first, so every field that the loop below does not write reads as 0.
    std::vector<std::uint8_t> answer(496, 0);
    // The first pair names its type and the compiler takes the list's type from it. Each value is
    // copied as a whole int at its byte offset: 511 goes to bytes 220 to 223, well inside the 496.
    // memcpy needs no alignment of the target.
    for (const auto& [offset, value] : {std::pair{184, 1}, {192, 1}, {212, 1}, {220, 511}})
        std::memcpy(answer.data() + offset, &value, sizeof value);
    (void)request.AddData(0, answer.data(), static_cast<std::uint16_t>(answer.size()));
    // Must follow AddData, since the section takes its request from this event; each Generate in
    // the loop then works on that one request.
    section.SetEventData(request);
    std::vector<double> reads;
    std::vector<double> generations;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A fresh vector in each iteration, so the baseline includes its allocations as well as
        // the reads.
        std::vector<CheckoutHistoryRecord> records;
        history.GetAll(records);
        // Keeps the compiler from dropping a read whose result is not used otherwise.
        benchmark::DoNotOptimize(records.data());
        reads.push_back(Micros(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        section.Generate();
        generations.push_back(Micros(std::chrono::steady_clock::now() - start));
    }
    ReportAgainstBaseline(state, reads, generations);
    // Taken after the loop, from the document as the last Generate left it.
    state.counters["lines"] = static_cast<double>(section.GetDocument().GetLines().size());
}
BENCHMARK(BM_HistorySectionOver511AgainstTheReads)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
