/*
 * Wraps the read and write system calls so that callers get whole buffers. Four of the functions
 * share one loop, TransferAll, and pass it a lambda with the actual call; ReadSome stands apart
 * and makes a single successful call.
 */
#include "platform/FdIo.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Calls `transfer(buffer, left, done)` until every byte went or it fails.
template <class Buffer, class Transfer>
ssize_t TransferAll(Buffer* data, std::size_t size, bool stopAtEnd, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(data + done, size - done, done);
        // Nothing was moved, so the same call is repeated with `done` unchanged.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // Zero means end of file for a read, and the short count is returned. For a write it is an
        // error, and errno is set here because the call itself did not fail.
        if (n == 0) {
            if (stopAtEnd) break;
            errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
    return TransferAll(static_cast<const char*>(data), size, false,
                       [fd](const char* from, std::size_t left, std::size_t) { return ::write(fd, from, left); }) >= 0;
}

bool PWriteAll(int fd, const void* data, std::size_t size, off_t offset) {
    return TransferAll(static_cast<const char*>(data), size, false,
                       [fd, offset](const char* from, std::size_t left, std::size_t done) {
                           // pwrite leaves the file position alone, so the offset must advance by
                           // hand: if 60 of 100 bytes at 4096 went out, the next call writes 40 at
                           // 4156.
                           return ::pwrite(fd, from, left, offset + static_cast<off_t>(done));
                       }) >= 0;
}

ssize_t ReadFull(int fd, void* data, std::size_t size) {
    return TransferAll(static_cast<char*>(data), size, true,
                       [fd](char* into, std::size_t left, std::size_t) { return ::read(fd, into, left); });
}

ssize_t PReadFull(int fd, void* data, std::size_t size, off_t offset) {
    return TransferAll(static_cast<char*>(data), size, true,
                       [fd, offset](char* into, std::size_t left, std::size_t done) {
                           return ::pread(fd, into, left, offset + static_cast<off_t>(done));
                       });
}

ssize_t ReadSome(int fd, void* data, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace platform
