/*
 * Keeps the last values of the supervision tags in a fixed binary image that a context file saves.
 * Load fills the image, rebuilds the slot table from the tag dictionary and then the sorted name
 * index, on which lookups depend. SetTag saves to the file when a stored byte changes, while the
 * reads work on the image alone. Names match by their beginning, in any case.
 */
#include "MsgCom/CMsgComStore.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "Data/SupervisionTagReader.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"

namespace {

constexpr const char* kContextName = "MsgCom";
// Dictionary tags named here get no slot. The second list is refused by the lookup even where a
// slot exists, and the third is accepted by SetTag without being stored.
constexpr const char* kOutOfTable[] = {"VERSUS", "STOCKS", "FSTOCK", "STKOUT"};
constexpr const char* kNeverFound[] = {"VERSUS", "STOCKS", "FSTOCK", "STKOUT", "STKINI",
                                       "STKINF", "STKDMP", "TOKERR", "ALABNA"};
constexpr const char* kAcceptedUnstored[] = {"STOCKS", "FSTOCK", "STKOUT", "STKINI",
                                             "STKINF", "STKDMP", "TOKERR", "ALABNA"};

template <std::size_t N>
bool MatchesAny(const char* name, const char* const (&listed)[N]) {
    return std::any_of(std::begin(listed), std::end(listed),
                       [name](const char* l) { return MsgComNameMatches(name, l); });
}

// A stored name may fill all eight bytes without a terminator, so the length is bounded.
std::string SlotName(const char (&slot)[SMsgComContext::kNameSize]) {
    return std::string(slot, strnlen(slot, SMsgComContext::kNameSize));
}

std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The given name may be shorter, never longer: "vers" matches both VERSUS and VERSTA, "VERSUS2"
// matches neither.
bool MsgComNameMatches(const char* given, const char* listed) {
    if (!given || !listed || *given == '\0') return false;  // an empty name names nothing
    for (; *given; ++given, ++listed) {
        if (*listed == '\0') return false;
        if (std::toupper(static_cast<unsigned char>(*given)) != std::toupper(static_cast<unsigned char>(*listed)))
            return false;
    }
    return true;
}

CMsgComStore::CMsgComStore(CTrace& trace, const SupervisionTagReader& dictionary)
    : m_trace(trace), m_dictionary(dictionary) {}

CMsgComStore::~CMsgComStore() = default;

void CMsgComStore::Load() {
    m_image = {};
    m_file = std::make_unique<CContextFile>(kContextName, "2.00", &m_image, static_cast<std::uint32_t>(sizeof m_image));
    if (m_file->Open(false) != 0) {
        m_image = {};  // nothing of a refused copy is kept
        std::vector<std::uint8_t> old(SMsgComContext::kOldSize, 0);
        bool migrated = false;
        {
            // The old context shares the name, so this object is confined to its block and gone
            // before the new file is created.
            CContextFile previous(kContextName, "1.00", old.data(), static_cast<std::uint32_t>(old.size()));
            migrated = previous.Open(false) == 0;
        }
        if (migrated) {
            // The copy relies on the names, the values, the VERSUS block and the port having the
            // same offsets in both layouts; the bytes from 50188 on stay zero.
            std::memcpy(&m_image, old.data(), old.size());
            m_trace.Info("LoadContext( void ) data copied from old to new context", 0, __FILE__, __LINE__);
        } else {
            m_trace.Error(
                "Could not load initial context file in LoadContext( void ) and could not retrieve data "
                "from old context",
                0, __FILE__, __LINE__);
        }
        if (m_file->Open(true) != 0) {
            m_trace.Error("Could not create a new context file in LoadContext( void ) ", 0, __FILE__, __LINE__);
        }
        Save();
    }
    RebuildTable();
    m_trace.Debug("End of LoadContext( void )", 0, __FILE__, __LINE__);
}

int CMsgComStore::Save() { return m_file ? m_file->Save() : 1; }

// Values follow their names, not their slots. With A and C stored in slots 0 and 1 and B new in
// the dictionary, the slots become A, B, C and C's two bytes move to slot 2. A tag gone from the
// dictionary loses its value.
void CMsgComStore::RebuildTable() {
    std::map<std::string, SSupervisionTag> dictionary;
    m_dictionary.CopyTags(dictionary);
    std::map<std::string, std::array<std::uint8_t, 2>> kept;
    for (int slot = 0; slot < SMsgComContext::kSlots; ++slot) {
        const std::string name = SlotName(m_image.names[slot]);
        if (!name.empty() && dictionary.count(name) != 0) kept.emplace(name, std::to_array(m_image.values[slot]));
    }
    std::memset(m_image.names, 0, sizeof m_image.names);
    std::memset(m_image.values, 0, sizeof m_image.values);
    int slot = 0;
    for (const auto& [name, tag] : dictionary) {
        if (slot >= SMsgComContext::kSlots) break;
        if (name.empty() || MatchesAny(name.c_str(), kOutOfTable)) continue;
        // At most seven characters are copied into the zeroed slot, so a terminator stays.
        std::memcpy(m_image.names[slot], name.data(),
                    std::min<std::size_t>(name.size(), SMsgComContext::kNameSize - 1));
        if (const auto found = kept.find(name); found != kept.end()) {
            std::memcpy(m_image.values[slot], found->second.data(), 2);
        }
        ++slot;
    }
    RebuildIndex();
}

// Filled slots are contiguous from 0, so the first empty name ends the table. This must run again
// whenever slots move.
void CMsgComStore::RebuildIndex() {
    m_index.clear();
    int slot = 0;
    for (; slot < SMsgComContext::kSlots && m_image.names[slot][0] != '\0'; ++slot)
        m_index.push_back({UpperCase(SlotName(m_image.names[slot])), slot});
    m_filledSlots = slot;
    std::sort(m_index.begin(), m_index.end(), [](const IndexedName& a, const IndexedName& b) {
        return a.key != b.key ? a.key < b.key : a.slot < b.slot;
    });
}

bool CMsgComStore::FindBasicTagIndex(const char* name, int& index) const {
    if (!name || *name == '\0' || MatchesAny(name, kNeverFound)) return false;
    // The names that begin with the given one sort together from it on; the first slot among them wins.
    const std::string key = UpperCase(name);
    // The index is ordered by upper-case name, the slots by the dictionary's own order, so the
    // first hit need not be the lowest slot. With "ABZ" in slot 0 and "aba" in slot 1, "AB" meets
    // slot 1 first and still returns 0.
    int found = -1;
    for (auto it = std::lower_bound(m_index.begin(), m_index.end(), key,
                                    [](const IndexedName&entry, const std::string&k) { return entry.key < k; });
         it != m_index.end() && it->key.compare(0, key.size(), key) == 0; ++it) {
        if (found < 0 || it->slot < found) found = it->slot;
    }
    if (found >= 0) {
        index = found;
        return true;
    }
    m_trace.Debug("FindBasicTagIndex - Tag not found!", m_filledSlots, __FILE__, __LINE__);
    return false;
}

// The branch order matters: a full VERSUS block, then names accepted without storage, then
// two-byte table tags. The file is written only when the bytes differ, so repeated equal values
// cost no save. The result of Save does not affect the return value.
bool CMsgComStore::SetTag(const char* name, const std::uint8_t* value, std::uint32_t size) {
    bool accepted = false;
    bool needSave = false;
    int slot = -1;
    const bool named = name && *name != '\0';
    if (named && value && size != 0) {
        if (MsgComNameMatches(name, "VERSUS") && size == SMsgComContext::kVersusSize) {
            needSave = std::memcmp(m_image.versus, value, size) != 0;
            std::memcpy(m_image.versus, value, size);
            accepted = true;
        } else if (MsgComNameMatches(name, "VERSTA") || MatchesAny(name, kAcceptedUnstored)) {
            accepted = true;
        } else if (size == 2 && FindBasicTagIndex(name, slot)) {
            needSave = std::memcmp(m_image.values[slot], value, 2) != 0;
            std::memcpy(m_image.values[slot], value, 2);
            accepted = true;
        }
    } else if (named && value && size == 0) {
        // An empty value is accepted only for STKDSP, and nothing is stored.
        accepted = MsgComNameMatches(name, "STKDSP");
    }
    if (!accepted) {
        m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                      "SetTag - Failed to set received value, tag unknown or size mismatch => tag=%s size=%d",
                      named ? name : "", static_cast<int>(size));
        return false;
    }
    if (needSave && m_file) {
        m_trace.Trace(CTrace::kPrintf, 0, __FILE__, __LINE__,
                      "SetTag - before writing in mem => l_res=%d l_needtoSave=%d", 1, 1);
        Save();
    } else {
        m_trace.Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "SetTag - NO WRITE IN MEM => l_res=%d l_needtoSave=%d", 1,
                      needSave ? 1 : 0);
    }
    // High byte first: 0x01 0x2C shows as 300; a value without a slot shows as 0.
    const int shown = slot >= 0 ? (m_image.values[slot][0] << 8 | m_image.values[slot][1]) : 0;
    m_trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "SetTag => tag='%s, val=%i', size=%i (bytes)", name, shown,
                  static_cast<int>(size));
    return true;
}

bool CMsgComStore::ReadVersus(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& size) const {
    if (!buffer || capacity < SMsgComContext::kVersusSize) return false;
    std::memcpy(buffer, m_image.versus, SMsgComContext::kVersusSize);
    size = SMsgComContext::kVersusSize;
    return true;
}

// On failure neither the buffer nor the size is touched.
bool CMsgComStore::ReadSlot(const char* name, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& size) const {
    int slot = -1;
    if (!buffer || capacity < 2 || !FindBasicTagIndex(name, slot)) return false;
    std::memcpy(buffer, m_image.values[slot], 2);
    size = 2;
    return true;
}

void CMsgComStore::SetUdpPort(std::uint16_t port) {
    m_image.udpPort = port;
    Save();
}

std::u16string CMsgComStore::ScIpAddress() const {
    const char16_t* text = m_image.scIpAddress;
    std::size_t length = 0;
    while (length < SMsgComContext::kAddressChars && text[length] != u'\0') ++length;
    return std::u16string(text, length);
}

// Clearing first removes the tail of a longer old address; at most 259 characters are kept, so the
// last one stays a terminator. Null leaves the stored address alone.
void CMsgComStore::SetScIpAddress(const char16_t* address) {
    if (!address) return;
    std::memset(m_image.scIpAddress, 0, sizeof m_image.scIpAddress);
    for (std::size_t i = 0; i < SMsgComContext::kAddressChars - 1 && address[i] != u'\0'; ++i) {
        m_image.scIpAddress[i] = address[i];
    }
    Save();
}
