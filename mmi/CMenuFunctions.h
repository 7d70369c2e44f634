#pragma once
// The functions of the maintenance menu on show: menu position -> function id.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include "platform/RecursiveLock.h"

class CMenuFunctions {
public:
    void Clear();
    // Sets the entry (position, function id), replacing an earlier one.
    void Add(std::pair<std::int32_t, std::int32_t> entry);
    // The function id at `position`; -1 when there is none.
    std::int32_t Get(std::int32_t position) const;
    // The entries in ascending position.
    std::map<std::int32_t, std::int32_t> Entries() const;

private:
    mutable platform::RankedMutex m_mutex{platform::locks::kMenuFunctions};
    std::map<std::int32_t, std::int32_t> m_entries;
};
