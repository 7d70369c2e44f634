/*
 * Carries events from any caller to the subscribers on one thread. OnEvent only queues; the loop
 * pops each record, Deliver takes a copy of the list for its source and type, and each subscriber
 * on it is called between BeginDelivery and EndDelivery. m_lock guards the subscription tables,
 * the run flags and the marks of the delivery under way, but the loop does not hold it while a
 * subscriber runs. Unsubscribe reads those marks to learn whether the subscriber is still inside
 * its handler.
 */
#include "KivBase/CDispatcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

namespace {
constexpr int kTraceLevel = 5;
constexpr int kNoThread = 7;
constexpr int kRefused = 2;
}  // namespace

CDispatcher& CDispatcher::GetInstance() {
    static CDispatcher instance;
    return instance;
}

CDispatcher::CDispatcher() : m_trace(std::make_unique<CTrace>("CDispatcher", kTraceLevel)) {}

CDispatcher::~CDispatcher() { Stop(); }

int CDispatcher::Start() {
    platform::RecursiveGuard guard(m_lock);
    // A repeated Start while the thread is joinable creates no second one and still reports 0.
    if (m_thread.joinable()) return 0;
    // An earlier Stop leaves the flag false, and with it the first quit record would end the new
    // loop.
    m_keepRunning = true;
    try {
        m_thread = std::thread(&CDispatcher::LoopOnEventQueue, this);
    } catch (const std::system_error&) {
        return kNoThread;
    }
    return 0;
}

int CDispatcher::Stop() {
    std::thread thread;
    {
        platform::RecursiveGuard guard(m_lock);
        m_keepRunning = false;
        // Moved out under the lock and joined after its release: the loop takes m_lock for each
        // delivery and in KeepRunning, so a join that held it would never end. A second Stop finds
        // an empty handle and skips the join.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        // The thread ends with this record once the flag is cleared, so one quit record
        // wakes it whether it waits already or has not reached its loop yet.
        m_queue.Push(CKIVEvent(SELF_COMP, QUIT_EVENT));
        thread.join();
    }
    // Cleared only after the join, so that the quit record and whatever is popped before it still
    // find their subscribers.
    platform::RecursiveGuard guard(m_lock);
    m_subscriptions.clear();
    return 0;
}

int CDispatcher::OnEvent(const CKIVEvent& event) {
    TraceQueueLength("OnEvent Push", __LINE__);
    m_queue.Push(event);
    TraceQueueLength("OnEvent Push Finish", __LINE__);
    return 0;
}

int CDispatcher::Subscribe(std::uint16_t source, std::int32_t type, IComponent* subscriber) {
    if (!subscriber) return kRefused;
    platform::RecursiveGuard guard(m_lock);
    SubscriberList& list = m_subscriptions[source][type];
    if (std::find(list.begin(), list.end(), subscriber) != list.end()) return kRefused;
    list.push_back(subscriber);
    return 0;
}

void CDispatcher::AddSource(std::uint16_t source) {
    platform::RecursiveGuard guard(m_lock);
    m_subscriptions.try_emplace(source);
}

int CDispatcher::Unsubscribe(IComponent* subscriber) {
    std::unique_lock lock(m_lock);
    bool found = false;
    for (auto& [source, types] : m_subscriptions) {
        for (auto& [type, list] : types) {
            const auto end = std::remove(list.begin(), list.end(), subscriber);
            found = found || end != list.end();
            list.erase(end, list.end());
        }
    }
    // The subscriber is out of every list by now, so unless it subscribes anew only a delivery
    // already marked is left to wait for. The wait releases m_lock, which EndDelivery needs to
    // clear the mark. A handler that unsubscribes itself passes at once by the thread test, as it
    // would otherwise wait for its own return.
    m_deliveryDone.wait(lock,
                        [&] { return m_delivering != subscriber || m_deliveringThread == std::this_thread::get_id(); });
    return found ? 0 : kRefused;
}

CDispatcher::SubscriberList CDispatcher::SubscribersOf(std::uint16_t source, std::int32_t type) const {
    platform::RecursiveGuard guard(m_lock);
    const auto bySource = m_subscriptions.find(source);
    if (bySource == m_subscriptions.end()) return {};
    const auto byType = bySource->second.find(type);
    if (byType == bySource->second.end()) return {};
    return byType->second;
}

void CDispatcher::TraceQueueLength(const char* message, int line) {
    int level = 0;
    m_trace->GetTraceLevel(level);
    if (level < CTrace::kError) return;
    m_trace->Error(message, static_cast<int>(m_queue.GetSize()), __FILE__, line);
}

bool CDispatcher::KeepRunning() const {
    platform::RecursiveGuard guard(m_lock);
    return m_keepRunning;
}

bool CDispatcher::BeginDelivery(std::uint16_t source, std::int32_t type, IComponent* subscriber) {
    platform::RecursiveGuard guard(m_lock);
    const SubscriberList& list = m_subscriptions[source][type];
    // Check and mark happen under one hold of the lock: an Unsubscribe either comes first and the
    // delivery is skipped, or comes later and sees the mark.
    if (std::find(list.begin(), list.end(), subscriber) == list.end()) return false;
    m_delivering = subscriber;
    m_deliveringThread = std::this_thread::get_id();
    return true;
}

void CDispatcher::EndDelivery() {
    {
        platform::RecursiveGuard guard(m_lock);
        m_delivering = nullptr;
        m_deliveringThread = {};
    }
    // Several threads may be waiting in Unsubscribe for different subscribers, so all are woken to
    // test their own condition.
    m_deliveryDone.notify_all();
}

void CDispatcher::Deliver(const CKIVEvent& event) {
    // Walks a copy, so handlers may subscribe and unsubscribe meanwhile: a newcomer gets its first
    // event with a later record, and one that left is skipped by BeginDelivery.
    for (IComponent* subscriber : SubscribersOf(event.GetSource(), event.GetType())) {
        if (!BeginDelivery(event.GetSource(), event.GetType(), subscriber)) continue;
        // One failing subscriber must not stop the delivery to the others.
        try {
            subscriber->OnEvent(event);
        } catch (const std::exception& error) {
            m_trace->Trace(CTrace::kError, static_cast<int>(event.GetSource()), __FILE__, __LINE__,
                           "LoopOnEventQueue subscriber exception: %s", error.what());
            SignalSoftwareError(DISPATCHER_COMP);
        } catch (...) {
            m_trace->Error("LoopOnEventQueue subscriber exception: unknown", static_cast<int>(event.GetSource()),
                           __FILE__, __LINE__);
            SignalSoftwareError(DISPATCHER_COMP);
        }
        // Reached after a caught exception too; a mark left set could keep an Unsubscribe on
        // another thread waiting.
        EndDelivery();
    }
}

void CDispatcher::LoopOnEventQueue() {
    {
        platform::RecursiveGuard guard(m_lock);
        if (m_running) return;
        m_running = true;
    }
    CKIVEvent event;
    while (true) {
        bool quitTaken = false;
        try {
            TraceQueueLength("LoopOnEventQueue Pop before", __LINE__);
            if (m_queue.Pop(event)) {
                TraceQueueLength("LoopOnEventQueue Pop middle", __LINE__);
                // Noted before Deliver, so that an exception there cannot lose the quit. A quit
                // record that arrives while the flag is still set is delivered like any other and
                // the loop goes on.
                quitTaken = event.GetSource() == SELF_COMP && event.GetType() == QUIT_EVENT;
                Deliver(event);
            }
            TraceQueueLength("LoopOnEventQueue Pop end", __LINE__);
        } catch (const std::exception& error) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "LoopOnEventQueue exception: %s", error.what());
            SignalSoftwareError(DISPATCHER_COMP);
        }
        // Stop clears the flag before it queues its quit record: the loop ends with that record, so the
        // record's subscribers always get it, however the flag's clearing and the last event cross.
        if (quitTaken && !KeepRunning()) break;
    }
    platform::RecursiveGuard guard(m_lock);
    // Left true, it would make the thread of a later Start return at once.
    m_running = false;
}
