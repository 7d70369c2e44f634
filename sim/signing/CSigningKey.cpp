/*
 * Holds one process-wide secret key and computes HMAC-SHA256 values with it, over memory pieces or
 * the start of a file. Load reads the key from hexadecimal text and swaps it in under m_lock; Mac
 * and MacFile hold the same lock while they compute, so the key cannot change halfway. Both fail
 * until a Load has succeeded. Each run begins with a domain byte, which makes equal data give
 * different input in different domains.
 */
#include "sim/signing/CSigningKey.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kMinKeyBytes = 16;
constexpr std::size_t kMaxKeyBytes = 64;
constexpr std::size_t kMaxKeyFileBytes = 4096;

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Reads hexadecimal digits, ignoring blanks; empty on anything else.
std::vector<uint8_t> ParseHexKey(const std::string& text) {
    std::vector<uint8_t> key;
    // The first digit of a pair, or -1 between pairs. For "4f", 4 is held until f arrives as 15,
    // giving 4 * 16 + 15 = 79. Blanks may even stand inside a pair.
    int high = -1;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            continue;
        }
        if (!std::isxdigit(c)) {
            OPENSSL_cleanse(key.data(), key.size());
            return {};
        }
        const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            key.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // Refuses a left-over single digit and any key outside 16 to 64 bytes, that is 32 to 128
    // digits.
    if (high >= 0 || key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes) {
        OPENSSL_cleanse(key.data(), key.size());
        return {};
    }
    return key;
}

// One HMAC computation. A failed setup leaves m_ctx empty, which makes Update and Final return
// false, so callers need no separate check after construction.
class MacRun {
public:
    explicit MacRun(const std::vector<uint8_t>& key) {
        // May be freed when the constructor ends, because the context keeps its own reference to
        // the algorithm.
        std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!mac) {
            return;
        }
        m_ctx.reset(EVP_MAC_CTX_new(mac.get()));
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (m_ctx && EVP_MAC_init(m_ctx.get(), key.data(), key.size(), params) != 1) {
            m_ctx.reset();
        }
    }

    bool Update(const void* data, std::size_t size) {
        return m_ctx && EVP_MAC_update(m_ctx.get(), static_cast<const unsigned char*>(data), size) == 1;
    }

    bool Final(std::span<uint8_t> out) {
        unsigned char full[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        // An output shorter than the 32-byte result receives its leading bytes; a longer one is
        // refused rather than partly filled.
        if (!m_ctx || EVP_MAC_final(m_ctx.get(), full, &length, sizeof full) != 1 || out.size() > length) {
            return false;
        }
        std::copy_n(full, out.size(), out.begin());
        OPENSSL_cleanse(full, sizeof full);
        return true;
    }

private:
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> m_ctx;
};

}  // namespace

CSigningKey& CSigningKey::GetInstance() {
    static CSigningKey instance;
    return instance;
}

CSigningKey::~CSigningKey() { ClearLocked(); }

void CSigningKey::ClearLocked() {
    // Wiped before clear, which only sets the size to zero and leaves the bytes in memory. Callers
    // other than the destructor hold m_lock.
    OPENSSL_cleanse(m_key.data(), m_key.size());
    m_key.clear();
}

// A failed load also discards the previous key, so afterwards there is either the new key or none.
bool CSigningKey::Load(const std::filesystem::path& keyFile) {
    std::string text;
    {
        std::ifstream in(keyFile, std::ios::binary);
        if (in) {
            // Asks for one byte above the limit to tell a full file from an oversized one: 4096
            // bytes pass, while 4097 lead to an empty key.
            text.resize(kMaxKeyFileBytes + 1);
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(in.gcount()));
        }
    }
    std::vector<uint8_t> key = text.size() <= kMaxKeyFileBytes ? ParseHexKey(text) : std::vector<uint8_t>{};
    OPENSSL_cleanse(text.data(), text.size());

    const std::lock_guard lock(m_lock);
    ClearLocked();
    m_key = std::move(key);
    return !m_key.empty();
}

// The parts are joined without separators: "ab", "c" and "a", "bc" give the same value, so
// boundaries that matter must be part of the data.
bool CSigningKey::Mac(Domain domain, std::span<const std::span<const uint8_t>> parts, std::span<uint8_t> out) const {
    const std::lock_guard lock(m_lock);
    if (m_key.empty()) {
        return false;
    }
    MacRun run(m_key);
    const auto label = static_cast<uint8_t>(domain);
    bool ok = run.Update(&label, 1);
    for (const auto& part : parts) {
        ok = ok && run.Update(part.data(), part.size());
    }
    return ok && run.Final(out);
}

// Covers exactly the first `length` bytes and ignores what follows; a shorter file fails. A length
// of 100000 is read as 65536 and then 34464 bytes. The value equals that of Mac over the same
// bytes and domain.
bool CSigningKey::MacFile(Domain domain, const std::filesystem::path& file, uint64_t length,
                          std::span<uint8_t> out) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::lock_guard lock(m_lock);
    if (m_key.empty()) {
        return false;
    }
    MacRun run(m_key);
    const auto label = static_cast<uint8_t>(domain);
    bool ok = run.Update(&label, 1);
    std::vector<char> chunk(64 * 1024);
    while (ok && length > 0) {
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(length, chunk.size()));
        in.read(chunk.data(), want);
        ok = in.gcount() == want && run.Update(chunk.data(), static_cast<std::size_t>(want));
        length -= static_cast<uint64_t>(want);
    }
    return ok && run.Final(out);
}
