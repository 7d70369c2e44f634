/*
 * Copies the regular files of one folder into another, without descending into sub-folders. A
 * folder that cannot be made or opened ends the work at once with listed false, while a file that
 * fails to copy only marks the result and the loop goes on. The caller can thus tell an exchange
 * that never started from one that is partly done.
 */
#include "Appli/src/maintenance/devices/RemovableDiskExchange.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "kivtools/DirectoryTools.h"
#include "platform/PathMap.h"
#include "platform/RemovableMedia.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 5;

}  // namespace

FolderCopyOutcome CopyFolderFiles(const std::string& source, const std::string& destination) {
    FolderCopyOutcome outcome;
    if (!EnsureDirectory(source) || !EnsureDirectory(destination)) {
        outcome.result = kFailed;
        outcome.listed = false;
        return outcome;
    }
    const fs::path from = platform::MapPath(source);
    const fs::path to = platform::MapPath(destination);
    DIR* const folder = ::opendir(from.c_str());
    if (folder == nullptr) {
        outcome.result = kFailed;
        outcome.listed = false;
        return outcome;
    }
    // The names are gathered and the folder closed before the first copy, so copying cannot
    // disturb the listing; sorting gives a fixed order, which readdir does not promise.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        // lstat describes a link itself, not its target, so a link to a regular file fails the
        // S_ISREG test.
        const bool known = ::lstat((from / name).c_str(), &st) == 0;
        if (!known || !S_ISREG(st.st_mode)) {
            // Sub-folders are not part of the exchange; links and the like are never followed.
            if (!known || !S_ISDIR(st.st_mode)) outcome.skipped.push_back(name);
            continue;
        }
        if (!platform::CopyFileReplacing(from / name, to / name)) {
            outcome.result = kFailed;
            outcome.failed.push_back(name);
        }
    }
    return outcome;
}
