#pragma once
// Maps the Windows paths the programs use onto this machine's file system.
//   "X:\a\b"   -> $KIV_ROOT/X/a/b        (drive letter upper-case, a folder under the root)
//   "..\a\b"   -> ../a/b                 (relative paths stay relative to the working folder)
// Separators '\' and '/' are both accepted. Each component is matched
// case-insensitively against what exists (exact match first); components that
// do not exist yet keep the case as written.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Installation root: $KIV_ROOT, or the parent of the program's folder.
std::filesystem::path InstallRoot();

// Folder holding the running executable (/proc/self/exe).
std::filesystem::path ProgramFolder();

// The Linux path for a Windows path (see above).
std::filesystem::path MapPath(std::string_view windowsPath);

// "Name.dll" -> path of "libName.so" (or "Name.so") in the program folder; other names unchanged.
std::filesystem::path MapLibraryName(std::string_view name);

// "Name.exe" in `folder` (a Windows path) -> the executable "Name" there, matched case-insensitively.
std::filesystem::path MapProgramName(std::string_view folder, std::string_view name);

}  // namespace platform
