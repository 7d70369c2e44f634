/*
 * Keeps an event's fields and its tagged values, the values in one fixed byte array. An entry is a
 * 16-bit tag and a 16-bit length, both low byte first, then the value, padded with zeros to a
 * multiple of 4. The Add methods go through Reserve, which checks the room, refuses a tag already
 * present and writes the entry's header; the Get methods find their value with FindTag, which
 * walks the entries from the start. m_used marks where the entries end, and nothing past it is
 * read as data.
 */
#include "KivCore/CKIVEvent.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

constexpr std::size_t kHeaderSize = 4;

// Adds 3 and clears the two low bits: 5 becomes 8, while 8 stays 8.
constexpr std::size_t RoundUp4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

template <typename T>
void StoreLE(std::uint8_t* out, T value) {
    using U = std::make_unsigned_t<T>;
    // Shifting an unsigned copy keeps the sign out of it: a 16-bit -2 becomes 0xFFFE and is stored
    // as FE FF on any host.
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<std::uint8_t>(bits & 0xFFu);
        bits = static_cast<U>(bits >> 8);
    }
}

template <typename T>
T LoadLE(const std::uint8_t* in) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    // Goes from the last byte down, testing i before it is decremented so that the unsigned index
    // stops after 0: bytes 34 12 give 0x12, then 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<U>((bits << 8) | in[i]);
    return static_cast<T>(bits);
}

}  // namespace

CKIVEvent::CKIVEvent() { m_data.fill(0); }

CKIVEvent::CKIVEvent(std::uint32_t source, EEventType type) : m_source(source), m_type(type) { m_data.fill(0); }

CKIVEvent::CKIVEvent(const CKIVEvent& other)
    : m_source(other.m_source),
      m_type(other.m_type),
      m_userType(other.m_userType),
      m_status(other.m_status),
      m_used(other.m_used) {
    // The bytes past m_used are not copied, since FindTag does not look there and an Add writes
    // header, value and padding of its own entry.
    std::memcpy(m_data.data(), other.m_data.data(), m_used);
}

CKIVEvent& CKIVEvent::operator=(const CKIVEvent& other) {
    // memcpy must not be given overlapping ranges, so assignment to itself leaves early.
    if (this == &other) return *this;
    m_source = other.m_source;
    m_type = other.m_type;
    m_userType = other.m_userType;
    m_status = other.m_status;
    m_used = other.m_used;
    std::memcpy(m_data.data(), other.m_data.data(), m_used);
    return *this;
}

bool CKIVEvent::Assign(const Header& header, std::span<const std::uint8_t> used) {
    // Tested before any field is set, so a refused call leaves the event as it was. The entries
    // themselves are not examined here; FindTag checks their bounds as it walks.
    if (used.size() > kDataSize - 4) return false;  // as AddData allows at most
    m_source = header.source;
    m_type = header.type;
    m_userType = header.userType;
    m_status = header.status;
    m_used = static_cast<std::uint16_t>(used.size());
    if (!used.empty()) std::memcpy(m_data.data(), used.data(), used.size());
    return true;
}

void CKIVEvent::Clear() {
    // Must come before m_used is reset, since m_used tells how many bytes to wipe.
    std::memset(m_data.data(), 0, m_used);
    m_source = 0;
    m_type = STATUS_EVENT;
    m_userType = 0;
    m_status = 0;
    m_used = 0;
}

int CKIVEvent::FindTag(std::uint16_t tag, std::uint16_t& valueOffset, std::uint16_t& valueLength) const {
    std::size_t pos = 0;
    // Goes on only while a whole header fits before m_used, so a shorter tail is ignored.
    while (pos + kHeaderSize <= m_used) {
        const auto entryTag = LoadLE<std::uint16_t>(&m_data[pos]);
        const auto length = LoadLE<std::uint16_t>(&m_data[pos + 2]);
        // An entry running past the used length ends the scan.
        if (pos + kHeaderSize + length > m_used) break;
        if (entryTag == tag) {
            valueOffset = static_cast<std::uint16_t>(pos + kHeaderSize);
            valueLength = length;
            return kOk;
        }
        // An entry at 0 with length 5 has its value at 4 and ends at 9, so the next one starts at
        // 12. Each step moves at least 4 bytes, so the scan ends even with lengths of 0.
        pos = RoundUp4(pos + kHeaderSize + length);
    }
    return kTagAbsent;
}

// On kOk the entry already counts in m_used, so the caller must then write all its bytes at value;
// on any other result the event is unchanged.
int CKIVEvent::Reserve(std::uint16_t tag, std::size_t length, std::uint8_t*& value) {
    // Checked in full width so that no length is cut to 16 bits.
    if (length >= kDataSize || RoundUp4(m_used + kHeaderSize + length) >= kDataSize) return kNoRoomOrWrongSize;
    std::uint16_t offset = 0;
    std::uint16_t existing = 0;
    if (FindTag(tag, offset, existing) == kOk) return kBadArgOrPresent;

    std::uint8_t* entry = &m_data[m_used];
    StoreLE(entry, tag);
    StoreLE(entry + 2, static_cast<std::uint16_t>(length));
    const std::size_t end = m_used + kHeaderSize + length;
    const std::size_t paddedEnd = RoundUp4(end);
    // The padding may hold old bytes, so it is cleared: with m_used 12 and length 5, end is 21,
    // paddedEnd 24, and three bytes are zeroed.
    std::memset(&m_data[end], 0, paddedEnd - end);
    m_used = static_cast<std::uint16_t>(paddedEnd);
    value = entry + kHeaderSize;
    return kOk;
}

int CKIVEvent::AddData(std::uint16_t tag, const void* value, std::size_t length) {
    // A null value with length 0 is accepted and makes an empty entry.
    if (value == nullptr && length != 0) return kBadArgOrPresent;
    std::uint8_t* out = nullptr;
    const int rc = Reserve(tag, length, out);
    if (rc == kOk && length != 0) std::memcpy(out, value, length);
    return rc;
}

int CKIVEvent::AddUnits(std::uint16_t tag, const char16_t* units, std::size_t count) {
    // Refused before the count is doubled, since a huge count could wrap to a small byte length
    // and pass Reserve.
    if (count >= kDataSize / 2) return kNoRoomOrWrongSize;
    std::uint8_t* out = nullptr;
    const int rc = Reserve(tag, count * 2, out);
    if (rc == kOk)
        for (std::size_t i = 0; i < count; ++i) StoreLE(out + i * 2, units[i]);
    return rc;
}

template <typename T>
int CKIVEvent::AddFixed(std::uint16_t tag, T value) {
    std::uint8_t* out = nullptr;
    const int rc = Reserve(tag, sizeof(T), out);
    if (rc == kOk) StoreLE(out, value);
    return rc;
}

int CKIVEvent::AddByte(std::uint16_t tag, std::uint8_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddShort(std::uint16_t tag, std::int16_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddUShort(std::uint16_t tag, std::uint16_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddInt(std::uint16_t tag, std::int32_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddLong(std::uint16_t tag, std::int32_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddULong(std::uint16_t tag, std::uint32_t value) { return AddFixed(tag, value); }
int CKIVEvent::AddInt64(std::uint16_t tag, std::int64_t value) { return AddFixed(tag, value); }

int CKIVEvent::AddString(std::uint16_t tag, const char* value) {
    // A null string still leaves an entry of length 0, so GetStdString later returns kOk with an
    // empty string, not kTagAbsent.
    if (value == nullptr) return AddData(tag, nullptr, 0);
    // The terminating zero is not stored; the entry's length alone marks the end.
    return AddData(tag, value, std::strlen(value));
}

int CKIVEvent::AddWString(std::uint16_t tag, const char16_t* value) {
    if (value == nullptr) return AddData(tag, nullptr, 0);
    return AddUnits(tag, value, std::char_traits<char16_t>::length(value));
}

int CKIVEvent::AddStdString(std::uint16_t tag, const std::string& value) {
    return AddData(tag, value.data(), value.size());
}

int CKIVEvent::AddStdWString(std::uint16_t tag, const std::u16string& value) {
    return AddUnits(tag, value.data(), value.size());
}

template <typename T>
int CKIVEvent::GetFixed(std::uint16_t tag, T& value) const {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (FindTag(tag, offset, length) != kOk) return kTagAbsent;
    // The width must match exactly: a value from AddShort cannot be read with GetInt, while one
    // from AddInt can be read with GetLong, as both use 4 bytes. On failure value is left
    // untouched.
    if (length != sizeof(T)) return kNoRoomOrWrongSize;
    value = LoadLE<T>(&m_data[offset]);
    return kOk;
}

int CKIVEvent::GetByte(std::uint16_t tag, std::uint8_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetShort(std::uint16_t tag, std::int16_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetUShort(std::uint16_t tag, std::uint16_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetInt(std::uint16_t tag, std::int32_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetLong(std::uint16_t tag, std::int32_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetULong(std::uint16_t tag, std::uint32_t& value) const { return GetFixed(tag, value); }
int CKIVEvent::GetInt64(std::uint16_t tag, std::int64_t& value) const { return GetFixed(tag, value); }

int CKIVEvent::GetData(std::uint16_t tag, void* buffer, std::size_t capacityBytes) const {
    if (buffer == nullptr || capacityBytes == 0) return kBadArgOrPresent;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (FindTag(tag, offset, length) != kOk) return kTagAbsent;
    if (length > capacityBytes) return kNoRoomOrWrongSize;
    // The whole buffer is cleared, so nothing old remains behind a shorter value.
    std::memset(buffer, 0, capacityBytes);
    if (length != 0) std::memcpy(buffer, &m_data[offset], length);
    return kOk;
}

int CKIVEvent::GetString(std::uint16_t tag, char* buffer, std::size_t capacityBytes) const {
    // The zeros GetData leaves behind the value serve as the terminator, so the buffer needs a
    // byte more than the text: 6 bytes for 5 characters.
    return GetData(tag, buffer, capacityBytes);
}

int CKIVEvent::GetWString(std::uint16_t tag, char16_t* buffer, std::size_t capacityChars) const {
    if (buffer == nullptr || capacityChars == 0) return kBadArgOrPresent;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (FindTag(tag, offset, length) != kOk) return kTagAbsent;
    // The stored length is in bytes, the capacity in units of two: 4 units take up to 8 bytes.
    if (length > capacityChars * 2) return kNoRoomOrWrongSize;
    std::fill(buffer, buffer + capacityChars, u'\0');
    const std::uint8_t* value = &m_data[offset];
    for (std::size_t i = 0; i < length / 2u; ++i) buffer[i] = LoadLE<char16_t>(value + i * 2);
    // An odd last byte is the low byte of a last unit, as a byte copy would leave it.
    if (length % 2u != 0) buffer[length / 2u] = value[length - 1];
    return kOk;
}

int CKIVEvent::GetStdString(std::uint16_t tag, std::string& value) const {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (FindTag(tag, offset, length) != kOk) return kTagAbsent;
    // Takes the length from the entry, so zero bytes inside the value are kept.
    value.assign(reinterpret_cast<const char*>(&m_data[offset]), length);
    return kOk;
}

int CKIVEvent::GetStdWString(std::uint16_t tag, std::u16string& value) const {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (FindTag(tag, offset, length) != kOk) return kTagAbsent;
    // Rounds down, so unlike GetWString it drops an odd last byte: 7 bytes give 3 units.
    value.resize(length / 2u);
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = LoadLE<char16_t>(&m_data[offset + i * 2]);
    return kOk;
}
