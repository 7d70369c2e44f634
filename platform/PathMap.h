#pragma once
// Maps the Windows paths the programs use onto this machine's file system.
//   "X:\a\b"   -> $KIV_ROOT/X/a/b        (drive letter upper-case, a folder under the root)
//   "..\a\b"   -> ../a/b                 (relative paths stay relative to the working folder)
//   "/a/b"     -> /a/b                   (a Linux absolute path passes through)
// Separators '\' and '/' are both accepted. "." and ".." are resolved lexically
// (".." never climbs above a drive's folder). Each component is matched
// case-insensitively against what exists (exact match first); components that
// do not exist yet keep the case as written. A trailing separator is kept, so
// "D:\KIV\log\" maps to ".../D/KIV/log/".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Installation root: $KIV_ROOT, or the parent of the program's folder.
std::filesystem::path InstallRoot();

// Folder holding the running executable (/proc/self/exe).
std::filesystem::path ProgramFolder();

// The Linux path for a Windows path (see above). An empty path maps to an empty path.
std::filesystem::path MapPath(std::string_view windowsPath);

// The name of the entry of `folder` equal to `name` ignoring case (exact match
// first), or nothing when there is none.
std::optional<std::string> MatchNameNoCase(const std::filesystem::path& folder, std::string_view name);

// "Name.dll" -> path of "libName.so" (or "Name.so") in the program folder, matched
// case-insensitively; "libName.so" when neither exists. A name with a folder part
// ("D:\KIV\bin\Name.dll") looks in that folder instead. Other names with a folder
// part are mapped with MapPath; bare other names are returned unchanged.
std::filesystem::path MapLibraryName(std::string_view name);

// The executable file a program "Name.exe" is on this machine: "Name" (the ".exe" dropped, any
// case); other names unchanged. The one mapping of program names to files.
std::string ProgramFileName(std::string_view name);

// "Name.exe" in `folder` (a Windows path; empty = the program folder) -> the
// executable "Name" there, matched case-insensitively ("Name" as written when absent).
std::filesystem::path MapProgramName(std::string_view folder, std::string_view name);

// True when `path` lies below `folder`, component by component (both already real paths).
bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace platform
