/*
 * Keeps a caller's block of memory in two files, a primary and a backup, each with a header of
 * name, version, length and CRC. Open checks both copies, loads the block from the preferred good
 * one and then saves, which brings the copies level. Save refreshes a file image held in memory
 * and writes it to each open copy. The folders come from the process-wide registry, and Open
 * refuses to work while either is empty. Failed checks travel as exceptions inside the class and
 * leave it as error numbers.
 */
#include "kivtools/CContextFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "kivtools/ContextFileErrors.h"
#include "kivtools/ContextFileRegistry.h"
#include "kivtools/Crc32.h"
#include "kivtools/DirectoryTools.h"
#include "platform/AtomicFile.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;
using namespace contextfile;

static_assert(std::endian::native == std::endian::little, "the file header is stored as it lies in memory");

namespace {

constexpr std::size_t kWideFieldBytes = 64;
// Two text fields of 64 bytes, then the length and the CRC: 136 bytes before the block starts.
constexpr std::size_t kHeaderBytes = 2 * kWideFieldBytes + 4 + 4;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::array<char16_t, 32> ToWideField(std::string_view text) {
    std::array<char16_t, 32> field{};
    std::u16string wide = platform::ToUtf16(text);
    // At most 31 of the 32 units are used, so the field always ends with a zero.
    std::size_t units = std::min<std::size_t>(wide.size(), 31);
    // Do not keep half of a surrogate pair.
    if (units > 0 && units < wide.size() && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF) --units;
    std::copy_n(wide.begin(), units, field.begin());
    return field;
}

std::string FromWideField(const std::array<char16_t, 32>& field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    return platform::ToUtf8(std::u16string_view(field.data(), n));
}

// Texts of at most 32 units, compared up to the first zero.
bool SameText(const std::array<char16_t, 32>& a, const std::array<char16_t, 32>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool ReadExactly(std::FILE* file, void* into, std::size_t bytes) { return std::fread(into, 1, bytes, file) == bytes; }

// Whole seconds only: copies written within the same second tie, and Open then prefers the
// primary. A file that cannot be examined counts as time 0.
std::time_t LastWriteSeconds(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

// Tests the folder and not the file, which may not exist yet.
bool FolderWritable(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
}

// The folder is registered even when it could not be created; the result only tells whether it
// exists now.
int SetFolder(std::string_view folder, void (ContextFileRegistry::*set)(const std::string&)) {
    EnsureDirectory(folder);
    const fs::path mapped = platform::MapPath(folder);
    std::error_code ec;
    // Kept whole: a cut folder would name another place.
    (ContextFileRegistry::Instance().*set)(std::string(folder));
    return !mapped.empty() && fs::is_directory(mapped, ec) ? kOk : kWriteError;
}

}  // namespace

int CContextFile::SetNormalPath(std::string_view folder) {
    return SetFolder(folder, &ContextFileRegistry::SetNormalFolder);
}

int CContextFile::SetBackupPath(std::string_view folder) {
    return SetFolder(folder, &ContextFileRegistry::SetBackupFolder);
}

CContextFile::CContextFile() = default;

CContextFile::CContextFile(std::string_view name, std::string_view version, void* data, std::uint32_t length)
    : m_name(ToWideField(name)), m_version(ToWideField(version)), m_data(data), m_length(length) {}

// The copy shares the same block but not the open state or the kept image, so it needs an Open of
// its own before it can save.
CContextFile::CContextFile(const CContextFile& other)
    : m_name(other.m_name), m_version(other.m_version), m_data(other.m_data), m_length(other.m_length) {}

CContextFile& CContextFile::operator=(const CContextFile& other) {
    if (this != &other) {
        m_name = other.m_name;
        m_version = other.m_version;
        m_data = other.m_data;
        m_length = other.m_length;
        m_crc = 0;
        // An empty image makes the next save build it whole; the old one belongs to the previous
        // name and block.
        m_written.clear();
        m_primary = Copy{};
        m_backup = Copy{};
    }
    return *this;
}

CContextFile::~CContextFile() = default;

std::string CContextFile::CopyPath(const std::string& folder) const {
    std::string path = folder;
    // Joined as a Windows path and mapped afterwards: folder D:\Ctx and name Pay give
    // D:\Ctx\Pay.dat before the mapping.
    if (path.empty() || path.back() != '\\') path += '\\';
    path += FromWideField(m_name) + ".dat";
    return platform::MapPath(path).string();
}

// With force neither file is checked or loaded: both count as missing, and the block in memory is
// written over them.
int CContextFile::Open(bool force) {
    const ContextFileRegistry& registry = ContextFileRegistry::Instance();
    const std::string normalFolder = registry.NormalFolder();
    const std::string backupFolder = registry.BackupFolder();
    try {
        if (m_data == nullptr || m_length == 0 || m_name[0] == 0 || m_version[0] == 0 || normalFolder.empty() ||
            backupFolder.empty()) {
            Raise(kConfigError);
        }
        if (m_primary.open || m_backup.open) Raise(kAlreadyAlloc);
    } catch (const std::runtime_error& error) {
        return ErrorNumber(error.what());
    }

    const std::string primaryPath = CopyPath(normalFolder);
    const std::string backupPath = CopyPath(backupFolder);

    bool primaryExists = false;
    bool primaryValid = true;
    bool backupExists = false;
    bool backupValid = true;
    int pending = kOk;
    if (!force) {
        const int primary = CheckFile(primaryPath);
        primaryExists = primary != kFileNotFound;
        primaryValid = primary == kOk;
        const int backup = CheckFile(backupPath);
        backupExists = backup != kFileNotFound;
        backupValid = backup == kOk;
        pending = backup;
    }
    const bool primaryGood = primaryExists && primaryValid;
    const bool backupGood = backupExists && backupValid;
    // Files exist but none is good: nothing is opened or overwritten, and the backup's result is
    // returned. When both are missing the work goes on, and the first save creates them from the
    // block.
    if (!primaryGood && !backupGood && (primaryExists || backupExists)) return pending;

    // The copy opened first is the one loaded, so the backup leads only when it is strictly newer:
    // times 101 and 100 choose the backup, 100 and 100 the primary.
    const bool backupFirst = primaryGood && backupGood && LastWriteSeconds(backupPath) > LastWriteSeconds(primaryPath);
    bool loaded = false;
    int readError = kOk;
    bool rewrite = false;
    if (backupFirst) {
        rewrite |= OpenFile(m_backup, backupPath, backupExists, backupValid, loaded, readError);
        rewrite |= OpenFile(m_primary, primaryPath, primaryExists, primaryValid, loaded, readError);
    } else {
        rewrite |= OpenFile(m_primary, primaryPath, primaryExists, primaryValid, loaded, readError);
        rewrite |= OpenFile(m_backup, backupPath, backupExists, backupValid, loaded, readError);
    }
    // A copy that was loaded, or that can be created, asks for this save. It rebuilds a missing or
    // bad copy from the block just loaded, and its result replaces the earlier ones.
    if (rewrite) return Save();
    return readError != kOk ? readError : pending;
}

// Returns true when the copy calls for a save. The loaded flag is shared by both calls, so the
// second good copy is opened without being read and cannot replace the block.
bool CContextFile::OpenFile(Copy& copy, const std::string& path, bool exists, bool valid, bool& loaded,
                            int& readError) {
    copy.path = path;
    if (exists && valid) {
        // A copy that may not be read and written stays closed, and Save passes over it.
        if (::access(path.c_str(), R_OK | W_OK) != 0) return false;
        copy.open = true;
        if (loaded) return true;
        const int result = ReadFile(path);
        if (result == kOk) {
            loaded = true;
            return true;
        }
        readError = result;
        return false;
    }
    // Missing, invalid, or forced: replaced whole by the save that follows.
    copy.open = FolderWritable(path);
    return copy.open;
}

int CContextFile::CheckFile(const std::string& path) const {
    try {
        Validate(path, nullptr);
        return kOk;
    } catch (const std::bad_alloc&) {
        return kAllocError;
    } catch (const std::runtime_error& error) {
        return ErrorNumber(error.what());
    }
}

int CContextFile::ReadFile(const std::string& path) {
    try {
        Loaded copy;
        // Runs all checks again on the bytes it will use, so a file changed since CheckFile is
        // still caught.
        Validate(path, &copy);
        // Only a copy that passed every check reaches the component's block.
        std::memcpy(m_data, copy.block.data(), m_length);
        m_crc = copy.crc;
        return kOk;
    } catch (const std::bad_alloc&) {
        return kAllocError;
    } catch (const std::runtime_error& error) {
        return ErrorNumber(error.what());
    }
}

// The order of the checks decides which error is reported: a file too short for its name field
// counts as a wrong name, not as a read error. Without a target the block is read and checked,
// then discarded.
void CContextFile::Validate(const std::string& path, Loaded* loaded) const {
    const FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) Raise(kFileNotFound);

    WideField field{};
    if (!ReadExactly(file.get(), field.data(), kWideFieldBytes) || !SameText(field, m_name)) Raise(kFileNameError);
    if (!ReadExactly(file.get(), field.data(), kWideFieldBytes) || !SameText(field, m_version)) {
        Raise(kFileVersionError);
    }
    std::uint32_t length = 0;
    // Compared before the block is allocated, so a wrong length in the file never decides how much
    // memory is taken.
    if (!ReadExactly(file.get(), &length, sizeof length) || length != m_length) Raise(kSizeError);
    std::uint32_t crc = 0;
    if (!ReadExactly(file.get(), &crc, sizeof crc)) Raise(kReadError);

    std::vector<unsigned char> block;
    try {
        block.resize(length);
    } catch (const std::bad_alloc&) {
        Raise(kAllocError);
    }
    if (!ReadExactly(file.get(), block.data(), length)) Raise(kReadError);
    if (ComputeCrc(block.data(), length) != crc) Raise(kCorruption);
    if (loaded != nullptr) {
        loaded->crc = crc;
        loaded->block = std::move(block);
    }
}

// Stores m_crc as it stands, so it must have been computed for the block beforehand.
std::string CContextFile::Serialise() const {
    std::string bytes(kHeaderBytes + m_length, '\0');
    char* out = bytes.data();
    std::memcpy(out, m_name.data(), kWideFieldBytes);
    std::memcpy(out + kWideFieldBytes, m_version.data(), kWideFieldBytes);
    std::memcpy(out + 2 * kWideFieldBytes, &m_length, 4);
    std::memcpy(out + 2 * kWideFieldBytes + 4, &m_crc, 4);
    std::memcpy(out + kHeaderBytes, m_data, m_length);
    return bytes;
}

// Returns the bytes that both files receive and keeps them between saves, so that only changed
// parts need copying and a CRC update. With 1000 bytes and a change at byte 300, only bytes 256 to
// 511 are handled. The reference stays valid until the image is next rebuilt or cleared.
const std::string& CContextFile::Refreshed() {
    if (m_written.size() != kHeaderBytes + m_length) {
        m_crc = ComputeCrc(m_data, m_length);
        m_written = Serialise();
        return m_written;
    }
    // Compared by steps; each run of changed steps is copied first, so the CRC
    // always matches the bytes kept, even when the block changes meanwhile.
    constexpr std::size_t kStep = 256;
    const auto* block = static_cast<const unsigned char*>(m_data);
    auto* kept = reinterpret_cast<unsigned char*>(m_written.data()) + kHeaderBytes;
    const std::size_t length = m_length;
    const auto differs = [&](std::size_t at) {
        // The last step may be short: with 600 bytes, the one at 512 compares 88.
        return std::memcmp(kept + at, block + at, std::min(kStep, length - at)) != 0;
    };
    std::vector<unsigned char> run;
    for (std::size_t at = 0; at < length;) {
        if (!differs(at)) {
            at += kStep;
            continue;
        }
        std::size_t end = at;
        while (end < length && differs(end)) end += kStep;
        // Whole steps may overshoot the block: with 600 bytes, 768 is brought back to 600.
        end = std::min(end, length);
        run.assign(block + at, block + end);
        // Takes the old bytes from the image, so it must come before they are overwritten.
        m_crc = UpdateCrc32(m_crc, length, at, kept + at, run.data(), run.size());
        std::memcpy(kept + at, run.data(), run.size());
        at = end;
    }
    // The header's CRC lies at offset 132 and must follow the block's changes, or the next load
    // would find the file corrupt.
    std::memcpy(m_written.data() + 2 * kWideFieldBytes + 4, &m_crc, 4);
    return m_written;
}

int CContextFile::Save() {
    ContextFileRegistry& registry = ContextFileRegistry::Instance();
    // Without an open copy there is nothing to write, but the registry is still told that no
    // backup was made.
    if (!m_primary.open && !m_backup.open) {
        registry.ReportBackupResult(false, false);
        return kNoFileOpen;
    }
    const std::string& bytes = Refreshed();

    // Both files get the same bytes, and a failure on the primary does not keep the backup from
    // being written.
    const bool primaryFailed = m_primary.open && !platform::WriteFileAtomically(m_primary.path, bytes);
    const bool backupWritten = m_backup.open && platform::WriteFileAtomically(m_backup.path, bytes);
    const bool backupFailed = m_backup.open && !backupWritten;
    if (primaryFailed && backupWritten) {
        // Deliberate: the old primary is still valid but older than the backup just written. Loading
        // prefers the primary on a tie of their times, so it goes and the newer backup is loaded next time.
        ::unlink(m_primary.path.c_str());
    }
    registry.ReportBackupResult(m_backup.open, backupWritten);
    // One failed copy is enough for an error, even when the other was written and the data can be
    // loaded again.
    return primaryFailed || backupFailed ? kWriteError : kOk;
}

std::uint32_t CContextFile::ComputeCrc(const void* bytes, std::size_t length) { return ComputeCrc32(bytes, length); }
