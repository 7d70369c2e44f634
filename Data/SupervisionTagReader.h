#pragma once
// The process-wide supervision-tag dictionary, read on first use from the
// settings file "SupervisionTag": section "Tags", one key per tag name, value
// "managedBySps,generated,generatesEvent,alwaysLogged,generatedEventTag"
// (flags 0 or 1, the tag name empty when the tag generates nothing).
#include <map>
#include <mutex>
#include <string>
#include <string_view>

struct SSupervisionTag {
    bool managedBySps = false;
    bool generated = false;
    bool generatesEvent = false;
    bool alwaysLogged = false;
    std::string generatedEventTag;
};

class SupervisionTagReader {
public:
    static SupervisionTagReader& GetInstance();

    void CopyTags(std::map<std::string, SSupervisionTag>& tags) const;
    bool IsManagedBySps(std::string_view name, unsigned char& flag) const;
    bool IsGenerated(std::string_view name, unsigned char& flag) const;
    bool GeneratesEvent(std::string_view name, unsigned char& flag) const;
    bool IsAlwaysLogged(std::string_view name, unsigned char& flag) const;
    // Copies the generated tag's name (at most 6 characters and a terminator).
    bool GetGeneratedEventTag(std::string_view name, char (&buffer)[7]) const;

    // Reads the settings file again (after it changed).
    void Reload();

private:
    SupervisionTagReader();
    bool Find(std::string_view name, SSupervisionTag& tag) const;

    mutable std::recursive_mutex m_lock;
    std::map<std::string, SSupervisionTag> m_tags;
};
