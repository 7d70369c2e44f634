/*
 * Loads the signing library and forwards sign, check and key calls to it through function
 * pointers. Load turns the given name into a file, checks who could have written it, then looks up
 * all seven symbols, so a binding is either complete or released. Each wrapper first tests its
 * pointer, which makes a call before Load or after Release return false, and then runs the library
 * call through Guarded.
 */
#include "securityagent/CSecurityLibrary.h"

#include "platform/PathMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Longest narrow text handed to the library, its terminator excluded.
constexpr std::size_t kMaxNarrow = 1023;

// The .dll test comes first, so a name with a folder and that ending still goes to MapLibraryName.
// Only .dll and .DLL match: "Sec.Dll" has no folder and no matching ending, so it becomes a file
// of that name in the program folder.
fs::path ResolveLibrary(std::string_view path) {
    const bool hasFolder = path.find_first_of("\\/") != std::string_view::npos;
    const bool isDll =
        path.size() > 4 && (path.substr(path.size() - 4) == ".dll" || path.substr(path.size() - 4) == ".DLL");
    if (isDll) return platform::MapLibraryName(path);
    return hasFolder ? platform::MapPath(path) : platform::ProgramFolder() / std::string(path);
}

// Owned by root or by us, and writable by nobody else.
bool IsTrusted(const fs::path& path) {
    // stat follows symbolic links, so owner and mode are those of the target. Mode 0644 passes,
    // while 0664 fails on the group write bit.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const bool owner = info.st_uid == 0 || info.st_uid == ::geteuid();
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An exception from the library counts as failure, and the int it returns is not looked at.
template <typename Work>
bool Guarded(Work work) {
    unsigned char success = 0;
    try {
        work(&success);
    } catch (...) {
        return false;
    }
    return success == 1;
}

bool FitsNarrow(std::string_view text) { return text.size() <= kMaxNarrow; }

}  // namespace

void CSecurityLibrary::Load(std::string_view path) {
    // The old binding goes first, so a failed reload leaves nothing of it in use.
    Release();
    // Does not return: the throw ends Load, so each lookup below runs only when those before it
    // succeeded.
    const auto fail = [this](const char* text) {
        Release();
        throw std::runtime_error(text);
    };
    if (path.empty() || !FitsNarrow(path)) fail("Failed to load security dll");
    const fs::path file = ResolveLibrary(path);
    std::error_code error;
    // The folder is checked too, because write access to it is enough to swap the file inside it.
    if (!fs::is_regular_file(file, error) || !IsTrusted(file) || !IsTrusted(file.parent_path())) {
        fail("Failed to load security dll");
    }
    if (!m_library.Load(fs::absolute(file, error).string())) fail("Failed to load security dll");

    if (!(m_signFile = m_library.Symbol<PathFn>("SecuritySignFile"))) fail("Failed to load signFile function");
    if (!(m_checkFile = m_library.Symbol<PathFn>("SecurityCheckFile"))) fail("Failed to load checkFile function");
    if (!(m_signData = m_library.Symbol<SignBufferFn>("SecuritySignData"))) fail("Failed to load signData function");
    if (!(m_signFileBuffer = m_library.Symbol<SignBufferFn>("SecuritySignFileBuffer"))) {
        fail("Failed to load signFileBuffer function");
    }
    if (!(m_checkData = m_library.Symbol<CheckBufferFn>("SecurityCheckData")))
        fail("Failed to load checkData function");
    if (!(m_checkFileBuffer = m_library.Symbol<CheckBufferFn>("SecurityCheckFileBuffer"))) {
        fail("Failed to load checkFileBuffer function");
    }
    if (!(m_loadKey = m_library.Symbol<PathFn>("SecurityLoadKEY"))) fail("Failed to load loadKey function");
}

void CSecurityLibrary::Release() {
    // The pointers lead into the unloaded library, so they must be cleared with it; the wrappers
    // rely on null to refuse calls.
    m_library.Unload();
    m_signFile = nullptr;
    m_checkFile = nullptr;
    m_signData = nullptr;
    m_signFileBuffer = nullptr;
    m_checkData = nullptr;
    m_checkFileBuffer = nullptr;
    m_loadKey = nullptr;
}

bool CSecurityLibrary::SignFile(std::string_view path) const {
    if (m_signFile == nullptr || !FitsNarrow(path)) return false;
    // A string_view need not end in a terminator, but the library takes a C string, so the text is
    // copied.
    const std::string narrow(path);
    return Guarded([&](unsigned char* success) { m_signFile(narrow.c_str(), success); });
}

bool CSecurityLibrary::CheckFile(std::string_view path) const {
    if (m_checkFile == nullptr || !FitsNarrow(path)) return false;
    const std::string narrow(path);
    return Guarded([&](unsigned char* success) { m_checkFile(narrow.c_str(), success); });
}

bool CSecurityLibrary::SignFileBuffer(std::span<const std::uint8_t> buffer, Signature& signature) const {
    if (m_signFileBuffer == nullptr) return false;
    return Guarded([&](unsigned char* success) {
        // The library is not told the size of the signature, so Signature must be as long as what
        // it writes.
        m_signFileBuffer(buffer.data(), static_cast<unsigned int>(buffer.size()), signature.data(), success);
    });
}

bool CSecurityLibrary::CheckFileBuffer(std::span<const std::uint8_t> buffer, const Signature& signature) const {
    if (m_checkFileBuffer == nullptr) return false;
    return Guarded([&](unsigned char* success) {
        m_checkFileBuffer(buffer.data(), static_cast<unsigned int>(buffer.size()), signature.data(), success);
    });
}

bool CSecurityLibrary::LoadKey(std::string_view path) const {
    // A key path has its own, tighter limit: 259 characters pass, 260 are refused.
    if (m_loadKey == nullptr || path.size() > 259) return false;
    const std::string narrow(path);
    return Guarded([&](unsigned char* success) { m_loadKey(narrow.c_str(), success); });
}

bool CSecurityLibrary::SignData(std::span<const std::uint8_t> data, Mac& mac) const {
    if (m_signData == nullptr) return false;
    return Guarded([&](unsigned char* success) {
        m_signData(data.data(), static_cast<unsigned int>(data.size()), mac.data(), success);
    });
}

bool CSecurityLibrary::CheckData(std::span<const std::uint8_t> data, const Mac& mac) const {
    if (m_checkData == nullptr) return false;
    return Guarded([&](unsigned char* success) {
        m_checkData(data.data(), static_cast<unsigned int>(data.size()), mac.data(), success);
    });
}
