/*
 * Gives a component a queue that other threads fill and one thread that empties it. Start notes
 * the dispatcher and creates the thread, whose whole life is Run; Stop clears m_keepRunning and
 * queues a record so that Run notices. The base versions of the overridable handlers only trace
 * and return 0, so a derived class replaces just those it needs. Whatever the component sends or
 * subscribes to goes through m_pDispatcher, which is null until Start.
 */
#include "KivBase/CThreadedComponent.h"

#include <unistd.h>
#include <mutex>
#include <system_error>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"

namespace {
constexpr int kThreadNotStarted = 7;
constexpr int kNoDispatcher = 7;
constexpr int kNotSubscribed = 1;
}  // namespace

CThreadedComponent::CThreadedComponent(std::uint32_t componentId, const platform::LockId& lock,
                                       EHandlerLock handlerLock)
    : m_id(componentId), m_lock(lock), m_handlerLock(handlerLock) {}

CThreadedComponent::~CThreadedComponent() {
    // The derived part is already destroyed here, so a thread still running reaches only this
    // class's own handlers and Disable.
    if (m_thread.joinable()) Stop();
}

void CThreadedComponent::TraceStep(const char* text, int value) {
    if (m_pTrace) m_pTrace->Printf(text, value, __FILE__, __LINE__);
}

int CThreadedComponent::Start() {
    // Stored before the thread exists, because Run sends its START_EVENT through this pointer;
    // with null, SendEvent would drop the report.
    m_pDispatcher.store(&CDispatcher::GetInstance());
    int result = 0;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CThreadedComponent::ThreadedComponentMain, this);
        } catch (const std::system_error&) {
            result = kThreadNotStarted;
        }
    }
    TraceStep("CThreadedComponent::Start end");
    return result;
}

int CThreadedComponent::Stop() {
    // Ended first, so that the dispatcher adds nothing more through these subscriptions while the
    // thread is being stopped.
    m_subscriptions.Reset();
    m_keepRunning.store(false);
    TraceStep("CThreadedComponent::Stop begin");
    if (m_thread.joinable()) {
        // Queued whether or not the thread is alive yet: a thread that has not
        // read keep running sees it cleared, one that waits is woken by this.
        m_queue.Push(CKIVEvent(static_cast<std::uint32_t>(m_id), STOP_EVENT));
        m_thread.join();
    }
    TraceStep("CThreadedComponent::Stop end");
    return 0;
}

int CThreadedComponent::OnEvent(const CKIVEvent& event) {
    // For a subscribed event this runs on the dispatcher's thread, so it only queues: a slow
    // handler then delays this component, not the other subscribers.
    m_queue.Push(event);
    return 0;
}

int CThreadedComponent::ReloadConfig() {
    TraceStep("CThreadedComponent::ReloadConfig end");
    return 0;
}

int CThreadedComponent::Activate() {
    TraceStep("CThreadedComponent::Activate end");
    return 0;
}

int CThreadedComponent::Disable() {
    TraceStep("CThreadedComponent::Disable end");
    return 0;
}

int CThreadedComponent::OnStatus(CKIVEvent&) {
    TraceStep("CThreadedComponent::OnStatus end");
    return 0;
}

int CThreadedComponent::OnAutoEvent(CKIVEvent&) {
    TraceStep("CThreadedComponent::OnAutoEvent end");
    return 0;
}

int CThreadedComponent::OnReturnEvent(CKIVEvent&) {
    TraceStep("CThreadedComponent::OnReturnEvent end");
    return 0;
}

int CThreadedComponent::OnAlarm(CKIVEvent&) {
    TraceStep("CThreadedComponent::OnAlarm end");
    return 0;
}

int CThreadedComponent::OnTimer(CKIVEvent&) {
    TraceStep("CThreadedComponent::OnTimer end");
    return 0;
}

int CThreadedComponent::SendEvent(const CKIVEvent& event) {
    CDispatcher* dispatcher = m_pDispatcher.load();
    if (!dispatcher) {
        TraceStep("SendEvent FAILED : The m_pDispatcher does not exists!", kNoDispatcher);
        return kNoDispatcher;
    }
    dispatcher->OnEvent(event);
    return 0;
}

int CThreadedComponent::Subscribe(std::uint16_t source, std::int32_t type) {
    CDispatcher* dispatcher = m_pDispatcher.load();
    if (!dispatcher) return kNotSubscribed;
    return m_subscriptions.Subscribe(*dispatcher, source, type);
}

int CThreadedComponent::OnLifeMessage(const CKIVEvent& request) {
    int result = kNoDispatcher;
    if (CDispatcher* dispatcher = m_pDispatcher.load()) {
        // The answer keeps the type and data of the request; only the source changes, cut to its
        // low 16 bits, so an m_id of 0x10005 answers as 5.
        CKIVEvent answer(request);
        answer.SetSource(static_cast<EComponentId>(m_id & 0xFFFFu));
        dispatcher->OnEvent(answer);
        result = 0;
    }
    TraceStep("CThreadedComponent::OnLifeMessage end");
    return result;
}

void CThreadedComponent::ThreadedComponentMain(CThreadedComponent* component) { component->Run(); }

void CThreadedComponent::Run() {
    CKIVEvent report(m_id, START_EVENT);
    m_alive.store(true);
    // Read before Activate: if Stop has already cleared the flag, the loop is skipped, yet
    // Activate, the report and Disable still run.
    bool keepRunning = m_keepRunning.load();
    TraceStep("CThreadedComponent::ThreadedComponentMain begin", static_cast<int>(gettid()));

    // Activate, like Disable below, runs without m_lock in both handler modes.
    report.SetStatus(static_cast<std::int16_t>(Activate()));
    SendEvent(report);

    CKIVEvent event;
    while (keepRunning) {
        const bool popped = m_queue.Pop(event);
        // Built only after Pop returns, so other threads can take the component's lock while this
        // one waits for an event. It starts unlocked, is locked for Held alone, and is released at
        // the end of each turn.
        std::unique_lock guard(m_lock, std::defer_lock);
        if (m_handlerLock == EHandlerLock::Held) guard.lock();
        if (popped) Handle(event);
        // Once the flag is cleared the loop ends after the event in hand, even if others are still
        // queued behind it.
        keepRunning = m_keepRunning.load();
    }

    Disable();
    m_alive.store(false);
    TraceStep("CThreadedComponent::ThreadedComponentMain end");
}

void CThreadedComponent::Handle(CKIVEvent& event) {
    // The handlers' results are dropped here; only that of Activate is reported.
    switch (event.GetType()) {
        case STATUS_EVENT:
            OnStatus(event);
            break;
        case AUTO_EVENT:
            OnAutoEvent(event);
            break;
        case RETURN_EVENT:
            OnReturnEvent(event);
            break;
        case ALARM_EVENT:
            OnAlarm(event);
            break;
        case LIFE_EVENT:
            OnLifeMessage(event);
            break;
        case TIMER_EVENT:
            OnTimer(event);
            break;
        default:
            break;  // start, stop, quit and unknown kinds have no handler
    }
}
