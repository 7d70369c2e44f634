#pragma once
// The chain of caption ids that leads to the maintenance screen on show,
// oldest first. A push of an id already held cuts the trail back to it.
#include <list>
#include <mutex>
#include <string>
#include "platform/RecursiveLock.h"

class CCaptionTrail {
public:
    // Appends `id`, or cuts the trail back to it; the trail after the push.
    std::list<int> Push(int id);
    std::list<int> Ids() const;
    // Each id written as a comma followed by the id: ",1,4,7"; the whole trail.
    static std::string Text(const std::list<int>& ids);

private:
    mutable platform::RankedMutex m_mutex{platform::locks::kCaptionTrail};
    std::list<int> m_ids;
};
