#pragma once
// The records a dispenser library reads during a ticket purchase: one track
// to write (owning a copy of its bytes) and the image to print.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class ICMDREADERWRITER_WRITEBLOCKDATA {
public:
    ICMDREADERWRITER_WRITEBLOCKDATA() = default;
    ICMDREADERWRITER_WRITEBLOCKDATA(const ICMDREADERWRITER_WRITEBLOCKDATA& other) { *this = other; }
    ICMDREADERWRITER_WRITEBLOCKDATA& operator=(const ICMDREADERWRITER_WRITEBLOCKDATA& other) {
        if (this == &other) return *this;
        m_data.reset();
        m_length = other.m_length;
        m_track = other.m_track;
        std::memcpy(m_flags, other.m_flags, sizeof m_flags);
        if (other.m_data && other.m_length > 0) {
            m_data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(other.m_length));
            std::memcpy(m_data.get(), other.m_data.get(), static_cast<std::size_t>(other.m_length));
        }
        return *this;
    }
    virtual ~ICMDREADERWRITER_WRITEBLOCKDATA() = default;

    // Replaces the record's copy by a copy of `data` (none for null).
    void SetData(const std::uint8_t* data, std::int32_t length) {
        if (data == m_data.get() && data != nullptr) return;
        m_data.reset();
        m_length = 0;
        if (data == nullptr || length <= 0) return;
        m_data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length));
        std::memcpy(m_data.get(), data, static_cast<std::size_t>(length));
        m_length = length;
    }
    void SetLength(std::int32_t length) { m_length = length; }
    void SetTrack(std::int32_t track) { m_track = track; }
    void ClearFlags() { std::memset(m_flags, 0, sizeof m_flags); }

    std::int32_t Length() const { return m_length; }
    std::int32_t Track() const { return m_track; }
    const std::uint8_t* Data() const { return m_data.get(); }
    const std::uint8_t* Flags() const { return m_flags; }

private:
    std::int32_t m_length = 0;
    std::int32_t m_track = 0;
    std::uint8_t m_flags[5] = {};
    std::unique_ptr<std::uint8_t[]> m_data;
};

// The image of a ticket purchase; x and y are always 0.
struct TicketImageRecord {
    std::u16string imageFile;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
