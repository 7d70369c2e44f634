#pragma once
// A subscriber's subscriptions, ended together: Reset (and the destructor)
// unsubscribes the subscriber from every pair of every dispatcher it went
// through, waiting for a delivery to it under way. A subscriber ends its
// subscriptions before its own destruction starts: in Stop, in its most
// derived destructor's body, or by holding this handle as the last member of
// its most derived class.
#include <cstdint>
#include <mutex>
#include <vector>
#include "platform/RecursiveLock.h"

class CDispatcher;
class IComponent;

class CSubscription {
public:
    explicit CSubscription(IComponent& subscriber) : m_subscriber(subscriber) {}
    ~CSubscription() { Reset(); }
    CSubscription(const CSubscription&) = delete;
    CSubscription& operator=(const CSubscription&) = delete;

    // The dispatcher's result (0, or 2 when already subscribed to the pair).
    int Subscribe(CDispatcher& dispatcher, std::uint16_t source, std::int32_t type);
    void Reset();

private:
    IComponent& m_subscriber;
    platform::RankedMutex m_lock{platform::locks::kSubscription};
    std::vector<CDispatcher*> m_dispatchers;  // guarded by m_lock
};
