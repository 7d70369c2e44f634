#pragma once
// Pruning of the coin acceptor's low-level trace archive: entries of the folder
// whose last write is older than the age limit go; a subfolder that stays
// non-empty loses its text files and is removed when that empties it. Links are
// removed as links and never followed.
#include <ctime>
#include <filesystem>

namespace rororoduz {

// True when `folder` (already mapped) resolves inside `root` and is not the root itself.
bool IsInsideRoot(const std::filesystem::path& folder, const std::filesystem::path& root);

// Cleans `folder` of entries older than `days` days before `now`; nothing when
// days is 0 or less. The number of entries removed.
int CleanArchiveFolder(const std::filesystem::path& folder, long days, std::time_t now);

}  // namespace rororoduz
