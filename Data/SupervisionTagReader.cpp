#include "Data/SupervisionTagReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kivtools/CIniFile.h"

SupervisionTagReader& SupervisionTagReader::GetInstance() {
    static SupervisionTagReader instance;
    return instance;
}

SupervisionTagReader::SupervisionTagReader() { Reload(); }

void SupervisionTagReader::Reload() {
    std::map<std::string, SSupervisionTag> tags;
    std::vector<std::pair<std::string, std::string>> entries;
    CIniFile("SupervisionTag").GetSectionEntries("Tags", entries);
    for (const auto& [key, value] : entries) {
        std::vector<std::string> fields;
        SplitCommaList(value, fields);
        SSupervisionTag tag;
        auto flag = [&fields](std::size_t i) { return i < fields.size() && fields[i] == "1"; };
        tag.managedBySps = flag(0);
        tag.generated = flag(1);
        tag.generatesEvent = flag(2);
        tag.alwaysLogged = flag(3);
        if (fields.size() > 4) tag.generatedEventTag = fields[4].substr(0, 6);
        tags[key.substr(0, 6)] = tag;
    }
    std::lock_guard guard(m_lock);
    m_tags = std::move(tags);
}

void SupervisionTagReader::CopyTags(std::map<std::string, SSupervisionTag>& tags) const {
    std::lock_guard guard(m_lock);
    tags = m_tags;
}

bool SupervisionTagReader::Find(std::string_view name, SSupervisionTag& tag) const {
    std::lock_guard guard(m_lock);
    const auto found = m_tags.find(std::string(name));
    if (found == m_tags.end()) return false;
    tag = found->second;
    return true;
}

bool SupervisionTagReader::IsManagedBySps(std::string_view name, unsigned char& flag) const {
    SSupervisionTag tag;
    if (!Find(name, tag)) return false;
    flag = tag.managedBySps ? 1 : 0;
    return true;
}

bool SupervisionTagReader::IsGenerated(std::string_view name, unsigned char& flag) const {
    SSupervisionTag tag;
    if (!Find(name, tag)) return false;
    flag = tag.generated ? 1 : 0;
    return true;
}

bool SupervisionTagReader::GeneratesEvent(std::string_view name, unsigned char& flag) const {
    SSupervisionTag tag;
    if (!Find(name, tag)) return false;
    flag = tag.generatesEvent ? 1 : 0;
    return true;
}

bool SupervisionTagReader::IsAlwaysLogged(std::string_view name, unsigned char& flag) const {
    SSupervisionTag tag;
    if (!Find(name, tag)) return false;
    flag = tag.alwaysLogged ? 1 : 0;
    return true;
}

bool SupervisionTagReader::GetGeneratedEventTag(std::string_view name, char (&buffer)[7]) const {
    SSupervisionTag tag;
    if (!Find(name, tag)) return false;
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, tag.generatedEventTag.data(), std::min<std::size_t>(tag.generatedEventTag.size(), 6));
    return true;
}
