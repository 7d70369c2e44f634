/*
 * Turns Windows paths, library names and program names into Linux paths. MapPath does the central
 * work: it picks a base, resolves "." and ".." on the text alone, then walks the remaining
 * components and asks MatchNameNoCase for the spelling found on disk. The library and program
 * mappings rewrite the file name themselves and go through MapPath for a folder part. A name that
 * does not exist still gives a path, so a result does not show that the file is there.
 */
#include "platform/PathMap.h"

#include "platform/NoCase.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        const std::size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i > start) parts.push_back(path.substr(start, i - start));
    }
    return parts;
}

// symlink_status does not follow links, so a dangling link still counts as a name that is taken. A
// path that cannot be examined counts as absent.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Splits "dir\name" into its folder part (with the separator) and the name.
std::pair<std::string_view, std::string_view> SplitFolder(std::string_view path) {
    const auto pos = path.find_last_of("\\/");
    if (pos == std::string_view::npos) return {std::string_view{}, path};
    return {path.substr(0, pos + 1), path.substr(pos + 1)};
}

}  // namespace

fs::path ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path InstallRoot() {
    if (const char* root = std::getenv("KIV_ROOT"); root && *root) return fs::path(root);
    return ProgramFolder().parent_path();
}

// The exact name is tried first, which saves reading the folder in the common case. If the folder
// cannot be opened, the loop does not run and the result is empty.
std::optional<std::string> MatchNameNoCase(const fs::path& folder, std::string_view name) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    if (Exists(dir / std::string(name))) return std::string(name);
    std::error_code ec;
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        // Several names may differ only by case here; take the first in name order.
        if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = std::move(entry);
    }
    return best;
}

fs::path MapPath(std::string_view windowsPath) {
    if (windowsPath.empty()) return {};

    fs::path base;  // what the written components are appended to
    std::string_view rest = windowsPath;
    bool relative = false;
    if (windowsPath.size() >= 2 && windowsPath[1] == ':' &&
        ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') || (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'))) {
        const fs::path root = InstallRoot();
        const std::string drive(1, FoldCase(windowsPath[0]));
        // "c:\x" looks for a folder "C" under the root, then for "c"; with neither there, the
        // upper-case letter is used.
        base = root / MatchNameNoCase(root, drive).value_or(drive);
        rest = windowsPath.substr(2);
    } else if (IsSeparator(windowsPath[0])) {
        base = "/";
    } else {
        relative = true;
    }

    // Lexical "." and "..": leading ".." of a relative path stay, a drive or "/" is never left.
    std::vector<std::string_view> parts;
    // The relative path "a\..\..\b" drops "a", counts one leading ".." and gives "../b". "C:\..\b"
    // has nothing to drop, so its ".." is ignored.
    std::size_t leadingUp = 0;
    for (std::string_view part : SplitComponents(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            else if (relative)
                ++leadingUp;
            continue;
        }
        parts.push_back(part);
    }

    fs::path result = base;
    for (std::size_t i = 0; i < leadingUp; ++i) result /= "..";
    // probe is the folder searched and result the path returned. They differ when a relative path
    // has no leading "..": probe then starts at "." while result stays free of a "./" prefix.
    fs::path probe = relative ? (result.empty() ? fs::path(".") : result) : result;
    bool existing = true;  // once a component is missing, the rest cannot exist
    for (std::string_view part : parts) {
        std::string name(part);
        if (existing) {
            if (auto match = MatchNameNoCase(probe, name))
                name = std::move(*match);
            else
                existing = false;
        }
        result /= name;
        probe /= name;
    }
    // Reached when a relative path cancels itself out, as "a\.." does; it then means the working
    // folder.
    if (result.empty()) return relative ? fs::path(".") : base;
    if (IsSeparator(windowsPath.back()) && !parts.empty()) result += "/";
    return result;
}

fs::path MapLibraryName(std::string_view name) {
    const auto [folderPart, fileName] = SplitFolder(name);
    if (!EndsWithNoCase(fileName, ".dll")) {
        if (folderPart.empty()) return fs::path(std::string(name));
        return MapPath(name);
    }
    const fs::path folder = folderPart.empty() ? ProgramFolder() : MapPath(folderPart);
    const std::string stem(fileName.substr(0, fileName.size() - 4));
    for (const std::string& candidate : {"lib" + stem + ".so", stem + ".so"})
        if (auto match = MatchNameNoCase(folder, candidate)) return folder / *match;
    return folder / ("lib" + stem + ".so");
}

std::string ProgramFileName(std::string_view name) {
    // The length test keeps a bare ".exe" from becoming an empty name.
    return std::string(EndsWithNoCase(name, ".exe") && name.size() > 4 ? name.substr(0, name.size() - 4) : name);
}

fs::path MapProgramName(std::string_view folder, std::string_view name) {
    const fs::path dir = folder.empty() ? ProgramFolder() : MapPath(folder);
    const std::string stem = ProgramFileName(name);
    if (auto match = MatchNameNoCase(dir, stem)) return dir / *match;
    return dir / stem;
}

// Compares whole components, so "/a/bc" is not inside "/a/b". Something must be left of the path
// after the folder is used up, so "/a/b" is not inside itself.
bool LiesInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the trailing separator of a folder
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

}  // namespace platform
