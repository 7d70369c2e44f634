#pragma once
// The names of the "network", "ulmogui" and "resours" parameter files that the
// version manager stores when it applies a new catalogue, with their pending
// flag; the user-interface component sends them once. Written and read from
// different threads: every access holds the record's lock.
#include <cstdint>
#include <mutex>
#include <string>
#include "platform/RecursiveLock.h"

struct SParameterFileNames {
    std::u16string network;
    std::u16string ulmogui;
    std::u16string resours;
};

class CKIVMMIVersion {
public:
    static constexpr std::size_t kMaxName = 259;

    // Stores the names (each cut to 259 characters) and sets the pending flag.
    void Store(const SParameterFileNames& names);
    // The pending names and a mark of this store; false when nothing is pending.
    bool Pending(SParameterFileNames& names, std::uint64_t& mark) const;
    // Clears the pending flag unless names were stored again since `mark`.
    void Sent(std::uint64_t mark);
    // Empties the record and clears the flag (the version manager's start).
    void Clear();

private:
    mutable platform::RankedMutex m_mutex{platform::locks::kMmiVersion};
    SParameterFileNames m_names;
    bool m_pending = false;
    std::uint64_t m_stores = 0;
};

extern CKIVMMIVersion g_KIVMMIVersion;
