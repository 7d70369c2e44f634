/*
 * Writes a ZIP archive through minizip and reports success only once it has been synced to disk.
 * The constructor opens the archive, AddFile adds an entry, and Close finishes it. A failed entry
 * is remembered in m_failed, so Close reports failure even when minizip itself finishes the
 * archive without error. After Close the handle is null, and further AddFile or Close calls return
 * -1.
 */
#include "Parcolin/CZipWriter.h"

#include "kivtools/UniqueFd.h"
#include "platform/FdIo.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFailure = -1;
constexpr std::size_t kChunk = 64 * 1024;

zip_fileinfo EntryInfo(const struct stat& st) {
    // Zeroed first, so a time that localtime_r cannot convert leaves the date fields at 0 instead
    // of undefined.
    zip_fileinfo info{};
    struct tm local {};
    const time_t mtime = st.st_mtime;
    if (localtime_r(&mtime, &local)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        // tm_year counts from 1900, so 124 becomes 2024; the month needs no such shift, as minizip
        // also counts it from 0.
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    return info;
}

bool SyncPath(const std::filesystem::path& path, int flags) {
    const UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    return fd && ::fsync(fd.Get()) == 0;
}

}  // namespace

CZipWriter::CZipWriter(std::filesystem::path archive) : m_archive(std::move(archive)) {
    m_zip = zipOpen64(m_archive.c_str(), APPEND_STATUS_CREATE);
}

CZipWriter::~CZipWriter() {
    // Reached with an open handle only when Close was not called; the archive is then finished
    // without a sync, and its outcome is lost.
    if (m_zip) zipClose(static_cast<zipFile>(m_zip), nullptr);
}

int CZipWriter::AddFile(const std::filesystem::path& source, std::string_view entryName) {
    if (!m_zip) return kFailure;
    auto* zip = static_cast<zipFile>(m_zip);

    // Non-blocking open so that a FIFO in place of a file cannot hang us.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_failed = true;
        return kFailure;
    }

    const zip_fileinfo info = EntryInfo(st);
    // A classic ZIP size field has 32 bits and reserves 0xffffffff as a marker, so files from that
    // size up need the zip64 form. It must be chosen now, as the entry's header is written before
    // its data.
    const int zip64 = static_cast<std::uintmax_t>(st.st_size) >= 0xffffffffu ? 1 : 0;
    const std::string name(entryName);
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK) {
        m_failed = true;
        return kFailure;
    }

    int result = ZIP_OK;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t got = platform::ReadSome(in.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            result = kFailure;
            break;
        }
        if (got == 0) break;
        if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
            result = kFailure;
            break;
        }
    }
    // The entry is closed after a read or write error too, so that the archive can still be
    // finished. A successful close leaves an earlier failure in `result` untouched.
    if (zipCloseFileInZip(zip) != ZIP_OK) result = kFailure;
    if (result != ZIP_OK) m_failed = true;
    return result;
}

int CZipWriter::Close() {
    if (!m_zip) return kFailure;
    const int closed = zipClose(static_cast<zipFile>(m_zip), nullptr);
    // Cleared whatever zipClose returned, since the handle must not be used again and the
    // destructor would otherwise close it a second time.
    m_zip = nullptr;
    if (closed != ZIP_OK || m_failed) return kFailure;
    // The archive and its folder entry must be on disk before anyone deletes
    // what it holds.
    if (!SyncPath(m_archive, O_RDONLY)) return kFailure;
    // A bare name such as "a.zip" has no parent path, so the current folder is synced instead.
    const std::filesystem::path folder = m_archive.has_parent_path() ? m_archive.parent_path() : ".";
    if (!SyncPath(folder, O_RDONLY | O_DIRECTORY)) return kFailure;
    return 0;
}
