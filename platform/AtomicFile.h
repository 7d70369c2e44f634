#pragma once
// Whole-file replacement that readers never see half done, and a lock that
// serialises read-modify-write cycles on the files of one folder across
// threads and processes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Writes `bytes` to a temporary file in the target's folder, fsyncs it, renames
// it over `target` and fsyncs the folder. An existing file's permission bits
// are kept. The folder must exist. False (and no change) on failure.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Moves `from` to `target`, replacing it, and fsyncs both folders. Across file
// systems the content is written to `target` as WriteFileAtomically does, then
// `from` is removed. False on failure: `target` is unchanged or whole, and
// `from` stays unless the move was complete; errno tells why.
bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& target);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Exclusive flock on a folder, held for the object's life. Held() is false when
// the folder could not be opened (the caller then proceeds unserialised).
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform
