/*
 * Lists the entries of one folder whose names match a Windows wildcard pattern. FindFiles splits
 * the pattern at its last separator, maps the folder part to a real path, filters the names
 * through WildcardMatch and sorts the result.
 */
#include "platform/FindFiles.h"

#include "platform/NoCase.h"
#include "platform/PathMap.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool MatchFrom(std::string_view p, std::string_view n) {
    // Iterative glob with single backtrack point for the last '*'.
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && FoldCase(p[pi]) == FoldCase(n[ni])))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // Lets the star match nothing at first and notes where to resume. For "a*bc" against
            // "abbc", the c fails on the second b, so the star takes the first b and "bc" then
            // matches the rest.
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (MatchFrom(pattern, name)) return true;
    // "*.*" against "readme" fails on the dot at first; with ".*" removed, "*" matches.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::vector<FoundFile> FindFiles(std::string_view windowsPattern, FindWhat what) {
    std::vector<FoundFile> found;
    const auto pos = windowsPattern.find_last_of("\\/");
    // The separator stays in the folder part, so a pattern directly under the root does not look
    // like one without a folder.
    const std::string_view folderPart =
        pos == std::string_view::npos ? std::string_view{} : windowsPattern.substr(0, pos + 1);
    const std::string_view pattern = pos == std::string_view::npos ? windowsPattern : windowsPattern.substr(pos + 1);
    if (pattern.empty()) return found;
    const fs::path folder = folderPart.empty() ? fs::path(".") : MapPath(folderPart);

    std::error_code ec;
    // An error opening or advancing ends the loop without throwing, and entries found so far are
    // kept.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!WildcardMatch(pattern, name)) continue;
        std::error_code statEc;
        // If the type cannot be determined, the entry counts as a file.
        const bool isFolder = it->is_directory(statEc);
        if ((what == FindWhat::FilesOnly && isFolder) || (what == FindWhat::FoldersOnly && !isFolder)) continue;
        FoundFile entry;
        entry.path = folderPart.empty() ? fs::path(name) : folder / name;
        entry.isFolder = isFolder;
        entry.size = isFolder ? 0 : it->file_size(statEc);
        // file_size returns the largest possible value on failure, which must not reach the
        // caller.
        if (statEc) entry.size = 0;
        entry.name = std::move(name);
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return CompareNoCase(a.name, b.name) < 0; });
    return found;
}

}  // namespace platform
