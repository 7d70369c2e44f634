#pragma once
// Folder helpers. Paths are Windows paths ("D:\KIV\log\", "..\Data\Context"),
// mapped onto this machine with platform::MapPath.
#include <string>
#include <string_view>
#include <vector>

class CTrace;

// Creates every missing folder of the path; true when the whole path is a
// folder afterwards.
bool EnsureDirectory(std::string_view path);

// The same walk; true only when this call created the last folder it tried
// (false when every folder already existed).
bool CreateDirectoryTree(std::string_view path);

// Copies every file (not the sub-folders) of `source` into `destination`.
// A read-only destination file is made writable first; with `failIfExists`
// an existing destination file is not replaced. 0 when every copy succeeded,
// 25 when the source cannot be listed or any copy failed.
int CopyDirectoryFiles(std::string_view source, std::string_view destination, bool failIfExists);

// Deletes the folder with everything in it. Symbolic links are removed, never
// followed. What cannot be deleted is traced as a warning when `trace` is
// given. True when the folder itself was removed.
bool DeleteDirectoryTree(std::string_view folder, CTrace* trace = nullptr);

// True for "." and "..".
bool IsDotDirectory(std::string_view name);

// Appends the names of the folder's files (no folders) in name order; false
// when the folder cannot be listed.
bool ListDirectory(std::string_view folder, std::vector<std::string>& names);

// Copies `sources` (a file, a folder, or a pattern such as "C:\a\*.*") into
// `destination`, folders recursively, replacing what exists, creating the
// destination folder when needed. 0 on success, 5 on any failure.
int ShellCopy(std::string_view sources, std::string_view destination);
