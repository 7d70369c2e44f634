// Events per second from a producer thread through the dispatcher to a
// subscribed threaded component (two queues, the dispatcher's trace lines),
// against a baseline that only copies the same 64 KB records through one
// plain mutex-and-condition-variable queue. Prints the ratio at the end.
#include "KivBase/CDispatcher.h"
#include "KivBase/CThreadedComponent.h"
#include "KivCore/CKIVEvent.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRoot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sends batches of 500 identical full records from a fresh producer thread and waits until the
// receiving side has counted them all. RunBatches is shared by both benchmarks, so thread creation
// and waiting weigh equally on the plain queue and on the dispatcher, and only the send function
// and the consumer differ. Each benchmark leaves its rate in a global, from which main prints the
// ratio.
constexpr int kBatch = 500;

// A record whose data area is full: every copy moves 64 KB.
const CKIVEvent& FullRecord() {
    static const CKIVEvent record = [] {
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        std::vector<std::uint8_t> filler(CKIVEvent::kDataSize - 8, 0x5A);
        // Aborts if the filler does not fit, because a record without its payload would falsify
        // both rates.
        if (event.AddData(1, filler.data(), filler.size()) != 0) std::abort();
        return event;
    }();
    return record;
}

// Counts the events that reach it and wakes the waiter at the target.
class Arrivals {
public:
    // Must be set before the producer starts, since an arrival compares itself with the target
    // only once. The target is a running total: 500 for the first batch, 1000 for the second.
    void Expect(long target) { m_target.store(target); }
    void Arrived() {
        // fetch_add returns the old value, so the arrival that finds 499 is number 500 and is the
        // only one to notify.
        if (m_count.fetch_add(1) + 1 == m_target.load()) m_count.notify_all();
    }
    void WaitForTarget() {
        const long target = m_target.load();
        // wait returns at once if the count no longer equals the value just seen, so a
        // notification that falls between the load and the wait is not lost.
        for (long seen = m_count.load(); seen < target; seen = m_count.load()) m_count.wait(seen);
    }

private:
    std::atomic<long> m_count{0};
    std::atomic<long> m_target{0};
};

class CountingComponent : public CThreadedComponent {
public:
    explicit CountingComponent(Arrivals& arrivals) : CThreadedComponent(APPLICATION_COMP), m_arrivals(arrivals) {}
    // Stops the component while this class's part still exists, so no event can reach the handler
    // during destruction. After the benchmark's explicit Stop this is a second call.
    ~CountingComponent() override { Stop(); }
    int OnAutoEvent(CKIVEvent&) override {
        m_arrivals.Arrived();
        return 0;
    }

private:
    Arrivals& m_arrivals;
};

// The baseline: one queue of record copies, one consumer thread.
class PlainQueue {
public:
    void Push(const CKIVEvent& event) {
        {
            std::lock_guard guard(m_mutex);
            m_list.push_back(event);
        }
        // Notified after the lock is released, so the woken consumer does not run straight into a
        // held mutex.
        m_ready.notify_one();
    }
    // False once closed and empty.
    bool Pop(CKIVEvent& event) {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_list.empty() || m_closed; });
        // Records still queued at closing are delivered first. Each record is copied twice, into
        // the list and out of it, both times under the lock.
        if (m_list.empty()) return false;
        event = m_list.front();
        m_list.pop_front();
        return true;
    }
    void Close() {
        {
            std::lock_guard guard(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::list<CKIVEvent> m_list;
    bool m_closed = false;
};

// Stay zero when a filter leaves a benchmark out, and main then prints no ratio.
double g_baselineRate = 0;
double g_dispatcherRate = 0;

template <class Send>
void RunBatches(benchmark::State& state, Arrivals& arrivals, Send send, double& rate) {
    const CKIVEvent& record = FullRecord();
    long total = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        total += kBatch;
        arrivals.Expect(total);
        std::thread producer([&] {
            for (int i = 0; i < kBatch; ++i) send(record);
        });
        arrivals.WaitForTarget();
        producer.join();
    }
    // Covers all batches of this run. The library may call a benchmark several times while
    // choosing its iteration count, and the last call's rate remains.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.SetItemsProcessed(total);
    rate = static_cast<double>(total) / elapsed.count();
}

void BM_PlainQueueBaseline(benchmark::State& state) {
    Arrivals arrivals;
    PlainQueue queue;
    std::thread consumer([&] {
        CKIVEvent event;
        while (queue.Pop(event)) arrivals.Arrived();
    });
    RunBatches(
        state, arrivals, [&](const CKIVEvent& record) { queue.Push(record); }, g_baselineRate);
    // Closing makes Pop return false once the queue is drained; the join must come before the
    // queue and the counter go out of scope.
    queue.Close();
    consumer.join();
}
BENCHMARK(BM_PlainQueueBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DispatcherToThreadedComponent(benchmark::State& state) {
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Start();
    Arrivals arrivals;
    CountingComponent component(arrivals);
    component.Start();
    component.Subscribe(RORORODUZ_COMP, AUTO_EVENT);
    RunBatches(
        state, arrivals, [&](const CKIVEvent& record) { dispatcher.OnEvent(record); }, g_dispatcherRate);
    // The component stops before the dispatcher that feeds it.
    component.Stop();
    dispatcher.Stop();
}
BENCHMARK(BM_DispatcherToThreadedComponent)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BenchRoot root;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_baselineRate > 0 && g_dispatcherRate > 0) {
        // For example, 30000 against 20000 events/s prints 1.50x.
        std::printf("baseline %.0f events/s, dispatcher %.0f events/s, baseline/dispatcher %.2fx (goal <= 1.5x)\n",
                    g_baselineRate, g_dispatcherRate, g_baselineRate / g_dispatcherRate);
    }
    return 0;
}
