#pragma once
// The event record passed between components: sender, kind, a sender's code,
// a status and a data area of tag-length-value entries.
//
// Entry layout (little-endian): 16-bit tag, 16-bit value length, the value,
// zero bytes up to the next multiple of 4 from the start of the area.
// Results: 0 done, 2 bad argument or tag already present, 75 does not fit or
// wrong size, 76 tag absent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "KivCore/ComponentIds.h"
#include "KivCore/EventTypes.h"

class CKIVEvent {
public:
    static constexpr std::size_t kDataSize = 65536;

    static constexpr int kOk = 0;
    static constexpr int kBadArgOrPresent = 2;
    static constexpr int kNoRoomOrWrongSize = 75;
    static constexpr int kTagAbsent = 76;

    CKIVEvent();
    // The source keeps all 32 bits given; GetSource reads the low 16.
    CKIVEvent(std::uint32_t source, EEventType type);
    // Bytes beyond the used length are never read, so copies take only the used part.
    CKIVEvent(const CKIVEvent& other);
    CKIVEvent& operator=(const CKIVEvent& other);
    ~CKIVEvent() = default;

    void Clear();

    EComponentId GetSource() const { return static_cast<EComponentId>(m_source & 0xFFFFu); }
    void SetSource(EComponentId source) { m_source = (m_source & 0xFFFF0000u) | source; }
    EEventType GetType() const { return m_type; }
    void SetType(EEventType type) { m_type = type; }
    std::int16_t GetUserType() const { return m_userType; }
    void SetUserType(std::int16_t userType) { m_userType = userType; }
    std::int16_t GetStatus() const { return m_status; }
    void SetStatus(std::int16_t status) { m_status = status; }

    std::uint16_t GetUsedLength() const { return m_used; }
    // The used part of the data area.
    std::span<const std::uint8_t> UsedData() const { return {m_data.data(), m_used}; }

    // Every field but the data area, the whole 32-bit source included.
    struct Header {
        std::uint32_t source = 0;
        EEventType type = STATUS_EVENT;
        std::int16_t userType = 0;
        std::int16_t status = 0;
    };
    Header GetHeader() const { return {m_source, m_type, m_userType, m_status}; }
    // Becomes what assigning the record with this header and used data would give.
    // False, record untouched, when the data is longer than kDataSize - 4.
    bool Assign(const Header& header, std::span<const std::uint8_t> used);

    int FindTag(std::uint16_t tag, std::uint16_t& valueOffset, std::uint16_t& valueLength) const;

    // A null value is refused (2) unless length is 0.
    int AddData(std::uint16_t tag, const void* value, std::size_t length);
    int AddByte(std::uint16_t tag, std::uint8_t value);
    int AddShort(std::uint16_t tag, std::int16_t value);
    int AddUShort(std::uint16_t tag, std::uint16_t value);
    int AddInt(std::uint16_t tag, std::int32_t value);
    int AddLong(std::uint16_t tag, std::int32_t value);
    int AddULong(std::uint16_t tag, std::uint32_t value);
    int AddInt64(std::uint16_t tag, std::int64_t value);
    // Zero-terminated strings, stored without the terminator; null adds an empty value.
    int AddString(std::uint16_t tag, const char* value);
    int AddWString(std::uint16_t tag, const char16_t* value);
    int AddStdString(std::uint16_t tag, const std::string& value);
    int AddStdWString(std::uint16_t tag, const std::u16string& value);

    // Fixed-size reads: 75 when the stored length is not the type's size; the output is
    // left untouched on any failure.
    int GetByte(std::uint16_t tag, std::uint8_t& value) const;
    int GetShort(std::uint16_t tag, std::int16_t& value) const;
    int GetUShort(std::uint16_t tag, std::uint16_t& value) const;
    int GetInt(std::uint16_t tag, std::int32_t& value) const;
    int GetLong(std::uint16_t tag, std::int32_t& value) const;
    int GetULong(std::uint16_t tag, std::uint32_t& value) const;
    int GetInt64(std::uint16_t tag, std::int64_t& value) const;

    // Buffer reads: 2 for a null buffer or capacity 0, 75 when the value is longer than
    // the capacity (buffer untouched); otherwise the buffer is zeroed and the value copied
    // to its start.
    int GetData(std::uint16_t tag, void* buffer, std::size_t capacityBytes) const;
    int GetString(std::uint16_t tag, char* buffer, std::size_t capacityBytes) const;
    int GetWString(std::uint16_t tag, char16_t* buffer, std::size_t capacityChars) const;
    // 76 leaves the string untouched.
    int GetStdString(std::uint16_t tag, std::string& value) const;
    int GetStdWString(std::uint16_t tag, std::u16string& value) const;

private:
    // Checks room and tag, writes the header and padding; value points at the value bytes.
    int Reserve(std::uint16_t tag, std::size_t length, std::uint8_t*& value);
    int AddUnits(std::uint16_t tag, const char16_t* units, std::size_t count);
    template <typename T>
    int AddFixed(std::uint16_t tag, T value);
    template <typename T>
    int GetFixed(std::uint16_t tag, T& value) const;

    std::uint32_t m_source = 0;
    EEventType m_type = STATUS_EVENT;
    std::int16_t m_userType = 0;
    std::int16_t m_status = 0;
    std::array<std::uint8_t, kDataSize> m_data;
    // At most kDataSize - 4: an entry may not end at the end of the area.
    std::uint16_t m_used = 0;
};
