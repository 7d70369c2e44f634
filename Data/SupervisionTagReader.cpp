/*
 * Answers questions about supervision tags from a map held in memory. A question goes through
 * Load, which reads the file the first time, and then looks at the map under a shared lock.
 * ReadFile parses into a map of its own and takes the exclusive lock just to put it in place, so
 * concurrent questions see either the old dictionary or the new one, not a mixture.
 */
#include "Data/SupervisionTagReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "kivtools/CIniFile.h"

namespace {

constexpr std::string_view kSettings = "SupervisionTag";
constexpr std::string_view kRuleSection = "EVENT_SYNTHESIS_RULE";

// The element's leading decimal digits after blanks and an optional sign; 0 without digits.
int LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Stops at 2147483648, so a long digit string cannot overflow. That limit still allows the
        // smallest negative number; the clamp below lowers the positive case, so "9999999999"
        // gives 2147483647.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 0x80000000LL);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Goes by position: "1,1,3,0,1,1,ABCDEF" gives a managed tag in the bulk read, with type 3, not
// always logged, generated, and generating event ABCDEF.
SSupervisionTag ParseTag(const std::string& key, const std::string& value) {
    std::vector<std::string> fields;
    SplitCommaList(value, fields);
    for (auto& field : fields) field.resize(std::min(field.size(), SupervisionTagReader::kMaxText));
    SSupervisionTag tag;
    tag.name = key.substr(0, SupervisionTagReader::kMaxText);
    // The fallback covers elements beyond the end of the list; one that is present without digits
    // gives 0.
    const auto number = [&fields](std::size_t i, int fallback) {
        return i < fields.size() ? LeadingInteger(fields[i]) : fallback;
    };
    tag.managedBySps = number(0, 0) != 0;
    tag.inBulkRead = number(1, 0) != 0;
    tag.anyType = number(2, 0);
    tag.alwaysLogged = number(3, 0) != 0;
    tag.generated = number(4, 0) != 0;
    tag.generatesEvent = number(5, 0) != 0;
    // A seventh element is ignored when the sixth is zero, which leaves the event tag empty.
    if (tag.generatesEvent && fields.size() > 6) tag.generatedEventTag = fields[6];
    return tag;
}

}  // namespace

// The empty call uses up the first-read flag, so a later Load does not read the file again. If
// another thread is in its first read, this waits for it to finish.
void SupervisionTagReader::Reload() {
    std::call_once(m_firstRead, [] {});
    ReadFile();
}

void SupervisionTagReader::ReadFile() const {
    std::vector<std::pair<std::string, std::string>> entries;
    CIniFile(kSettings).GetSectionEntries(kRuleSection, entries);
    std::map<std::string, SSupervisionTag> tags;
    for (const auto& [key, value] : entries) {
        // A key without a value adds no tag, so its name counts as unknown.
        if (key.empty() || value.empty()) continue;
        SSupervisionTag tag = ParseTag(key, value);
        const std::string name = tag.name;
        tags[name] = std::move(tag);  // a repeated name: the later entry wins
    }
    std::unique_lock guard(m_lock);
    m_tags = std::move(tags);
}

// Threads arriving during the first read wait for it. If that read throws, the flag stays unset
// and the next call tries again.
void SupervisionTagReader::Load() const {
    std::call_once(m_firstRead, [this] { ReadFile(); });
}

void SupervisionTagReader::CopyTags(std::map<std::string, SSupervisionTag>& tags) const {
    Load();
    std::shared_lock guard(m_lock);
    tags = m_tags;
}

// The callback runs under the shared lock, so it should copy what it needs and must not call
// Reload, which would wait for that same lock. For an unknown name it is not called: the result is
// false and the caller's output keeps its old value.
template <class Read>
bool SupervisionTagReader::Find(std::string_view name, Read read) const {
    Load();
    std::shared_lock guard(m_lock);
    const auto found = m_tags.find(std::string(name));
    if (found == m_tags.end()) return false;
    read(found->second);
    return true;
}

bool SupervisionTagReader::IsManagedBySps(std::string_view name, unsigned char& flag) const {
    return Find(name, [&flag](const SSupervisionTag& tag) { flag = tag.managedBySps ? 1 : 0; });
}

bool SupervisionTagReader::IsAlwaysLogged(std::string_view name, unsigned char& flag) const {
    return Find(name, [&flag](const SSupervisionTag& tag) { flag = tag.alwaysLogged ? 1 : 0; });
}

bool SupervisionTagReader::IsGenerated(std::string_view name, unsigned char& flag) const {
    return Find(name, [&flag](const SSupervisionTag& tag) { flag = tag.generated ? 1 : 0; });
}

bool SupervisionTagReader::GeneratesEvent(std::string_view name, unsigned char& flag) const {
    return Find(name, [&flag](const SSupervisionTag& tag) { flag = tag.generatesEvent ? 1 : 0; });
}

// A known tag without a generated event returns true and an all-zero buffer.
bool SupervisionTagReader::GetGeneratedEventTag(std::string_view name, char (&buffer)[8]) const {
    return Find(name, [&buffer](const SSupervisionTag& tag) {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, tag.generatedEventTag.data(), std::min<std::size_t>(tag.generatedEventTag.size(), 7));
    });
}

bool SupervisionTagReader::GetAnyType(std::string_view name, int& anyType) const {
    return Find(name, [&anyType](const SSupervisionTag& tag) { anyType = tag.anyType; });
}

// Returns copies, which stay valid after a Reload; the map's ordering supplies the sorting by
// name.
std::vector<SBulkReadTag> SupervisionTagReader::BulkReadTags() const {
    Load();
    std::shared_lock guard(m_lock);
    std::vector<SBulkReadTag> tags;
    tags.reserve(m_tags.size());
    for (const auto& [name, tag] : m_tags)
        if (!name.empty() && tag.managedBySps && tag.inBulkRead) tags.push_back({name, tag.anyType});
    return tags;
}

// An unknown name gives false too, so the answer does not tell it from a tag outside the bulk
// read.
bool SupervisionTagReader::IsInBulkRead(std::string_view name) const {
    bool inBulk = false;
    Find(name, [&inBulk](const SSupervisionTag& tag) { inBulk = tag.inBulkRead; });
    return inBulk;
}
