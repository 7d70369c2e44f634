#pragma once
// The signing library's one key, loaded from a key file, and the MACs it keys.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

class CSigningKey {
public:
    // What a MAC is for; each use is keyed apart from the other.
    enum class Domain : uint8_t { File = 'F', Data = 'D' };

    // One per process by nature: the library keeps one key per process.
    static CSigningKey& GetInstance();

    CSigningKey(const CSigningKey&) = delete;
    CSigningKey& operator=(const CSigningKey&) = delete;
    ~CSigningKey();

    // Replaces the key with the one in `keyFile`; on failure no key is left.
    bool Load(const std::filesystem::path& keyFile);

    // HMAC-SHA-256 of the domain and the parts, truncated to out.size() (at most 32).
    // False without a key.
    bool Mac(Domain domain, std::span<const std::span<const uint8_t>> parts, std::span<uint8_t> out) const;

    // The same over a file's first `length` bytes.
    bool MacFile(Domain domain, const std::filesystem::path& file, uint64_t length, std::span<uint8_t> out) const;

private:
    CSigningKey() = default;
    void ClearLocked();

    mutable std::mutex m_lock;
    std::vector<uint8_t> m_key;
};
