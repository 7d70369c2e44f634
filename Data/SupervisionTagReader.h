#pragma once
// The supervision-tag dictionary, read on first use from the
// settings file "SupervisionTag", section "EVENT_SYNTHESIS_RULE": one key per
// tag name (exact, case-sensitive), value "managedBySps,inBulkRead,anyType,
// alwaysLogged,generated,generatesEvent,generatedEventTag"; elements the list
// does not reach keep their defaults.
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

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

// A tag of the central system's bulk read and how its value travels.
struct SBulkReadTag {
    std::string name;
    int anyType = 0;
};

class SupervisionTagReader {
public:
    static constexpr std::size_t kMaxText = 259;

    // Each component that reads the dictionary owns one (or is given one to share); the
    // settings file is read at the first question.
    SupervisionTagReader() = default;
    SupervisionTagReader(const SupervisionTagReader&) = delete;
    SupervisionTagReader& operator=(const SupervisionTagReader&) = delete;

    // Reads the settings file unless it was read already (each question does it too).
    void Load() const;
    void CopyTags(std::map<std::string, SSupervisionTag>& tags) const;
    bool IsManagedBySps(std::string_view name, unsigned char& flag) const;
    bool IsAlwaysLogged(std::string_view name, unsigned char& flag) const;
    bool IsGenerated(std::string_view name, unsigned char& flag) const;
    bool GeneratesEvent(std::string_view name, unsigned char& flag) const;
    // Copies the generated event tag, cut to 7 characters and zero-terminated.
    bool GetGeneratedEventTag(std::string_view name, char (&buffer)[8]) const;
    bool GetAnyType(std::string_view name, int& anyType) const;
    bool IsInBulkRead(std::string_view name) const;
    // The tags managed by the central system and in its bulk read, by name.
    std::vector<SBulkReadTag> BulkReadTags() const;

    // Reads the settings file again: the program reads it once at start; tests
    // lay a new file and call this.
    void Reload();

private:
    void ReadFile() const;
    template <class Read>
    bool Find(std::string_view name, Read read) const;

    mutable std::once_flag m_firstRead;
    mutable std::shared_mutex m_lock;
    mutable std::map<std::string, SSupervisionTag> m_tags;
};
