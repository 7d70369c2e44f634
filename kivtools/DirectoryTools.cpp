/*
 * Creates, lists, copies and deletes folders given as Windows paths. The public functions trim a
 * trailing separator, map the path onto this machine and pass it to recursive helpers that work on
 * mapped paths only. Filesystem calls use error codes, and copying and deleting carry on past a
 * single entry that fails, so a failure result can leave part of the work done. Links are checked
 * before folders throughout, because the folder test follows them.
 */
#include "kivtools/DirectoryTools.h"

#include "kivtools/CTrace.h"
#include "platform/FindFiles.h"
#include "platform/PathMap.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kCopyFailed = 25;
constexpr int kShellCopyFailed = 5;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Takes off one separator at most, so callers can append their own "\\" without doubling it.
std::string_view WithoutTrailingSeparator(std::string_view path) {
    if (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
    return path;
}

// Does not follow links, so a link with a missing target still exists. An entry whose status
// cannot be read counts as missing.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Follows links: a link to a folder is a folder here. Code that must not enter the target asks
// IsSymlink first.
bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool IsSymlink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// Adds the owner's write bit (the counterpart of clearing a read-only attribute).
void MakeWritable(const fs::path& p) {
    std::error_code ec;
    const auto perms = fs::symlink_status(p, ec).permissions();
    if (!ec && (perms & fs::perms::owner_write) == fs::perms::none)
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
}

// `attempted` tells that at least one folder was missing. `lastCreated` belongs to the last folder
// tried, which need not be the last part of the path.
struct WalkResult {
    bool lastExists = false;
    bool attempted = false;
    bool lastCreated = false;
};

// Walks the mapped path from its start and creates each missing folder.
WalkResult WalkAndCreate(std::string_view path) {
    WalkResult result;
    path = WithoutTrailingSeparator(path);
    if (path.empty()) return result;
    const fs::path mapped = platform::MapPath(path);
    fs::path prefix;
    for (const fs::path& part : mapped) {
        prefix /= part;
        // The root cannot be created, and an empty part adds no folder of its own.
        if (part == "/" || part.empty()) continue;
        if (Exists(prefix)) continue;
        std::error_code ec;
        result.attempted = true;
        // A failure does not end the walk; the parts below it are still tried. create_directory
        // also gives false, without an error, when someone else made the folder in between.
        result.lastCreated = fs::create_directory(prefix, ec) && !ec;
    }
    // Asked of the disk and not taken from the flags, so a folder made by another process counts
    // and a plain file at that path does not.
    result.lastExists = IsFolder(mapped);
    return result;
}

void TraceNotDeleted(CTrace* trace, const fs::path& p) {
    if (trace) trace->Warning(p.string() + " couldn't be deleted", 0, __FILE__, __LINE__);
}

// Empties the folder depth first and then removes it. An entry that stays behind is traced and
// does not stop the loop, but it makes the final remove fail, and so the result is false.
bool DeleteTree(const fs::path& folder, CTrace* trace) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::path entry = it->path();
        if (IsDotDirectory(entry.filename().string())) continue;
        std::error_code removeEc;
        // Must come before the folder test, which would follow the link and delete the contents of
        // its target.
        if (IsSymlink(entry)) {
            // The link goes, whatever it points at stays.
            if (!fs::remove(entry, removeEc)) TraceNotDeleted(trace, entry);
        } else if (IsFolder(entry)) {
            // Without the write bit on the folder, its own entries could not be removed.
            MakeWritable(entry);
            if (!DeleteTree(entry, trace)) TraceNotDeleted(trace, entry);
            fs::remove(entry, removeEc);
        } else {
            MakeWritable(entry);
            if (!fs::remove(entry, removeEc)) TraceNotDeleted(trace, entry);
        }
    }
    // A failed increment can also end the loop, so its error is checked once more here.
    if (ec) return false;
    std::error_code removeEc;
    return fs::remove(folder, removeEc) && !removeEc;
}

bool CopyOneFile(const fs::path& from, const fs::path& to, bool failIfExists) {
    // Replacing a file opens it for writing, which a missing write bit would refuse.
    if (Exists(to)) MakeWritable(to);
    std::error_code ec;
    // With `none`, copy_file reports an existing destination as an error.
    const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    return fs::copy_file(from, to, options, ec) && !ec;
}

// Copies a file or a whole folder onto `to`, replacing what exists; links are copied as links.
bool CopyEntry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (IsSymlink(from)) {
        // copy_symlink does not replace anything, so the old entry has to go first. A folder that
        // still has contents cannot be removed this way, and the copy then fails.
        if (Exists(to)) fs::remove(to, ec);
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    if (!IsFolder(from)) return CopyOneFile(from, to, false);
    fs::create_directories(to, ec);
    if (ec) return false;
    bool ok = true;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        // The copy stands left of && so that it runs even after an earlier entry failed.
        ok = CopyEntry(it->path(), to / it->path().filename()) && ok;
    }
    return ok;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// True when `inner` is `outer` or lies inside it (a folder copied into itself never ends).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    // Resolves links and ".." in the part that exists, so a destination not yet created can be
    // compared too.
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    // Compares whole path parts, not characters: "/a/b/c" lies within "/a/b", but "/a/bc" does
    // not. If `outer` cannot be resolved, its path is empty and the answer is true, which refuses
    // the copy.
    const auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

bool CopyInto(const fs::path& from, const fs::path& to) {
    // A link is exempt because only the link itself is copied, with no descent into its target.
    if (IsFolder(from) && !IsSymlink(from) && IsWithin(to, from)) return false;
    return CopyEntry(from, to);
}

}  // namespace

bool EnsureDirectory(std::string_view path) { return WalkAndCreate(path).lastExists; }

bool CreateDirectoryTree(std::string_view path) {
    const WalkResult result = WalkAndCreate(path);
    return result.attempted && result.lastCreated;
}

int CopyDirectoryFiles(std::string_view source, std::string_view destination, bool failIfExists) {
    if (!IsFolder(platform::MapPath(source))) return kCopyFailed;
    const std::string sourceFolder(WithoutTrailingSeparator(source));
    const std::string destinationFolder(WithoutTrailingSeparator(destination));
    int result = 0;
    for (const platform::FoundFile& file : platform::FindFiles(sourceFolder + "\\*.*", platform::FindWhat::FilesOnly)) {
        const fs::path to = platform::MapPath(destinationFolder + "\\" + file.name);
        // The remaining files are still copied after a failure.
        if (!CopyOneFile(file.path, to, failIfExists)) result = kCopyFailed;
    }
    return result;
}

bool DeleteDirectoryTree(std::string_view folder, CTrace* trace) {
    const fs::path mapped = platform::MapPath(WithoutTrailingSeparator(folder));
    // A folder that is itself a link is refused and left in place; only links found inside a
    // folder are removed.
    if (mapped.empty() || IsSymlink(mapped)) return false;
    return DeleteTree(mapped, trace);
}

bool IsDotDirectory(std::string_view name) { return name == "." || name == ".."; }

bool ListDirectory(std::string_view folder, std::vector<std::string>& names) {
    const std::string folderText(WithoutTrailingSeparator(folder));
    // Tells a folder that cannot be listed from an empty one, which gives true and adds no names.
    if (!IsFolder(platform::MapPath(folderText))) return false;
    for (platform::FoundFile& file : platform::FindFiles(folderText + "\\*", platform::FindWhat::FilesOnly))
        names.push_back(std::move(file.name));
    return true;
}

int ShellCopy(std::string_view sources, std::string_view destination) {
    sources = WithoutTrailingSeparator(sources);
    const fs::path to = platform::MapPath(WithoutTrailingSeparator(destination));
    if (sources.empty() || to.empty()) return kShellCopyFailed;

    const auto pos = sources.find_last_of("\\/");
    const std::string_view name = pos == std::string_view::npos ? sources : sources.substr(pos + 1);
    std::error_code ec;
    // Only the last part of the path is searched for wildcards.
    if (HasWildcard(name)) {
        // A pattern copies each match into the destination folder.
        fs::create_directories(to, ec);
        if (!IsFolder(to)) return kShellCopyFailed;
        // Stays true when there is nothing to copy, so an empty match is a success.
        bool ok = true;
        for (const platform::FoundFile& entry : platform::FindFiles(sources))
            ok = CopyInto(entry.path, to / entry.name) && ok;
        return ok ? 0 : kShellCopyFailed;
    }

    const fs::path from = platform::MapPath(sources);
    // Exists does not follow links, so a link with a missing target can be copied as well.
    if (!Exists(from)) return kShellCopyFailed;
    // Into an existing folder the source keeps its name; otherwise the destination is the copy.
    const fs::path target = IsFolder(to) ? to / from.filename() : to;
    return CopyInto(from, target) ? 0 : kShellCopyFailed;
}
