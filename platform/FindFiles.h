#pragma once
// Folder searches with Windows wildcards ("D:\KIV\log\*_*.txt"), listed in name order.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Windows wildcard match, ignoring case: '*' any run of characters, '?' one
// character. A pattern ending in ".*" also matches names without a dot, so
// "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

enum class FindWhat { FilesAndFolders, FilesOnly, FoldersOnly };

struct FoundFile {
    std::string name;            // as it exists on disk
    std::filesystem::path path;  // the mapped folder / name
    bool isFolder = false;
    std::uintmax_t size = 0;  // 0 for folders
};

// Entries of the pattern's folder (mapped with MapPath; no folder part = the
// working folder) whose names match the pattern's last component, sorted by
// name ignoring case (the order a Windows search returns them in; "first file"
// is the front). "." and ".." are never listed. A missing folder gives nothing.
std::vector<FoundFile> FindFiles(std::string_view windowsPattern, FindWhat what = FindWhat::FilesAndFolders);

}  // namespace platform
