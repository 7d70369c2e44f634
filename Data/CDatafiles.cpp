/*
 * Collects log records of one type in a ".tmp" file and delivers it as a finished data file.
 * Records are XDR-coded in one shared buffer and appended behind a header whose count is raised
 * after each. Closing adds a trailer, copies the file to its final path and starts an empty one; a
 * completed file whose copy failed is kept for another try. Reopening an existing file first
 * brings its end and its count in line with the whole records found. The methods share the open
 * descriptor, the completed flag and the buffer, whose streams must be back at position 0 after
 * each use.
 */
#include "Data/CDatafiles.h"

#include "Data/IFileSigner.h"
#include "Data/XdrLogRecords.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/FdIo.h"
#include "platform/PathMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPath = 260;

std::atomic<std::uint8_t> g_objectCounter{0};

// The first object gets "DATAFILES00"; the 8-bit counter returns to 00 after 255.
std::string NextTraceId() {
    const unsigned number = g_objectCounter.fetch_add(1);
    return platform::Format("DATAFILES%02u", number);
}

// The path cut to 260 characters with its extension replaced by ".tmp".
std::string TmpPathOf(std::string_view finalPath) {
    std::string path(finalPath.substr(0, kMaxPath));
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of("\\/");
    // A dot counts as an extension only behind the last separator: "logs/a.dat" becomes
    // "logs/a.tmp", but "logs.d/a" becomes "logs.d/a.tmp".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
        path.erase(dot);
    }
    return path + ".tmp";
}

const char* TypeName(int typeIndex) {
    switch (typeIndex) {
        case 0:
            return "UD";
        case 1:
            return "AR";
        case 2:
            return "EVT";
        default:
            return "Unknown";
    }
}

std::uint32_t Now() { return static_cast<std::uint32_t>(platform::NowSeconds()); }

using platform::PWriteAll;
using platform::WriteAll;

// A read error counts as 0 bytes, so callers need only compare the result with the length they
// expect.
std::size_t PReadAll(int fd, unsigned char* bytes, std::size_t length, off_t offset) {
    const ssize_t got = platform::PReadFull(fd, bytes, length, offset);
    return got < 0 ? 0 : static_cast<std::size_t>(got);
}

// F_SETLK does not wait: a conflicting lock of another process makes the call fail at once. Such
// locks belong to the process and vanish when it closes any descriptor of the file.
bool LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

// Both streams over the one coding buffer.
struct CDatafiles::Coder {
    XDR encoder{};
    XDR decoder{};
    // The streams point into the given buffer, so it must neither move nor be freed while the
    // coder lives.
    Coder(unsigned char* buffer, std::size_t size) {
        xdrmem_create(&encoder, reinterpret_cast<char*>(buffer), static_cast<u_int>(size), XDR_ENCODE);
        xdrmem_create(&decoder, reinterpret_cast<char*>(buffer), static_cast<u_int>(size), XDR_DECODE);
    }
    ~Coder() {
        xdr_destroy(&encoder);
        xdr_destroy(&decoder);
    }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
};

// Ends with `status` 0 when an existing file was taken over, otherwise with the code of the
// creation or kBadType. With a bad type it returns before the path is set and no file is opened.
CDatafiles::CDatafiles(std::string_view finalPath, int typeIndex, bool create, std::uint32_t& status,
                       IFileSigner* signer, StationIdSource stationId)
    : m_typeIndex(typeIndex),
      m_traceId(NextTraceId()),
      m_trace(std::make_unique<CTrace>(m_traceId, CTrace::kPrintf)),
      m_buffer(kBufferSize, 0),
      m_coder(std::make_unique<Coder>(m_buffer.data(), m_buffer.size())),
      m_signer(signer),
      m_stationId(std::move(stationId)) {
    switch (typeIndex) {
        case 0:
            m_dataType = kDataTypeTransaction;
            break;
        case 1:
            m_dataType = kDataTypeAuditRegister;
            break;
        case 2:
            m_dataType = kDataTypeEvent;
            break;
        default:
            status = kBadType;
            m_trace->Error("CDatafiles::CDatafiles - bad type index", typeIndex, __FILE__, __LINE__);
            return;
    }
    m_path = TmpPathOf(finalPath);
    m_recordCount = 0;

    // With `create` an existing ".tmp" file is emptied; without it the file is continued, and
    // created only when it cannot be opened or used.
    if (create) {
        status = static_cast<std::uint32_t>(CreateNewDataFile());
    } else if (!OpenAndLock()) {
        m_trace->Trace(CTrace::kWarning, errno, __FILE__, __LINE__,
                       "CDatafiles::CDatafiles - Unable to open existing file %s: %s", m_path, std::strerror(errno));
        status = static_cast<std::uint32_t>(CreateNewDataFile());
    } else {
        status = 0;
        RecoverRecords();
        // RecoverRecords reports an unusable file by leaving it closed, so the empty descriptor is
        // the signal to start a new one.
        if (!m_file) {
            status = static_cast<std::uint32_t>(CreateNewDataFile());
        }
    }
    m_trace->Debug("End Constructor", static_cast<int>(status), __FILE__, __LINE__);
}

CDatafiles::~CDatafiles() {
    // The streams are destroyed first, while the buffer they point into still exists.
    m_coder.reset();
    UnlockAndClose();
    m_trace->Debug("CDatafiles::~CDatafiles - end", 0, __FILE__, __LINE__);
}

// Opens without O_CREAT, so a missing file gives false and the caller decides about creating it. A
// refused lock is traced only: true means open, not necessarily locked.
bool CDatafiles::OpenAndLock() {
    if (m_file) return true;
    const auto mapped = platform::MapPath(m_path);
    UniqueFd fd(::open(mapped.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return false;
    if (!LockWhole(fd.Get(), F_WRLCK)) {
        m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "Unable to lock file %s: %s", m_path,
                       std::strerror(errno));
    }
    m_file = std::move(fd);
    return true;
}

void CDatafiles::UnlockAndClose() {
    if (!m_file) return;
    if (!LockWhole(m_file.Get(), F_UNLCK)) {
        m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "Unable to unlock file %s: %s", m_path,
                       std::strerror(errno));
    }
    m_file.Reset();
}

// The header has room for one byte, so only the low byte is kept: 300 gives 44. Without a source
// the station is 0.
std::uint8_t CDatafiles::StationId() const {
    return m_stationId ? static_cast<std::uint8_t>(m_stationId() & 0xFFu) : 0;
}

// Decodes the first kHeaderSize bytes of the file through the shared buffer, overwriting what it
// held. The decoder is rewound even after a failed decoding, or the next header would be read from
// the wrong place.
bool CDatafiles::ReadHeader(DisFileHeader& header) {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    if (PReadAll(m_file.Get(), m_buffer.data(), kHeaderSize, 0) != kHeaderSize) return false;
    XDR* decoder = &m_coder->decoder;
    const bool decoded = xdr_DisFileHeader(decoder, &header);
    if (!xdr_setpos(decoder, 0)) {
        m_trace->Warning("Unable to set XDR pointeur at position 0", errno, __FILE__, __LINE__);
    }
    return decoded;
}

// Overwrites the header in place at offset 0 and leaves the records behind it alone. The size
// check keeps a header of another length from being written over the first record or leaving a gap
// before it.
bool CDatafiles::WriteHeader(DisFileHeader& header) {
    XDR* encoder = &m_coder->encoder;
    const bool encoded = xdr_DisFileHeader(encoder, &header) && xdr_getpos(encoder) == kHeaderSize;
    if (!xdr_setpos(encoder, 0)) {
        m_trace->Warning("Unable to set XDR pointeur at position 0", errno, __FILE__, __LINE__);
    }
    return encoded && PWriteAll(m_file.Get(), m_buffer.data(), kHeaderSize, 0);
}

// Walks through all records of a reopened file. It uses a stream of its own over the whole image,
// since the shared buffer holds only kBufferSize bytes. A usable file stays open with
// m_recordCount set; one with a missing or wrong header is closed and set aside.
void CDatafiles::RecoverRecords() {
    struct stat info {};
    if (::fstat(m_file.Get(), &info) != 0) return;
    const auto size = static_cast<std::size_t>(info.st_size);
    std::vector<unsigned char> image(size);
    DisFileHeader header{};
    if (size < kHeaderSize || PReadAll(m_file.Get(), image.data(), size, 0) != size) {
        m_trace->Error("CDatafiles - reopened file has no header, created anew", static_cast<int>(size), __FILE__,
                       __LINE__);
        UnlockAndClose();
        // An empty file holds nothing worth keeping; any other is moved away before the caller
        // creates a new file under the same name.
        if (size > 0) SetAsideDamaged();
        return;
    }
    XDR stream{};
    xdrmem_create(&stream, reinterpret_cast<char*>(image.data()), static_cast<u_int>(size), XDR_DECODE);
    // The stored type must match too, so that records of two types never mix in one file.
    if (!xdr_DisFileHeader(&stream, &header) || header.FileDataType != m_dataType) {
        xdr_destroy(&stream);
        m_trace->Error("CDatafiles - reopened file has a bad header, created anew", 0, __FILE__, __LINE__);
        UnlockAndClose();
        SetAsideDamaged();
        return;
    }
    std::uint32_t present = 0;
    // Moves forward only after a whole record. With two records of 100 bytes and 30 bytes of a
    // third, it stops 200 bytes behind the header, `present` is 2 and the 30 bytes are cut off.
    std::size_t end = kHeaderSize;
    while (end < size) {
        auto record = std::make_unique<SDisRecord>();
        std::memset(record.get(), 0, sizeof(SDisRecord));
        const bool whole = xdr_DisRecord(&stream, record.get());
        // Runs before the result is tested, so that a partly decoded record is released as well.
        XdrRelease(xdr_DisRecord, record.get());
        if (!whole) break;
        ++present;
        end = xdr_getpos(&stream);
    }
    xdr_destroy(&stream);

    if (end < size) {
        m_trace->Trace(CTrace::kWarning, static_cast<int>(size - end), __FILE__, __LINE__,
                       "CDatafiles - %s: %u bytes after the last whole record cut off", m_path,
                       static_cast<unsigned>(size - end));
        if (::ftruncate(m_file.Get(), static_cast<off_t>(end)) != 0) {
            m_trace->Error("CDatafiles - unable to cut the file's tail", errno, __FILE__, __LINE__);
        }
    }
    // AddRecord writes the record before it raises the count, so a stop in between leaves the
    // header behind: a count of 4 with 5 records present is corrected to 5.
    if (header.RecordCount != present) {
        m_trace->Trace(CTrace::kWarning, static_cast<int>(present), __FILE__, __LINE__,
                       "CDatafiles - %s: header count %u, %u records present", m_path,
                       static_cast<unsigned>(header.RecordCount), present);  // copied out of the packed header
        header.RecordCount = present;
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        if (!WriteHeader(header)) {
            m_trace->Error("CDatafiles - unable to rewrite the header", errno, __FILE__, __LINE__);
        }
    }
    m_recordCount = present;
}

// Empties or creates the ".tmp" file and writes a header with count 0 at once, so even a file
// without records can be recognised on reopening. Whatever the old file held is lost, so callers
// must have delivered it or moved it away before.
int CDatafiles::CreateNewDataFile() {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    UnlockAndClose();
    int result = kNotCreated;
    const auto mapped = platform::MapPath(m_path);
    UniqueFd fd(::open(mapped.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "CreateNewDataFile - unable to create %s: %s", m_path,
                       std::strerror(errno));
    } else {
        if (!LockWhole(fd.Get(), F_WRLCK)) {
            m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "Unable to lock file %s: %s", m_path,
                           std::strerror(errno));
        }
        m_file = std::move(fd);
        m_completed = false;
        DisFileHeader header{m_dataType, Now(), StationId(), 0};
        m_recordCount = 0;
        // Being open is not enough for success: a header that could not be written gives kBadType.
        result = (m_coder && WriteHeader(header)) ? kCreated : kBadType;
    }
    m_trace->Debug("End CreateNewDataFile", result, __FILE__, __LINE__);
    return result;
}

// Codes the record completely in the buffer before the file is touched, so a record that cannot be
// coded leaves no bytes behind. Until the record is written, `recordCount` holds the old count,
// which is also what a refused call returns in it.
int CDatafiles::AddRecord(int typeIndex, SDisRecord* record, std::uint32_t size, std::uint32_t& recordCount) {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    recordCount = m_recordCount;
    int result = 0;
    // The lambda lets each refusal leave early and still reach the closing trace line.
    [&] {
        if (!m_coder) {
            m_trace->Error("AddRecord : size", static_cast<int>(size), __FILE__, __LINE__);
            return;
        }
        if (typeIndex < 0 || typeIndex > 2 || record == nullptr) {
            result = kBadType;
            return;
        }
        XDR* encoder = &m_coder->encoder;
        const bool encoded = xdr_DisRecord(encoder, record);
        // Taken before the rewind, which sets the position back to 0 and would lose the length.
        const std::size_t length = xdr_getpos(encoder);
        if (!xdr_setpos(encoder, 0)) {
            m_trace->Warning("Unable to set XDR pointeur at position 0", errno, __FILE__, __LINE__);
        }
        if (!encoded) {
            m_trace->Error("Encoder Not OK", 0, __FILE__, __LINE__);
            return;
        }
        if (m_completed) {
            // Holds a trailer: a record appended now would follow it.
            m_trace->Error("AddRecord: file completed and not delivered", 0, __FILE__, __LINE__);
            result = kNotOpened;
            return;
        }
        // The file may be closed after a delete, a rename or a failed creation; an existing one is
        // continued before a new one is made.
        if (!m_file && !OpenAndLock()) {
            result = CreateNewDataFile();
        }
        if (!m_file) {
            m_trace->Error("AddRecord: pb opening file", result, __FILE__, __LINE__);
            result = kNotOpened;
            return;
        }
        if (::lseek(m_file.Get(), 0, SEEK_END) < 0 || !WriteAll(m_file.Get(), m_buffer.data(), length)) {
            m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "AddRecord: write failed: %s",
                           std::strerror(errno));
            result = kShortWrite;
            return;
        }
        // Must follow the write: IncRecordCount clears the buffer that holds the coded record, and
        // a count raised first would announce a record that might not arrive.
        m_recordCount = static_cast<std::uint32_t>(IncRecordCount());
        recordCount = m_recordCount;
    }();
    m_trace->Trace(CTrace::kDebug, result, __FILE__, __LINE__, "End of AddRecord in %s file : %s", TypeName(typeIndex),
                   m_path);
    return result;
}

// Answers from memory without reading the file.
int CDatafiles::GetNumberRecords(std::uint32_t& count) const {
    count = m_recordCount;
    return 0;
}

// Raises the count found in the file's header, not the one in memory, and returns it. When the
// header cannot be read, the count in memory is returned unchanged.
int CDatafiles::IncRecordCount() {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    DisFileHeader header{};
    if (!m_coder) {
        m_trace->Error("IncRecordCount XDR null pointer", 0, __FILE__, __LINE__);
        return static_cast<int>(m_recordCount);
    }
    if (!m_file || !ReadHeader(header)) {
        m_trace->Error("IncRecordCount - header not read", errno, __FILE__, __LINE__);
        return static_cast<int>(m_recordCount);
    }
    ++header.RecordCount;
    if (!WriteHeader(header)) {
        m_trace->Error("IncRecordCount - header not written", errno, __FILE__, __LINE__);
    }
    m_trace->Debug("End IncRecordCount : ", static_cast<int>(header.RecordCount), __FILE__, __LINE__);
    return static_cast<int>(header.RecordCount);
}

// Completes the ".tmp" file and closes it; 1 means that it holds its trailer, 0 that it does not.
int CDatafiles::CloseCurrentDataFile() {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    if (!m_file && !OpenAndLock()) {
        m_trace->Trace(CTrace::kError, errno, __FILE__, __LINE__, "CloseCurrentDataFile - unable to open %s: %s",
                       m_path, std::strerror(errno));
        return 0;
    }
    if (m_completed) {
        // Already holds its trailer (an earlier copy failed): only sign and copy again.
        UnlockAndClose();
        return 1;
    }
    DisFileHeader header{};
    int result = 0;
    if (m_coder && ReadHeader(header)) {
        // Station and time set at creation are replaced by those at closing, while the record
        // count stays as read.
        header.StationId = StationId();
        header.DateTime = Now();
        if (WriteHeader(header)) {
            const unsigned char trailer[kTrailerSize] = {};
            result = (::lseek(m_file.Get(), 0, SEEK_END) >= 0 && WriteAll(m_file.Get(), trailer, kTrailerSize)) ? 1 : 0;
        }
    }
    if (result == 0) {
        m_trace->Error("CloseCurrentDataFile - file not completed", errno, __FILE__, __LINE__);
    } else {
        // Keeps a second close from adding another trailer and makes AddRecord refuse records
        // until a new file is started.
        m_completed = true;
    }
    UnlockAndClose();
    m_trace->Debug("End CloseCurrentDataFile", result, __FILE__, __LINE__);
    return result;
}

// Returns kNotCompleted when the trailer could not be written, kCopyFailed when the copy failed,
// otherwise the result of creating the next file. `closeReason` only goes into the trace.
int CDatafiles::CloseFile(std::string_view finalPath, int closeReason) {
    // Goes first because only one file can wait: if this delivery succeeds, the place is free
    // should the copy below fail too.
    RetryPending();
    int result = kNotCompleted;
    const std::string final(finalPath.substr(0, kMaxPath));
    if (CloseCurrentDataFile() != 0) {
        if (m_signer == nullptr || !m_signer->CertifyAndSignFile(m_path)) {
            m_trace->Error("In CloseFile() - Could not certify and sign file: '" + m_path + "'", closeReason, __FILE__,
                           __LINE__);
        }
        std::error_code error;
        // A copy rather than a move: if it fails, the completed file is still there under its
        // ".tmp" name.
        fs::copy_file(platform::MapPath(m_path), platform::MapPath(final), fs::copy_options::overwrite_existing, error);
        if (!error) {
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In CloseFile() - File correctly moved from %s to %s",
                           m_path, final);
            result = CreateNewDataFile();
        } else {
            m_trace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                           "In CloseFile() - Could not move file from %s to %s", m_path, final);
            result = kCopyFailed;
            // Creating a file empties the ".tmp" path, so it may happen only once the completed
            // file has left that name. Otherwise the file stays completed and the next close
            // copies it again.
            if (SetAsideCompleted(final)) {
                CreateNewDataFile();
            }
        }
    }
    m_trace->Debug("End of CloseFile", result, __FILE__, __LINE__);
    return result;
}

// Renames the completed file so that logging can go on. With "tmp/a.tmp" and the final path
// "out/a.dat" it waits as "tmp/a.dat.pending".
bool CDatafiles::SetAsideCompleted(const std::string& finalPath) {
    if (!m_pendingPath.empty()) {
        return false;  // one waits already; this one stays completed under its ".tmp" name
    }
    // Next to the ".tmp" file: the final folder may be what failed.
    const auto nameStart = finalPath.find_last_of("\\/");
    const auto folderEnd = m_path.find_last_of("\\/");
    const std::string folder = folderEnd == std::string::npos ? std::string() : m_path.substr(0, folderEnd + 1);
    const std::string pending =
        folder + (nameStart == std::string::npos ? finalPath : finalPath.substr(nameStart + 1)) + ".pending";
    std::error_code error;
    fs::rename(platform::MapPath(m_path), platform::MapPath(pending), error);
    if (error) {
        m_trace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                       "In CloseFile() - completed file %s kept, no record is added until it is delivered", m_path);
        return false;
    }
    // Set only after the rename succeeded, so a path stored here stands for a file that was really
    // moved.
    m_pendingPath = pending;
    m_pendingFinal = finalPath;
    m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "In CloseFile() - %s waits as %s for a new copy", finalPath,
                   pending);
    return true;
}

// Takes the first free name, so earlier damaged files are kept: when "a.tmp.damaged" exists,
// "a.tmp.damaged1" is tried, up to 999.
void CDatafiles::SetAsideDamaged() {
    // Kept for the operator under a name that no file search of the log takes for a data file.
    std::error_code error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string aside =
            m_path + (attempt == 0 ? std::string(".damaged") : platform::Format(".damaged%d", attempt));
        const auto target = platform::MapPath(aside);
        if (fs::exists(target, error)) continue;
        fs::rename(platform::MapPath(m_path), target, error);
        // Only a name already taken leads to the next number; a failed rename ends the search.
        if (error) break;
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "CDatafiles - %s set aside as %s", m_path, aside);
        return;
    }
    m_trace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__, "CDatafiles - %s could not be set aside: %s",
                   m_path, error.message());
}

// True when no file waits any more. After a failed copy both paths stay set, so the next CloseFile
// tries again.
bool CDatafiles::RetryPending() {
    if (m_pendingPath.empty()) return true;
    std::error_code error;
    fs::copy_file(platform::MapPath(m_pendingPath), platform::MapPath(m_pendingFinal),
                  fs::copy_options::overwrite_existing, error);
    if (error) return false;
    // Once copied, the file counts as delivered: the paths are cleared even when the removal
    // fails.
    fs::remove(platform::MapPath(m_pendingPath), error);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In CloseFile() - File correctly moved from %s to %s",
                   m_pendingPath, m_pendingFinal);
    m_pendingPath.clear();
    m_pendingFinal.clear();
    return true;
}

// Removes the ".tmp" file without starting another; the next AddRecord creates it. Count and
// completed flag are reset only when the file is really gone, so after a failure they still
// describe it.
int CDatafiles::DeleteCurrentFile() {
    if (m_file) {
        m_trace->Printf("CDatafiles::DeleteCurrentFile - file open / closing", 0, __FILE__, __LINE__);
        UnlockAndClose();
    }
    int result = kNotDeleted;
    if (::unlink(platform::MapPath(m_path).c_str()) == 0) {
        m_recordCount = 0;
        m_completed = false;
        result = 0;
    }
    m_trace->Debug("End DeleteFile", result, __FILE__, __LINE__);
    return result;
}

// Moves the current file to the ".tmp" name of a new final path and goes on with it there. The
// result is 0 only when the move and the reopening both succeeded, or when there was nothing to
// change.
int CDatafiles::RenameCurrentDataFile(std::string_view newFinalPath) {
    int result = kNotRenamed;
    m_trace->Printf("RenameCurrentDataFile() - start", 0, __FILE__, __LINE__);
    if (newFinalPath.empty()) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "In RenameCurrentDataFile() - new file name is empty, current = %s", m_path);
        return result;
    }
    const std::string newPath = TmpPathOf(newFinalPath);
    // Compared after the extension was replaced, so "a.dat" and "a.bak" are the same file here,
    // "a.tmp".
    if (newPath.substr(0, kMaxPath - 1) == m_path.substr(0, kMaxPath - 1)) {
        return 0;
    }
    UnlockAndClose();
    std::error_code error;
    fs::rename(platform::MapPath(m_path), platform::MapPath(newPath), error);
    if (error) {
        m_trace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                       "In RenameCurrentDataFile() - Move from %s to %s FAILED !!!, error = %d", m_path, newPath,
                       error.value());
    }
    const std::string oldPath = m_path;
    // The new path holds even after a failed move; the old file then stays under its old name.
    m_path = newPath;
    if (error) {
        // The next record creates a new file under the new path.
        m_completed = false;
    } else if (OpenAndLock()) {
        ::lseek(m_file.Get(), 0, SEEK_END);
        ::fsync(m_file.Get());
        result = 0;
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                       "In RenameCurrentDataFile() - File successfully renamed from %s to %s ", oldPath, newPath);
    }
    m_trace->Debug("End RenameCurrentDataFile", result, __FILE__, __LINE__);
    return result;
}
