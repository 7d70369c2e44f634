#pragma once
// A ring of fixed-size records in a mapped file: an 80-byte header (name,
// record size, capacity, count, write index), the record slots, and a CRC-32
// over both. Age 0 is the newest record.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CCircularBuffer {
public:
    explicit CCircularBuffer(std::uint32_t recordSize);
    ~CCircularBuffer();
    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;

    // Opens or creates the ring file at `path` (a Windows path) and checks it.
    // Capacity 0 takes an existing file with its own capacity; with `recreate`
    // a file of another size is recreated empty.
    bool Open(std::string_view name, std::string_view path, std::uint32_t capacity, bool recreate);
    void Close();

    bool IsValid() const;
    std::uint32_t GetCount() const;
    std::uint32_t GetCapacity() const;
    std::uint32_t GetRecordSize() const;
    // The header's name; empty while closed.
    std::string GetName() const;
    // The path given to Open; empty while closed.
    std::string GetPath() const;
    // True when the last successful Open wrote the file anew (empty).
    bool WasCreated() const;

    bool Add(const void* record, std::uint32_t size);
    bool Get(void* destination, std::uint32_t size, std::uint32_t age) const;

    bool IsDifferent(const CCircularBuffer& other) const;
    // Last-write times; a missing file counts as the earliest time.
    bool IsOlderThan(const CCircularBuffer& other) const;
    // Replaces the file at `path` (kept as path + ".bak") by a copy of the
    // other's file and opens it.
    bool CopyFrom(const CCircularBuffer& other, std::string_view path);
    // Keeps the newest records that fit; capacity 0 deletes the file.
    bool Resize(std::uint32_t capacity);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
