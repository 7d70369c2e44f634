#pragma once
// Whole-buffer reads and writes on a file descriptor that carry on after a
// signal interrupts them and after short transfers. Only system calls, so
// they are safe between fork and exec.
#include <sys/types.h>

#include <cstddef>

namespace platform {

// Writes every byte; false on an error (errno set) or a write that makes no progress.
bool WriteAll(int fd, const void* data, std::size_t size);
bool PWriteAll(int fd, const void* data, std::size_t size, off_t offset);

// Reads until `size` bytes arrived or the file ends: the count read, or -1 on an error (errno set).
ssize_t ReadFull(int fd, void* data, std::size_t size);
ssize_t PReadFull(int fd, void* data, std::size_t size, off_t offset);

// One read, repeated only when a signal interrupted it: what read returns.
ssize_t ReadSome(int fd, void* data, std::size_t size);

}  // namespace platform
