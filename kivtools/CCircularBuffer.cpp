/*
 * Keeps a ring of records in a mapped file and changes header, slots and CRC in place. Open maps
 * the file, writes the header of a new one and sets the slot pointers only after the header's
 * numbers agree with the file size; Add, Get and IsDifferent work through those pointers.
 * writeIndex names the slot written next, so the newest record lies just before it. Resize and
 * CopyFrom work on whole files: they close the mapping, replace the file and call Open again. The
 * class takes no lock of its own.
 */
#include "kivtools/CCircularBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kivtools/CMappedFile.h"
#include "kivtools/Crc32.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

#pragma pack(push, 1)
// Stored as it lies in memory, so the order and size of these fields are the file format. count
// and writeIndex must stay neighbours, because Add updates the CRC over both as one range of eight
// bytes.
struct RingHeader {
    char16_t name[32];
    std::uint32_t recordSize;
    std::uint32_t capacity;
    std::uint32_t count;
    std::uint32_t writeIndex;
};
#pragma pack(pop)
static_assert(sizeof(RingHeader) == 80);

constexpr std::uint64_t kCrcSize = 4;

// Worked out in 64 bits so that Open can see a size beyond 32 bits and refuse it. 100 records of
// 16 bytes need 1600 + 80 + 4 = 1684 bytes.
std::uint64_t FileSizeFor(std::uint32_t recordSize, std::uint32_t capacity) {
    return static_cast<std::uint64_t>(recordSize) * capacity + sizeof(RingHeader) + kCrcSize;
}

void SyncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A rename changes the folder's entry, not the file, so the folder itself must be synced. A path
// without a parent stands for the current folder.
void SyncFolderOf(const fs::path& path) {
    SyncPath(path.has_parent_path() ? path.parent_path() : fs::path("."), O_RDONLY | O_DIRECTORY);
}

// Rename, durable once it returns (write-through).
bool RenameThrough(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return false;
    SyncFolderOf(to);
    return true;
}

bool CopyThrough(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    SyncPath(to, O_RDONLY);
    return true;
}

// Rename, or copy and delete when the two lie on different file systems.
bool MoveThrough(const fs::path& from, const fs::path& to) {
    if (RenameThrough(from, to)) return true;
    std::error_code ec;
    // The source is deleted only after a complete copy, so a failed move still leaves it in place.
    if (!CopyThrough(from, to)) return false;
    fs::remove(from, ec);
    SyncFolderOf(to);
    return true;
}

}  // namespace

struct CCircularBuffer::Impl {
    explicit Impl(std::uint32_t size) : recordSize(size) {}

    // The three pointers lead into the mapping and must go with it. A null header is what the
    // other methods take as closed.
    void Close() {
        created = false;
        file.Close();
        header = nullptr;
        records = nullptr;
        crc = nullptr;
    }

    // Covers the header and every slot, used or not, but not the CRC that follows them.
    std::uint32_t CrcLength() const {
        return static_cast<std::uint32_t>(sizeof(RingHeader) +
                                          static_cast<std::uint64_t>(header->capacity) * recordSize);
    }
    std::uint32_t ComputeCrc() const { return ComputeCrc32(header, CrcLength()); }
    void StoreCrc() {
        const std::uint32_t value = ComputeCrc();
        // Copied bytewise because the CRC may lie at an unaligned address when the record size is
        // not a multiple of four.
        std::memcpy(crc, &value, sizeof value);
    }
    std::uint32_t StoredCrc() const {
        std::uint32_t value;
        std::memcpy(&value, crc, sizeof value);
        return value;
    }

    const std::uint32_t recordSize;
    CMappedFile file;
    RingHeader* header = nullptr;
    unsigned char* records = nullptr;
    unsigned char* crc = nullptr;
    bool created = false;
};

CCircularBuffer::CCircularBuffer(std::uint32_t recordSize) : m_impl(std::make_unique<Impl>(recordSize)) {}

CCircularBuffer::~CCircularBuffer() { Close(); }

bool CCircularBuffer::Open(std::string_view name, std::string_view path, std::uint32_t capacity, bool recreate) {
    Impl& d = *m_impl;
    d.Close();
    if (path.empty() || d.recordSize == 0) return false;

    const std::uint64_t wanted = capacity == 0 ? 0 : FileSizeFor(d.recordSize, capacity);
    if (wanted > UINT32_MAX) return false;
    void* view = nullptr;
    std::size_t size = 0;
    bool created = false;
    // A file no longer than the header has no room for a record, and a shorter one could not even
    // be read as a header.
    if (!d.file.Open(path, view, size, created, static_cast<std::uint32_t>(wanted), recreate) ||
        size <= sizeof(RingHeader)) {
        d.Close();
        return false;
    }
    d.header = static_cast<RingHeader*>(view);

    if (created && capacity != 0 && size == wanted) {
        std::memset(d.header, 0, sizeof(RingHeader));
        // Cut to 31 units so that the 32-unit field still ends with a zero.
        const std::u16string wide = platform::ToUtf16(name).substr(0, 31);
        std::memcpy(d.header->name, wide.data(), wide.size() * sizeof(char16_t));
        d.header->recordSize = d.recordSize;
        d.header->capacity = capacity;
        d.header->count = 0;
        d.header->writeIndex = 0;
    }

    const RingHeader& h = *d.header;
    // A count above the capacity would let Get read outside the slots.
    const bool accepted = h.capacity != 0 && h.writeIndex < h.capacity && h.count <= h.capacity &&
                          h.recordSize == d.recordSize && size == FileSizeFor(h.recordSize, h.capacity);
    if (!accepted) {
        d.Close();
        return false;
    }
    d.records = reinterpret_cast<unsigned char*>(d.header) + sizeof(RingHeader);
    d.crc = d.records + static_cast<std::size_t>(h.capacity) * d.recordSize;
    // A new file has no CRC yet, so it gets one before the check below. An existing file must
    // already match.
    if (created) d.StoreCrc();
    if (d.ComputeCrc() != d.StoredCrc()) {
        d.Close();
        return false;
    }
    // Set last: after a failed Open, WasCreated stays false.
    d.created = created;
    return true;
}

void CCircularBuffer::Close() { m_impl->Close(); }

// Looks at the header anew on each call, since its numbers live in the mapped file and not in this
// object. Add and Get rely on it to keep their slot inside the mapping.
bool CCircularBuffer::IsValid() const {
    const Impl& d = *m_impl;
    return d.header != nullptr && d.header->writeIndex < d.header->capacity && d.header->count <= d.header->capacity;
}

std::uint32_t CCircularBuffer::GetCount() const { return IsValid() ? m_impl->header->count : 0; }

std::uint32_t CCircularBuffer::GetCapacity() const { return IsValid() ? m_impl->header->capacity : 0; }

std::uint32_t CCircularBuffer::GetRecordSize() const { return m_impl->recordSize; }

std::string CCircularBuffer::GetName() const {
    if (m_impl->header == nullptr) return {};
    // One unit more than the field, so a name that fills all 32 units still ends with a zero.
    char16_t name[33] = {};
    std::memcpy(name, m_impl->header->name, sizeof m_impl->header->name);
    return platform::ToUtf8(std::u16string_view(name));
}

std::string CCircularBuffer::GetPath() const { return m_impl->file.GetFileName(); }

bool CCircularBuffer::WasCreated() const { return m_impl->created; }

bool CCircularBuffer::Add(const void* record, std::uint32_t size) {
    Impl& d = *m_impl;
    if (!IsValid() || record == nullptr || size != d.recordSize) return false;
    RingHeader& h = *d.header;
    // The CRC follows the changed slot and header fields alone: an add costs one record, not the ring.
    const std::uint64_t covered = d.CrcLength();
    std::uint32_t crc = d.StoredCrc();
    unsigned char* slot = d.records + static_cast<std::size_t>(h.writeIndex) * d.recordSize;
    // Needs the slot's old bytes as well as the new ones, so it must run before the copy that
    // overwrites them.
    crc = UpdateCrc32(crc, covered, static_cast<std::uint64_t>(slot - reinterpret_cast<unsigned char*>(d.header)), slot,
                      record, size);
    std::memcpy(slot, record, size);

    const std::uint32_t before[2] = {h.count, h.writeIndex};
    // With capacity 4, index 3 is followed by 0. Once the ring is full the count stays at 4 and
    // each add replaces the oldest record.
    h.writeIndex = (h.writeIndex + 1) % h.capacity;
    if (h.count < h.capacity) ++h.count;
    const std::uint32_t after[2] = {h.count, h.writeIndex};
    static_assert(offsetof(RingHeader, writeIndex) == offsetof(RingHeader, count) + sizeof(std::uint32_t));
    crc = UpdateCrc32(crc, covered, offsetof(RingHeader, count), before, after, sizeof before);
    std::memcpy(d.crc, &crc, sizeof crc);
    return true;
}

bool CCircularBuffer::Get(void* destination, std::uint32_t size, std::uint32_t age) const {
    const Impl& d = *m_impl;
    if (!IsValid() || destination == nullptr || size != d.recordSize || age >= d.header->count) return false;
    const RingHeader& h = *d.header;
    // Signed, because the step back may pass slot 0. With capacity 4, writeIndex 1 and age 2 it
    // gives 1 - 2 - 1 = -2, which becomes slot 2.
    std::int64_t slot = static_cast<std::int64_t>(h.writeIndex) - age - 1;
    if (slot < 0) slot += h.capacity;
    std::memcpy(destination, d.records + static_cast<std::size_t>(slot) * d.recordSize, size);
    return true;
}

// Two closed rings with the same record size count as equal, an open and a closed one as
// different. The header comparison includes the name and the write index, so the same records
// under another name differ.
bool CCircularBuffer::IsDifferent(const CCircularBuffer& other) const {
    const Impl& a = *m_impl;
    const Impl& b = *other.m_impl;
    if (a.recordSize != b.recordSize) return true;
    const bool aOpen = a.header != nullptr;
    const bool bOpen = b.header != nullptr;
    if (!aOpen && !bOpen) return false;
    if (aOpen != bOpen) return true;
    if (std::memcmp(a.header, b.header, sizeof(RingHeader)) != 0) return true;
    // Equal headers: same capacity, so the same slot area and CRC offset.
    const std::size_t used = static_cast<std::size_t>(a.header->count) * a.recordSize;
    // Until the ring is full the used slots are the first ones, and afterwards they are all of
    // them, so comparing from slot 0 is enough.
    return std::memcmp(a.records, b.records, used) != 0 || std::memcmp(a.crc, b.crc, kCrcSize) != 0;
}

namespace {

bool LastWriteTime(const std::string& path, timespec& time) {
    struct stat st {};
    if (path.empty() || ::stat(platform::MapPath(path).c_str(), &st) != 0) return false;
    time = st.st_mtim;
    return true;
}

}  // namespace

bool CCircularBuffer::IsOlderThan(const CCircularBuffer& other) const {
    timespec mine{};
    timespec theirs{};
    const bool haveMine = LastWriteTime(GetPath(), mine);
    const bool haveTheirs = LastWriteTime(other.GetPath(), theirs);
    // Two missing files are equally old, so neither is older than the other.
    if (!haveMine) return haveTheirs;
    if (!haveTheirs) return false;
    return mine.tv_sec != theirs.tv_sec ? mine.tv_sec < theirs.tv_sec : mine.tv_nsec < theirs.tv_nsec;
}

bool CCircularBuffer::CopyFrom(const CCircularBuffer& other, std::string_view path) {
    // Copying from itself is refused because the Close below would take the source's path and
    // header away.
    if (other.m_impl->header == nullptr || path.empty() || &other == this) return false;
    const std::string name = other.GetName();
    const std::uint32_t capacity = other.m_impl->header->capacity;
    const fs::path source = platform::MapPath(other.GetPath());
    Close();

    const fs::path target = platform::MapPath(path);
    std::error_code ec;
    if (fs::exists(target, ec)) RenameThrough(target, fs::path(target.string() + ".bak"));
    if (!CopyThrough(source, target)) return false;
    // With equal record sizes the copied file already has the size this capacity asks for, so its
    // records survive although recreate is set.
    return Open(name, path, capacity, true);
}

bool CCircularBuffer::Resize(std::uint32_t capacity) {
    Impl& d = *m_impl;
    // Taken before any Close, after which GetPath returns an empty text.
    const std::string path = GetPath();
    if (capacity == 0) {
        Close();
        std::error_code ec;
        return !path.empty() && fs::remove(platform::MapPath(path), ec);
    }
    if (!IsValid() || d.recordSize == 0) return false;
    const std::uint32_t oldCapacity = d.header->capacity;
    if (capacity == oldCapacity) return true;
    const std::string name = GetName();

    std::error_code ec;
    // The new ring is built in a temporary file, so the old one stays untouched until every record
    // has been copied.
    std::string temp = (fs::temp_directory_path(ec) / "circularbuffer_XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::close(fd);

    {
        // The inner block ends the copy's life, and with it its mapping, before the temporary file
        // is moved.
        CCircularBuffer copy(d.recordSize);
        bool copied = copy.Open(name, temp, capacity, true);
        std::string record(d.recordSize, '\0');
        const std::uint32_t count = GetCount();
        for (std::uint32_t i = 0; copied && i < count; ++i) {
            // Copies from the oldest to the newest, so a smaller ring drops the oldest by itself:
            // five records put into capacity 3 leave those of ages 2, 1 and 0.
            copied = Get(record.data(), d.recordSize, count - 1 - i) && copy.Add(record.data(), d.recordSize);
        }
        if (!copied) {
            copy.Close();
            fs::remove(temp, ec);
            return false;
        }
    }

    Close();
    const fs::path target = platform::MapPath(path);
    const fs::path backup(target.string() + ".bak");
    // The old file is saved first, since the move replaces it and the steps below may have to
    // bring it back.
    if (!CopyThrough(target, backup) || !MoveThrough(temp, target)) {
        fs::remove(temp, ec);
        // The ring was closed for the exchange. It is reopened at its old capacity, without
        // recreate so that it is not emptied.
        Open(name, path, oldCapacity, false);
        return false;
    }
    // The moved file already has the new size, so Open keeps its records. The backup is deleted
    // only once that has succeeded.
    if (Open(name, path, capacity, true)) {
        fs::remove(backup, ec);
        return true;
    }
    // Put the old ring back and reopen it as it was.
    if (CopyThrough(backup, target)) Open(name, path, oldCapacity, false);
    return false;
}
