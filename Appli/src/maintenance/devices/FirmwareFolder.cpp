/*
 * Lists the regular files a firmware folder offers and checks a chosen one again before its path
 * goes to a device. Both functions work on the mapped form of the settings' path and share the
 * same tests of name and file type. The path returned is the unmapped one.
 */
#include "Appli/src/maintenance/devices/FirmwareFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kivtools/DirectoryTools.h"
#include "platform/PathMap.h"

namespace {

namespace fs = std::filesystem;

bool SafeName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

bool IsRegularFile(const fs::path& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a regular file does not count.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

FirmwareListing ListFirmwareFolder(const std::string& folder) {
    FirmwareListing listing;
    if (folder.empty()) return listing;
    listing.folderSet = true;
    if (!EnsureDirectory(folder)) return listing;
    const fs::path mapped = platform::MapPath(folder);
    std::error_code error;
    // An error ends the walk, and the names found so far are kept.
    for (fs::directory_iterator it(mapped, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (SafeName(name) && IsRegularFile(it->path())) listing.files.push_back(name);
    }
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

std::optional<std::string> CheckedFirmwarePath(const std::string& folder, const std::string& name, char separator) {
    if (folder.empty() || !SafeName(name)) return std::nullopt;
    const std::string path = folder + separator + name;
    const fs::path mapped = platform::MapPath(path);
    std::error_code error;
    const fs::path realFolder = fs::canonical(platform::MapPath(folder), error);
    if (error) return std::nullopt;
    const fs::path realFile = fs::canonical(mapped, error);
    // The type is tested on the unresolved path, since canonical has already followed any link in
    // realFile.
    if (error || !IsRegularFile(mapped) || !platform::LiesInside(realFile, realFolder)) return std::nullopt;
    return path;
}
