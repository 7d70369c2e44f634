#pragma once
// Binding to the signing library: its handle and seven entry points, looked
// up by name. Each call hands the library a one-byte success flag, cleared
// first; only a flag the library set to 1 counts as success.
#include "platform/Library.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CSecurityLibrary {
public:
    static constexpr std::size_t kSignatureSize = 16;
    using Signature = std::array<std::uint8_t, kSignatureSize>;
    static constexpr std::size_t kMacSize = 8;
    using Mac = std::array<std::uint8_t, kMacSize>;

    CSecurityLibrary() = default;
    ~CSecurityLibrary() = default;
    CSecurityLibrary(const CSecurityLibrary&) = delete;
    CSecurityLibrary& operator=(const CSecurityLibrary&) = delete;

    // Loads the library ("Name.dll", a Windows or a Linux path) with every
    // symbol bound now. Refuses a file that does not exist or that a user
    // other than root or ours could replace. Throws std::runtime_error with
    // the failure's text; the binding is then released.
    void Load(std::string_view path);
    void Release();
    bool IsLoaded() const { return m_library.IsLoaded(); }

    [[nodiscard]] bool SignFile(std::string_view path) const;
    [[nodiscard]] bool CheckFile(std::string_view path) const;
    [[nodiscard]] bool SignFileBuffer(std::span<const std::uint8_t> buffer, Signature& signature) const;
    [[nodiscard]] bool CheckFileBuffer(std::span<const std::uint8_t> buffer, const Signature& signature) const;
    [[nodiscard]] bool LoadKey(std::string_view path) const;
    // The 8-octet MAC of a data block, and its check.
    [[nodiscard]] bool SignData(std::span<const std::uint8_t> data, Mac& mac) const;
    [[nodiscard]] bool CheckData(std::span<const std::uint8_t> data, const Mac& mac) const;

private:
    using PathFn = int (*)(const char*, unsigned char*);
    using SignBufferFn = int (*)(const unsigned char*, unsigned int, unsigned char*, unsigned char*);
    using CheckBufferFn = int (*)(const unsigned char*, unsigned int, const unsigned char*, unsigned char*);

    platform::Library m_library;
    PathFn m_signFile = nullptr;
    PathFn m_checkFile = nullptr;
    SignBufferFn m_signData = nullptr;
    SignBufferFn m_signFileBuffer = nullptr;
    CheckBufferFn m_checkData = nullptr;
    CheckBufferFn m_checkFileBuffer = nullptr;
    PathFn m_loadKey = nullptr;
};
