/*
 * Remembers each dispatcher the subscriber went through, so that Reset can withdraw it from all of
 * them; a repeated Reset finds an empty list and does nothing.
 */
#include "KivBase/CSubscription.h"

#include <algorithm>

#include "KivBase/CDispatcher.h"

int CSubscription::Subscribe(CDispatcher& dispatcher, std::uint16_t source, std::int32_t type) {
    {
        std::lock_guard guard(m_lock);
        // Listed once per dispatcher, since one Unsubscribe there covers all its pairs.
        if (std::find(m_dispatchers.begin(), m_dispatchers.end(), &dispatcher) == m_dispatchers.end())
            m_dispatchers.push_back(&dispatcher);
    }
    return dispatcher.Subscribe(source, type, &m_subscriber);
}

void CSubscription::Reset() {
    std::vector<CDispatcher*> dispatchers;
    {
        std::lock_guard guard(m_lock);
        dispatchers.swap(m_dispatchers);
    }
    // Outside the lock: the wait for a delivery under way may be long.
    for (CDispatcher* dispatcher : dispatchers) dispatcher->Unsubscribe(&m_subscriber);
}
