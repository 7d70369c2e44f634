#pragma once
// Base of the components that handle their events on a thread of their own:
// the thread activates the component, reports the result of Activate as a
// START_EVENT, then takes events from the component's queue and calls the
// matching handler under the component's lock (or, for a component whose
// state only its thread touches, with no lock), answers life requests itself,
// and disables the component when stopped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "KivBase/CSubscription.h"
#include "KivCore/IComponent.h"
#include "kivtools/CMessageQueue.h"
#include "platform/RecursiveLock.h"

class CDispatcher;
class CKIVEvent;
class CTrace;

class CThreadedComponent : public IComponent {
public:
    // Whether the thread holds the component's lock over each handler. `None` is for a component
    // whose state only its own thread touches (other threads post to its queue or read atomics):
    // a handler that waits on a device then keeps no other thread waiting.
    enum class EHandlerLock { Held, None };

    // `lock` names the component's lock and gives its rank (platform/LockRanks.h).
    explicit CThreadedComponent(std::uint32_t componentId,
                                const platform::LockId& lock = platform::locks::kThreadedComponent,
                                EHandlerLock handlerLock = EHandlerLock::Held);
    // Stop the component first: the destructor only joins a thread that is
    // still running, so that it never outlives the object.
    ~CThreadedComponent() override;
    CThreadedComponent(const CThreadedComponent&) = delete;
    CThreadedComponent& operator=(const CThreadedComponent&) = delete;

    // Creates the thread; 0, or 7 when it cannot be created.
    int Start() override;
    // Ends the component's subscriptions, clears keep running, wakes the thread and joins it; 0.
    int Stop() override;
    // Queues a copy; 0.
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    virtual int Activate();
    virtual int Disable();
    virtual int OnStatus(CKIVEvent& event);
    virtual int OnAutoEvent(CKIVEvent& event);
    virtual int OnReturnEvent(CKIVEvent& event);
    virtual int OnAlarm(CKIVEvent& event);
    virtual int OnTimer(CKIVEvent& event);

    // Hands the event to the dispatcher; 0, or 7 before the start.
    int SendEvent(const CKIVEvent& event);
    // Subscribes this component to the pair until Stop; the dispatcher's result, or 1 before the start.
    int Subscribe(std::uint16_t source, std::int32_t type);
    // Answers a life request through the dispatcher with this component as source; 0, or 7 before the start.
    int OnLifeMessage(const CKIVEvent& request);

    // The component's own lock (re-entrant), for public operations called from other threads;
    // lock() and unlock() make the component a lockable of std::lock_guard.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }
    void Lock() { lock(); }
    void Unlock() { unlock(); }

    std::uint32_t GetComponentId() const { return m_id; }
    bool IsAlive() const { return m_alive.load(); }

protected:
    // Traces at level 5 with value 0 when the component has a trace.
    void TraceStep(const char* text, int value = 0);

    const std::uint32_t m_id;
    // Created by the derived class; may stay null, and then nothing is traced.
    std::unique_ptr<CTrace> m_pTrace;
    std::atomic<CDispatcher*> m_pDispatcher{nullptr};

private:
    static void ThreadedComponentMain(CThreadedComponent* component);
    void Run();
    void Handle(CKIVEvent& event);

    std::thread m_thread;
    platform::RecursiveLock m_lock;
    const EHandlerLock m_handlerLock;
    CMessageQueue m_queue;
    std::atomic<bool> m_keepRunning{true};
    std::atomic<bool> m_alive{false};
    CSubscription m_subscriptions{*this};
};
