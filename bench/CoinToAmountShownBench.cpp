// A coin presented to esm2500sim during a cash payment, to the paid-amount
// document at the user-interface program's stand-in: through the built cash
// library, the cash service, the dispatcher, the cash payment automaton and
// the user-interface bridge. The baseline is the cash service's insertion
// event reaching a dispatcher subscriber in the same run ("ratio_p50" and
// "ratio_p99" are coin-to-screen over coin-to-event). Each payment takes at
// most 12 coins, below the acceptor's limit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Appli/src/application/links/CashPaymentApplicationLink.h"
#include "Appli/src/application/links/MmiScreens.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "bench/BenchRoot.h"
#include "bench/LatencyCounters.h"
#include "bench/WaitUntil.h"
#include "Data/CMaintenanceCounter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "mmi/CKIVMMI.h"
#include "platform/Process.h"
#include "Services/cash/CRororoduz.h"
#include "sim/control/ControlClient.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FreePort.h"
#include "tests/support/NullAlarmManager.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Plays one cash payment per benchmark iteration and times each coin twice from the same starting
// moment: to the service's insertion event and to a new paid-amount line in the peer's log.
// Arrivals collects the service's events on the dispatcher's thread, and the benchmark thread
// drains them while it waits and forwards them to the payment, so the payment moves only as fast
// as that polling loop. Files and environment come first, then the simulator, the dispatcher, the
// bridge and the service, and last the payment that links them. The simulator, not the payment,
// says when coins may be presented.
constexpr int kCom = 1;
constexpr int kCoins = 12;
constexpr int kTillSerialCounter = 366;

// The cash service's events, time-stamped on the dispatcher's thread, for the benchmark's thread.
class Arrivals : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // The stamp is written under the same lock as the push, so a reader that has taken a coin
    // event also finds its time in m_lastCoin. Only the latest coin is kept, which is enough
    // because coins are presented one at a time.
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard lock(m_mutex);
        if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_COIN_INSERTION) m_lastCoin = Clock::now();
        if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT) ++m_started;
        m_events.push_back(event);
        return 0;
    }
    // Empties the queue in one move, so the caller can forward the events without holding the lock
    // against the dispatcher's thread.
    std::deque<CKIVEvent> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }
    Clock::time_point LastCoin() {
        std::lock_guard lock(m_mutex);
        return m_lastCoin;
    }
    // The count only grows; it is not cleared between payments.
    int Started() {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::deque<CKIVEvent> m_events;
    Clock::time_point m_lastCoin{};
    int m_started = 0;
};

// Lines the stand-in logged that carry the paid amount.
std::size_t PaidDocuments(const std::filesystem::path& log) {
    // A log that does not exist yet fails to open and counts as zero lines. The whole file is read
    // again on each poll, and that reading is part of the coin-to-screen time.
    std::ifstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("Paid_Show") != std::string::npos ? 1 : 0;
    return n;
}

void CoinToAmountShown(benchmark::State& state) {
    BenchRoot root;
    const std::filesystem::path bin = root.Path() / "bin";
    std::filesystem::create_directories(root.Path() / "D" / "KIV" / "log");
    for (const char* library : {KIV_RORORODUZ_LIBRARY, KIV_DIO_LIBRARY})
        std::filesystem::copy_file(library, bin / std::filesystem::path(library).filename());
    std::filesystem::copy_file(KIV_MMI_PEER, bin / "KIV_MMI");
    std::ofstream(bin / "KIV_MMI.script") << "\"ID\":\"Hello\"\t<Sample><Panel ID=\"999\"/></Sample>\n";
    std::filesystem::create_directories(root.Path() / "Data" / "Parameters");
    // DllPath must name the library copied into bin above.
    std::ofstream(root.Path() / "Data/Parameters/Rororoduz.ini")
        << "[RORORODUZ_MODULE]\nDllPath=" << (bin / "libRororoduz_Brenlo.so").string()
        << "\n[Rororoduz]\nBNA_Available=0\n";
    setenv("KIV_MMI_PORT", std::to_string(testsupport::FreeLoopbackPort()).c_str(), 1);
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
    std::filesystem::current_path(bin);

    testsupport::SimProcess module(KIV_ESM2500SIM, {std::to_string(kCom)});
    sim::ControlClient control;
    // The socket name is built from the same kCom that was given to the simulator; the two must
    // agree or the connection never comes up.
    if (!control.Connect(root.Path() / "Run" / ("esm2500-COM" + std::to_string(kCom) + ".sock"), 30000))
        return state.SkipWithError("esm2500sim did not start");

    testsupport::FakeModeAccess mode;
    testsupport::NullAlarmComponent alarms;
    CMaintenanceCounter counters(MAINTENANCE_COUNTER_COMP);
    counters.Start();
    (void)counters.SetValue(kTillSerialCounter, 77, false);  // an identified coin till
    mode.components[ALARM_COMP] = &alarms;
    mode.components[MAINTENANCE_COUNTER_COMP] = &counters;
    CDispatcher::GetInstance().Start();
    Arrivals arrivals;
    for (EEventType type : {AUTO_EVENT, RETURN_EVENT})
        CDispatcher::GetInstance().Subscribe(RORORODUZ_COMP, type, &arrivals);

    CKIVMMI::Options options;
    options.starter.pause = 10ms;
    options.framePause = 0ms;
    CKIVMMI mmi(KIVMMI_COMP, options);
    CRororoduz service;
    service.SetTiming({2000ms, 100ms});
    // Evaluated left to right: the service is started only once the bridge has started and its
    // link has connected within 20 s.
    if (mmi.Start() != 0 || !WaitUntil([&] { return mmi.Link().IsConnected(); }, 20s) || service.Start() != 0) {
        CDispatcher::GetInstance().Stop();
        return state.SkipWithError("the bridge or the cash service did not start");
    }
    const std::filesystem::path peerLog = root.Path() / "Run/mmi-payloads.log";

    MmiScreens screens(mmi);
    const std::unique_ptr<ICashPaymentCash> cash = MakeCashPaymentCash(service);
    CTransactionInfo tx(nullptr);
    EventHoldQueue hold;
    testsupport::NullAlarmManager noAlarms;
    CRororoduzPayment::Links links;
    // The links keep plain pointers, and the resolver captures locals by reference, so all of
    // these must outlive the payment. Being declared before it, they are destroyed after it.
    links.transaction = &tx;
    links.holdQueue = &hold;
    links.resolve = [&] { return CashPaymentComponents{&screens, cash.get(), nullptr, &noAlarms}; };
    CRororoduzPayment payment(links);
    (void)payment.Activate();

    std::vector<double> toEvent;
    std::vector<double> toScreen;
    for (auto _ : state) {
        // Repeats the request until the accepted-payment event arrives, since the call's own
        // result is ignored. With 600 attempts of up to 100 ms each it gives up after roughly a
        // minute, and a failure then shows in the wait for the open acceptor.
        for (int attempt = 0; attempt < 600 && arrivals.Started() == 0; ++attempt) {
            (void)service.AcceptPayment(100000, 120);
            WaitUntil([&] { return arrivals.Started() > 0; }, 100ms);
        }
        tx.Reset();
        CFareTicket token(kMediaKindSaleToken, CST_DISPENSER_COMP);
        // The same 100000 that AcceptPayment was given above.
        token.SetPrices(100000, 0, 100000, 0, 0);
        tx.AddFareProduct({CFareProduct(token, 1)});
        (void)arrivals.Take();
        (void)payment.StartPayment();
        if (!WaitUntil([&] { return control.Send("counts").ends_with("acceptor open"); }, 60s)) {
            state.SkipWithError("no payment started");
            break;
        }
        for (int coin = 0; coin < kCoins; ++coin) {
            // Counted before the coin goes in, so the wait below ends only on a line added
            // afterwards.
            const std::size_t shown = PaidDocuments(peerLog);
            // Taken before the command is sent, so the control round trip is included in both
            // measured times.
            const auto presented = Clock::now();
            // A refused coin ends this payment's coins without an error; the samples gathered so
            // far are still reported.
            if (control.Send("coin 10") != "ok") break;
            const bool ok = WaitUntil(
                [&] {
                    // Forwarding happens inside the wait because nothing else hands the events to
                    // the payment. It comes before the log check, so a line written at once is
                    // seen in the same poll.
                    for (const CKIVEvent& event : arrivals.Take()) (void)payment.ForwardEvent(event);
                    return PaidDocuments(peerLog) > shown;
                },
                30s);
            if (!ok) {
                state.SkipWithError("the paid amount did not reach the stand-in");
                break;
            }
            const auto done = Clock::now();
            // Both vectors grow together, one entry per shown coin, so equal positions describe
            // the same coin.
            toEvent.push_back(std::chrono::duration<double, std::micro>(arrivals.LastCoin() - presented).count());
            toScreen.push_back(std::chrono::duration<double, std::micro>(done - presented).count());
        }
        payment.SetNewMode(OUT_OF_ORDER_FORCED);  // the coins paid back, the payment ended
    }
    ReportAgainstBaseline(state, toEvent, toScreen);
    // The dispatcher stops last, after the service and the bridge that use it.
    service.Stop();
    mmi.Stop();
    CDispatcher::GetInstance().Stop();
    // Ends at the first call that returns false, and after eight kills at the latest.
    for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
    }
    unsetenv("KIV_MMI_PORT");
}

// One iteration is one payment, giving at most 12 samples. Real time is used because the work
// happens on other threads and in other processes.
BENCHMARK(CoinToAmountShown)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
