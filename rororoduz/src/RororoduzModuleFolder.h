#pragma once
// The folder of the binary that holds the cash library's code: the cash
// library's own folder once it is loaded (a test program's when linked in).
#include <filesystem>

std::filesystem::path RororoduzModuleFolder();

// True when `path` names a regular file that neither it nor its folder lets
// the group or others write: a library the process may load.
bool IsTrustedLibraryFile(const std::filesystem::path& path);
