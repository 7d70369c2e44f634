// Records for the central proxy.
#include "Appli/CentralRecords.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Size of the text part of an entry, closing zero included, so at most 15 characters are stored.
constexpr std::size_t kSoftwareTextSize = 16;

}  // namespace

std::vector<SVersionEntry> BuildVersionEntries(std::span<const SVersionRecord> records) {
    std::vector<SVersionEntry> entries;
    for (const SVersionRecord& record : records) {
        if (record.name[0] == 0) continue;
        SVersionEntry entry{};
        std::copy_n(record.name, std::size(entry.name), entry.name);
        const std::string number = std::to_string(record.version);
        // The digits come without a terminator; the zero-initialised entry supplies what follows
        // them. Version 12 becomes "12".
        std::copy(number.begin(), number.end(), entry.version);
        entry.kind = record.future != 0 ? u'F' : u'A';
        // Keeps the low eight bits only: a type of 0x102 gives position 2.
        entry.position = static_cast<std::uint8_t>(record.type & 0xFF);
        entries.push_back(entry);
    }
    return entries;
}

SSoftwareVersionEntry MakeSoftwareVersionEntry(std::uint16_t id, std::string_view text) {
    SSoftwareVersionEntry entry{};
    const std::uint16_t one = 1;
    // The identifier sits in bytes 0 and 1, the field 1 in bytes 2 and 3, the text from byte 4.
    // SoftwareVersionId and SoftwareVersionText read back the same offsets.
    std::memcpy(entry.bytes, &id, sizeof id);
    std::memcpy(entry.bytes + 2, &one, sizeof one);
    // A text of 20 characters is cut to 15; the sixteenth byte stays zero from the initialisation
    // above.
    const std::size_t length = std::min(text.size(), kSoftwareTextSize - 1);
    std::memcpy(entry.bytes + 4, text.data(), length);
    return entry;
}

std::uint16_t SoftwareVersionId(const SSoftwareVersionEntry& entry) {
    std::uint16_t id = 0;
    std::memcpy(&id, entry.bytes, sizeof id);
    return id;
}

std::string_view SoftwareVersionText(const SSoftwareVersionEntry& entry) {
    const char* text = reinterpret_cast<const char*>(entry.bytes + 4);
    // The view points into the entry and must not outlive it. The bound ends the scan after 16
    // bytes even when no zero is found.
    return {text, strnlen(text, kSoftwareTextSize)};
}

RStatusEvent MakeStatusRecord(std::int32_t kind, std::int32_t value) {
    RStatusEvent record;
    record.tagIndex = kind;
    record.value = value;
    return record;
}
