/*
 * Encrypts and decrypts short texts with one key per installation. SealSecret and OpenSecret both
 * begin with LoadKey, which reads the key file or makes it, so the first call of either kind may
 * create it. Both rely on the same layout, which has to change in the two together: nonce at
 * offset 0, tag at 12, cipher text from 28 on.
 */
#include "platform/SecretBox.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/PathMap.h"

namespace platform {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

bool ReadKey(const std::filesystem::path& path, Key& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    // A file shorter than 32 bytes is refused, so a partly filled key is not used.
    return got == static_cast<ssize_t>(key.size());
}

// The installation's key; a new one is written whole under a temporary name and linked into place.
bool LoadKey(Key& key) {
    const std::filesystem::path folder = InstallRoot() / "Registry";
    const std::filesystem::path path = folder / "secret.key";
    if (ReadKey(path, key)) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return false;
    const std::filesystem::path temporary = folder / ("secret.key." + std::to_string(::getpid()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike rename, link fails when the name exists, so the first process to get here decides the
    // key and the others go on to read that one. A key file that exists but is too short is not
    // replaced either: the second ReadKey fails too and LoadKey returns false.
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (linked) {
        key = fresh;
        return true;
    }
    return ReadKey(path, key);  // another process made it first
}

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::optional<std::vector<std::uint8_t>> SealSecret(std::string_view plain) {
    Key key{};
    if (!LoadKey(key)) return std::nullopt;
    std::vector<std::uint8_t> out(kNonceSize + kTagSize + plain.size());
    // GCM loses its protection when a nonce repeats under the same key, so each sealing draws a
    // new one. Sealing the same text twice therefore gives different bytes.
    if (RAND_bytes(out.data(), kNonceSize) != 1) return std::nullopt;
    Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag is complete only after EVP_EncryptFinal_ex, so it is fetched last, into the gap left
    // before the cipher text.
    const bool sealed =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), out.data() + kNonceSize + kTagSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out.data() + kNonceSize + kTagSize + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kNonceSize) == 1;
    if (!sealed) return std::nullopt;
    return out;
}

std::optional<std::string> OpenSecret(std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    Key key{};
    if (!LoadKey(key)) return std::nullopt;
    std::string plain(sealed.size() - kNonceSize - kTagSize, '\0');
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(sealed.data() + kNonceSize, kTagSize, tag.begin());
    Context context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The plain text is written before it is verified. EVP_DecryptFinal_ex checks it against the
    // tag set just before, and on a mismatch the text is dropped and nullopt returned.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          sealed.data() + kNonceSize + kTagSize, static_cast<int>(plain.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    if (!opened) return std::nullopt;
    return plain;
}

}  // namespace platform
