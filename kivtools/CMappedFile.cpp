/*
 * Maps a whole file into memory for shared reading and writing, and holds an exclusive lock on it
 * for as long as it is open. Open closes any earlier mapping, locks the file, creates or refills
 * it when the required size asks for that, and maps it last. Failures on the way go through Close,
 * which copes with a half-finished state. The view pointer is handed out only on success and is
 * valid until Close.
 */
#include "kivtools/CMappedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "platform/FdIo.h"
#include "platform/PathMap.h"

namespace {

// One writer at a time, as the file is shared for reading only.
bool LockForWriting(int fd) {
    // The lock belongs to this one opening of the file, so a second CMappedFile is refused even
    // within the same process. LOCK_NB makes that refusal immediate; only an interrupting signal
    // leads to another try.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Real zero bytes rather than a hole, so a full disk fails here and not as a
// fault when the view is written.
bool FillWithZeros(int fd, std::uint32_t size) {
    if (::ftruncate(fd, 0) != 0) return false;
    const std::vector<char> zeros(64 * 1024, 0);
    for (std::uint64_t done = 0; done < size; done += zeros.size()) {
        // The last chunk is shortened to what is left: 100000 bytes are written as 65536 and then
        // 34464.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), size - done));
        if (!platform::PWriteAll(fd, zeros.data(), chunk, static_cast<off_t>(done))) return false;
    }
    return true;
}

}  // namespace

CMappedFile::~CMappedFile() { Close(); }

bool CMappedFile::Open(std::string_view fileName, void*& view, std::size_t& size, bool& created,
                       std::uint32_t requiredSize, bool resize) {
    try {
        return OpenOrThrow(fileName, view, size, created, requiredSize, resize);
    } catch (const std::exception&) {
        // An exception can come after the file was opened or even mapped, so whatever was acquired
        // is released here.
        Close();
        return false;
    }
}

bool CMappedFile::OpenOrThrow(std::string_view fileName, void*& view, std::size_t& size, bool& created,
                              std::uint32_t requiredSize, bool resize) {
    Close();
    created = false;
    size = 0;
    const std::filesystem::path path = platform::MapPath(fileName);
    if (path.empty()) return false;

    // Opened without O_CREAT, so a missing file is not created when no size was required.
    m_file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_file >= 0) {
        if (!LockForWriting(m_file)) {  // held by another writer: never rewrite it
            Close();
            return false;
        }
        struct stat st {};
        if (::fstat(m_file, &st) == 0) size = static_cast<std::size_t>(st.st_size);
    }

    if (requiredSize != 0 && size != requiredSize) {
        if (m_file >= 0 && !resize) {
            Close();
            return false;
        }
        if (m_file < 0) {
            m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (m_file < 0 || !LockForWriting(m_file)) {
                Close();
                return false;
            }
        }
        if (!FillWithZeros(m_file, requiredSize)) {
            Close();
            return false;
        }
        size = requiredSize;
        created = true;
    }

    // An existing but empty file ends here when no size was required, as mmap rejects a length of
    // 0.
    if (m_file < 0 || size == 0) {
        Close();
        return false;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_file, 0);
    if (mapped == MAP_FAILED) {
        Close();
        return false;
    }
    m_view = mapped;
    m_viewSize = size;
    m_fileName = std::string(fileName);
    view = m_view;
    return true;
}

void CMappedFile::Close() {
    m_fileName.clear();
    // Each handle is reset once released, so repeated calls do nothing more. Closing the
    // descriptor also gives up the lock.
    if (m_view != nullptr) {
        ::munmap(m_view, m_viewSize);
        m_view = nullptr;
        m_viewSize = 0;
    }
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
}
