// A coin presented to esm2500sim during a payment, to its 1602 at the host's
// sink, through the built cash library: the coin module is polled every
// 200 ms, so the goal is a p99 under the period plus 10 ms ("period_us").
// Each run starts one payment and presents at most 12 coins, below the
// acceptor's limit of one payment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/WaitUntil.h"
#include "platform/Library.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/IntaExports.h"
#include "sim/control/ControlClient.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// The simulator's argument, its socket name and the host's configured coin port all use this
// number and must agree.
constexpr int kCom = 9;
constexpr int kCoins = 12;
// Reported beside the latencies for comparison; it does not set the library's polling.
constexpr double kPollPeriodUs = 200000;

// Counts over all events recorded so far, leaving out returns. The total never starts again for a
// new payment or coin, so callers compare it with a count taken earlier.
std::size_t Count(const testsupport::CRecordingHost& host, std::uint32_t event) {
    std::size_t n = 0;
    for (const auto& e : host.Events()) n += !e.isReturn && e.eventType == event ? 1 : 0;
    return n;
}

// Looks through the whole log, so it stays true once the line has been written, even if the module
// later leaves service.
bool CoinModuleInService(const testsupport::CRecordingHost& host) {
    for (const auto& line : host.LogLines())
        if (line.text.starts_with("CoinCard=InService")) return true;
    return false;
}

void CoinToPaymentReport(benchmark::State& state) {
    BenchRoot root;
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    testsupport::SimProcess module(KIV_ESM2500SIM, {std::to_string(kCom)});
    sim::ControlClient control;
    if (!control.Connect(root.Path() / "Run" / ("esm2500-COM" + std::to_string(kCom) + ".sock"), 30000))
        return state.SkipWithError("esm2500sim did not start");

    // Declared before the library and so destroyed after it, as the agent and the peripheral are
    // handed its address.
    testsupport::CRecordingHost host;
    // Port, till serial number and environment variable are all set before the library is loaded,
    // so they are there whenever it first reads them.
    host.SetConfig("Rororoduz", "CnfCoinPortNumber", std::to_string(kCom));
    // An identified coin till: the coin module takes payments.
    host.DeclareVariable("Rororoduz_TillHopper", "Serial_Number_Till", 77);
    ::setenv("RORORODUZ_TIME_DIVISOR", "1", 1);
    platform::Library library;
    if (!library.Load(KIV_RORORODUZ_LIBRARY)) return state.SkipWithError(library.Error().c_str());
    ICmdAgent* agent = nullptr;
    const auto get = library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
    std::vector<ICmdPeripheral*> peripherals;
    std::vector<std::uint32_t> types;
    // The order matters: `agent` is used only after the export has filled it in, and a successful
    // CreateInstance must also have given at least one peripheral for front() below.
    if (!get || get(&agent) != INTA_RESULT_OK || agent->Initialise(&host) != INTA_RESULT_OK ||
        agent->CreateInstance("Rororoduz", &peripherals, &types) != INTA_RESULT_OK || peripherals.empty())
        return state.SkipWithError("the cash library did not create its instance");
    ICmdPeripheral* cash = peripherals.front();
    // Crosses from one interface of the object to another; null if it does not take payments. From
    // here on every exit deletes the instance, and also stops it if it was started.
    auto* acceptor = dynamic_cast<ICmdAcceptor*>(cash);
    if (!acceptor || cash->Start(&host, &host) != INTA_RESULT_OK) {
        agent->DeleteInstance("Rororoduz");
        return state.SkipWithError("the cash library did not start");
    }

    // A payment is taken once the poll has found the module and its till in service.
    if (!WaitUntil([&] { return CoinModuleInService(host); }, 60s)) {
        cash->Stop();
        agent->DeleteInstance("Rororoduz");
        return state.SkipWithError("the coin module did not come into service");
    }

    std::vector<double> latencies;
    for (auto _ : state) {
        // Read before AcceptPayment, so a start event that arrives during the call still counts as
        // new.
        const std::size_t started = Count(host, cash::EVT_PAYMENT_STARTED);
        // Coins wait for both sides: the library's event that the payment started, and the
        // simulator's own answer that its acceptor is open.
        if (acceptor->AcceptPayment(100000, 120, 0) != INTA_RESULT_OK ||
            !WaitUntil([&] { return Count(host, cash::EVT_PAYMENT_STARTED) > started; }, 60s) ||
            !WaitUntil([&] { return control.Send("counts").ends_with("acceptor open"); }, 60s)) {
            state.SkipWithError("no payment started");
            break;
        }
        for (int coin = 0; coin < kCoins; ++coin) {
            const std::size_t reports = Count(host, cash::EVT_MONEY_INSERTED);
            // Taken before the command is sent, so the control channel's round trip is part of the
            // latency.
            const auto presented = Clock::now();
            if (control.Send("coin 10") != "ok" ||
                !WaitUntil([&] { return Count(host, cash::EVT_MONEY_INSERTED) > reports; }, 30s)) {
                state.SkipWithError("a coin was not reported");
                // Leaves only the coin loop; the payment is still denied and its end awaited
                // below.
                break;
            }
            // One sample per coin, so the single iteration yields up to 12.
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - presented).count());
        }
        acceptor->DenyPayment(0, 0);
        // One end event is enough because there is one payment. The result is not used: after 60
        // seconds at most the shutdown goes on.
        WaitUntil([&] { return Count(host, cash::EVT_TRANSACTION_END) > 0; }, 60s);
    }
    ReportLatencies(state, latencies);
    state.counters["period_us"] = kPollPeriodUs;
    cash->Stop();
    agent->DeleteInstance("Rororoduz");
}

BENCHMARK(CoinToPaymentReport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
