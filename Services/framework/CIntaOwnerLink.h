#pragma once
// The link from a service's host objects to the service. The driver library
// keeps the host objects until the process ends, so they may be called after
// the service stopped, or after it is gone: calls pass while the service is
// bound, are traced and dropped after its stop, and are dropped once the
// service closed the link (which waits for the calls in flight).
#include <condition_variable>
#include <mutex>

class IIntaOwner;

class CIntaOwnerLink {
public:
    // One call of a host object into the service; Owner() is null when the
    // call is to be dropped.
    class Call {
    public:
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call();
        IIntaOwner* Owner() const { return m_owner; }

    private:
        friend class CIntaOwnerLink;
        Call(CIntaOwnerLink* link, IIntaOwner* owner) : m_link(link), m_owner(owner) {}
        CIntaOwnerLink* m_link;
        IIntaOwner* m_owner;
    };

    // `what` names the call in the trace of a dropped call.
    Call Enter(const char* what);

    void SetOwner(IIntaOwner* owner);
    // True from the attach to the stop of the service.
    void SetBound(bool bound);
    // The owner is going: later calls are dropped silently. Waits for the
    // calls in flight; never call it from inside a call.
    void Close();

    // The owner while it is set, whether bound or not (for traces).
    bool HasOwner() const;

private:
    void Leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    IIntaOwner* m_owner = nullptr;
    bool m_bound = false;
    int m_inFlight = 0;
};
