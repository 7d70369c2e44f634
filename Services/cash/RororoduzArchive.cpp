/*
 * Prunes a folder by age and tells whether a path lies below a given root. CleanArchiveFolder does
 * not call IsInsideRoot, so a caller wanting that limit must check before cleaning. Failures are
 * not reported: an entry that cannot be read or removed just stays uncounted.
 */
#include "Services/cash/RororoduzArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/FindFiles.h"

namespace fs = std::filesystem;

namespace rororoduz {

namespace {

constexpr long kSecondsADay = 86400;

// The entry's own last write time (a link's, not its target's).
bool LastWrite(const fs::path& entry, std::time_t& time) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) return false;
    time = info.st_mtime;
    return true;
}

// A folder (not a link to one) that cannot be removed because it is not empty:
// its text files go, then the folder once more.
bool RemoveFolderWithTexts(const fs::path& folder) {
    std::error_code error;
    if (fs::remove(folder, error)) return true;
    // The listing is copied first, because removing entries during a directory iteration leaves it
    // unspecified whether the iterator still sees them.
    std::vector<fs::directory_entry> children;
    for (const fs::directory_entry& child : fs::directory_iterator(folder, error)) children.push_back(child);
    for (const fs::directory_entry& child : children) {
        std::error_code childError;
        if (child.is_symlink(childError) || !child.is_directory(childError)) {
            if (platform::WildcardMatch("*.txt", child.path().filename().string()))
                fs::remove(child.path(), childError);
        }
    }
    // Succeeds only if nothing else was inside; a subfolder or another file type keeps the folder,
    // though its texts are gone.
    return fs::remove(folder, error);
}

}  // namespace

bool IsInsideRoot(const fs::path& folder, const fs::path& root) {
    std::error_code error;
    const fs::path resolvedRoot = fs::weakly_canonical(root, error);
    if (error) return false;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (error || resolved == resolvedRoot) return false;
    // Compares whole path components, so /a/bc is not inside /a/b, which a plain string prefix
    // would accept.
    const auto ends = std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end());
    return ends.first == resolvedRoot.end();
}

int CleanArchiveFolder(const fs::path& folder, long days, std::time_t now) {
    if (days <= 0) return 0;
    int removed = 0;
    std::error_code error;
    // With days 2 the limit is now - 172800; an entry written exactly at the limit is kept.
    const std::time_t limit = now - static_cast<std::time_t>(days) * kSecondsADay;
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) entries.push_back(entry);
    for (const fs::directory_entry& entry : entries) {
        std::time_t written = 0;
        if (!LastWrite(entry.path(), written) || written >= limit) continue;
        std::error_code entryError;
        const bool folderEntry = !entry.is_symlink(entryError) && entry.is_directory(entryError);
        const bool gone = folderEntry ? RemoveFolderWithTexts(entry.path()) : fs::remove(entry.path(), entryError);
        // Entries that cannot be removed are skipped.
        if (gone) ++removed;
    }
    return removed;
}

}  // namespace rororoduz
