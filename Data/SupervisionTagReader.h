#pragma once
// The process-wide supervision-tag dictionary, read on first use from the
// settings file "SupervisionTag", section "EVENT_SYNTHESIS_RULE": one key per
// tag name (exact, case-sensitive), value "managedBySps,inBulkRead,anyType,
// alwaysLogged,generated,generatesEvent,generatedEventTag"; elements the list
// does not reach keep their defaults.
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

struct SSupervisionTag {
    std::string name;
    bool managedBySps = false;
    bool alwaysLogged = false;
    bool generated = false;
    bool generatesEvent = false;
    std::string generatedEventTag;
    int anyType = 0;
    bool inBulkRead = false;
};

class SupervisionTagReader {
public:
    static constexpr std::size_t kMaxText = 259;

    static SupervisionTagReader& GetInstance();

    void CopyTags(std::map<std::string, SSupervisionTag>& tags) const;
    bool IsManagedBySps(std::string_view name, unsigned char& flag) const;
    bool IsAlwaysLogged(std::string_view name, unsigned char& flag) const;
    bool IsGenerated(std::string_view name, unsigned char& flag) const;
    bool GeneratesEvent(std::string_view name, unsigned char& flag) const;
    // Copies the generated event tag, cut to 7 characters and zero-terminated.
    bool GetGeneratedEventTag(std::string_view name, char (&buffer)[8]) const;
    bool GetAnyType(std::string_view name, int& anyType) const;
    bool IsInBulkRead(std::string_view name) const;

    // Reads the settings file again: the program reads it once at start; tests
    // lay a new file and call this.
    void Reload();

private:
    SupervisionTagReader();
    template <class Read>
    bool Find(std::string_view name, Read read) const;

    mutable std::shared_mutex m_lock;
    std::map<std::string, SSupervisionTag> m_tags;
};
