#pragma once
// The one publish-and-subscribe router: OnEvent queues a copy; the
// dispatcher's thread hands each event to every component subscribed to its
// (source, type) pair, in subscription order.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "KivCore/IComponent.h"
#include "KivCore/IEventBus.h"
#include "kivtools/CMessageQueue.h"
#include "platform/RecursiveLock.h"

class CTrace;

class CDispatcher : public IComponent, public IEventBus {
public:
    // The dispatcher of the program, created on the first call; one per process by nature:
    // every component's events pass through it.
    static CDispatcher& GetInstance();

    CDispatcher();
    ~CDispatcher() override;
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // 0, or 7 when the thread cannot be created. A stopped dispatcher may be started again.
    int Start() override;
    // Wakes and joins the thread, then removes every subscription; 0.
    int Stop() override;
    // Queues a copy; 0.
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override { return 0; }
    // IEventBus: Post is OnEvent.
    int Post(const CKIVEvent& event) override { return OnEvent(event); }

    // 0 appended to the pair's list, 2 already in it (or a null subscriber).
    int Subscribe(std::uint16_t source, std::int32_t type, IComponent* subscriber) override;
    void AddSource(std::uint16_t source);
    // 0 when it was in at least one list, 2 when in none. Once it returns the
    // subscriber is never called again: a delivery to it under way on the
    // dispatcher's thread is waited for, unless the call comes from inside that
    // delivery. Hold no lock that the subscriber's OnEvent may take.
    int Unsubscribe(IComponent* subscriber) override;

    std::size_t GetQueueSize() const { return m_queue.GetSize(); }

private:
    using SubscriberList = std::vector<IComponent*>;
    using TypeTable = std::map<std::int32_t, SubscriberList>;

    void LoopOnEventQueue();
    // A copy of the pair's list, taken under the lock; empty when none.
    SubscriberList SubscribersOf(std::uint16_t source, std::int32_t type) const;
    void Deliver(const CKIVEvent& event);
    // Marks the delivery to the subscriber under way; false when it left the pair's list since the copy.
    bool BeginDelivery(std::uint16_t source, std::int32_t type, IComponent* subscriber);
    void EndDelivery();
    bool KeepRunning() const;
    // An ERROR line with the queue length; the length is not read when the line is filtered out.
    void TraceQueueLength(const char* message, int line);

    CMessageQueue m_queue;
    std::thread m_thread;
    mutable platform::RecursiveLock m_lock{platform::locks::kDispatcher};
    std::map<std::uint16_t, TypeTable> m_subscriptions;
    // The subscriber whose OnEvent runs now, and the thread that runs it; guarded by m_lock.
    IComponent* m_delivering = nullptr;
    std::thread::id m_deliveringThread;
    std::condition_variable_any m_deliveryDone;
    bool m_running = false;
    bool m_keepRunning = true;
    std::unique_ptr<CTrace> m_trace;
};
