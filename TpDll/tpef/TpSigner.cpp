/*
 * Passes card data to two functions found at run time in a shared library, one making a MAC and
 * one checking it. The first call of either kind chooses the path, examines the file and its
 * folder, loads the library and looks up both functions. Later calls reuse that outcome, a failed
 * load included.
 */
#include "TpDll/tpef/TpSigner.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/Library.h"
#include "TpDll/tpval/SimTrace.h"

namespace {

using SignFn = int (*)(const unsigned char*, unsigned int, unsigned char*, unsigned char*);
using CheckFn = int (*)(const unsigned char*, unsigned int, const unsigned char*, unsigned char*);

constexpr const char* kSignerFile = "libCorvasec.so";  // "Corvasec.dll"

std::string g_path;

struct Signer {
    platform::Library library;
    SignFn sign = nullptr;
    CheckFn check = nullptr;
};

std::filesystem::path OwnFolder() {
    // Looking up the address of a function of our own finds the binary that holds this code, which
    // need not be the main program.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&TP_SignData), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path(info.dli_fname).parent_path() : binary.parent_path();
}

// Owned by root or by us and writable by nobody else, like its folder.
bool Trusted(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return (info.st_uid == 0 || info.st_uid == ::geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

const Signer& TheSigner() {
    static Signer signer;
    static std::once_flag once;
    std::call_once(once, [] {
        // When the own folder is unknown, the path is a bare file name with an empty parent; the
        // folder check then fails and nothing is loaded.
        const std::filesystem::path file = g_path.empty() ? OwnFolder() / kSignerFile : std::filesystem::path(g_path);
        if (!Trusted(file) || !Trusted(file.parent_path()) || !signer.library.Load(file.string())) {
            SIM_Trace("tpef\\llultralight", __LINE__, "\n# ERROR : Signing library not loaded (%s)\n",
                      file.string().c_str());
            // Returning normally completes the once-flag, so a failed load is not tried again and
            // both pointers stay null.
            return;
        }
        signer.sign = signer.library.Symbol<SignFn>("SecuritySignData");
        signer.check = signer.library.Symbol<CheckFn>("SecurityCheckData");
    });
    return signer;
}

}  // namespace

void TP_SetSigningLibrary(const char* path) { g_path = path != nullptr ? path : ""; }

std::uint8_t TP_SignData(const std::uint8_t* data, unsigned length, std::uint8_t (&mac)[kTpMacSize]) {
    const Signer& signer = TheSigner();
    // Starts at 0 so that a missing function reads as a failure; the function's own return value
    // is ignored.
    unsigned char status = 0;
    if (signer.sign != nullptr) (void)signer.sign(data, length, mac, &status);
    return status;
}

std::uint8_t TP_CheckData(const std::uint8_t* data, unsigned length, const std::uint8_t (&mac)[kTpMacSize]) {
    const Signer& signer = TheSigner();
    unsigned char status = 0;
    if (signer.check != nullptr) (void)signer.check(data, length, mac, &status);
    return status;
}
