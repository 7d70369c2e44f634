/*
 * Locates the folder of the binary that contains this code, and checks the write permissions of a
 * library file and its folder.
 */
#include "rororoduz/src/RororoduzModuleFolder.h"

#include <dlfcn.h>
#include <sys/stat.h>

std::filesystem::path RororoduzModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RororoduzModuleFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::canonical(info.dli_fname, error);
    // Canonical resolves symbolic links; if it fails, the path reported by dladdr is used as it
    // stands.
    return error ? std::filesystem::path(info.dli_fname).parent_path() : binary.parent_path();
}

namespace {

bool WritableByOthers(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

bool IsTrustedLibraryFile(const std::filesystem::path& path) {
    struct stat file {};
    struct stat folder {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || WritableByOthers(file)) return false;
    // A bare file name has an empty parent, which stat would reject.
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    return stat(parent.c_str(), &folder) == 0 && !WritableByOthers(folder);
}
