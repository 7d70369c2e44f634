// Entry points of the signing library.
#include "sim/signing/Corvasec.h"

#include "platform/PathMap.h"
#include "sim/signing/CSigningKey.h"

#include <openssl/crypto.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

using Domain = CSigningKey::Domain;
using FileSignature = std::array<uint8_t, SECURITY_FILE_SIGNATURE_SIZE>;

// The flag is optional: with a null pointer the caller still gets the same answer through the
// return value.
int Report(unsigned char* success, bool ok) {
    if (success != nullptr) {
        *success = ok ? 1 : 0;
    }
    return ok ? 1 : 0;
}

// Runs `work`; any exception counts as failure.
template <typename Work>
int Guarded(unsigned char* success, Work work) {
    // The callers may be C code, which cannot handle a C++ exception, so whatever `work` throws (a
    // failed allocation, a path that does not convert) has to end here. When `work` throws, the
    // first Report has not run, so the flag is written once, by the handler.
    try {
        return Report(success, work());
    } catch (...) {
        return Report(success, false);
    }
}

bool BufferMac(Domain domain, const unsigned char* data, unsigned int length, std::span<uint8_t> out) {
    // Null stands for an empty buffer only with length 0; null with a length of 5 is refused
    // before a span over it exists.
    if (data == nullptr && length != 0) {
        return false;
    }
    const std::span<const uint8_t> parts[] = {{data, length}};
    return CSigningKey::GetInstance().Mac(domain, parts, out);
}

bool CheckBufferMac(Domain domain, const unsigned char* data, unsigned int length, const unsigned char* expected,
                    std::size_t size) {
    if (expected == nullptr) {
        return false;
    }
    // 32 bytes is the most Mac can deliver. `size` must not exceed it, or `out` would run past the
    // array; the callers pass 16 and 8.
    std::array<uint8_t, 32> actual{};
    const std::span<uint8_t> out(actual.data(), size);
    // The order matters: when no MAC could be made, `actual` still holds its initial zeros and
    // must not be compared. CRYPTO_memcmp takes the same time wherever the first difference lies.
    return BufferMac(domain, data, length, out) && CRYPTO_memcmp(actual.data(), expected, size) == 0;
}

// Signature of the file's bytes before its last 16; false for a shorter file.
bool FileMac(const std::filesystem::path& file, FileSignature& signature) {
    // With an error code, a missing file becomes a plain false instead of an exception.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // Also keeps the unsigned subtraction below from wrapping. A 100-byte file is signed over its
    // first 84 bytes; one of exactly 16 bytes is accepted and signed over none.
    if (error || size < signature.size()) {
        return false;
    }
    return CSigningKey::GetInstance().MacFile(Domain::File, file, size - signature.size(), signature);
}

}  // namespace

extern "C" {

int SecurityLoadKEY(const char* keyPath, unsigned char* success) {
    return Guarded(success,
                   [&] { return keyPath != nullptr && CSigningKey::GetInstance().Load(platform::MapPath(keyPath)); });
}

int SecuritySignFile(const char* filePath, unsigned char* success) {
    return Guarded(success, [&] {
        if (filePath == nullptr) {
            return false;
        }
        const auto file = platform::MapPath(filePath);
        FileSignature signature{};
        // The last 16 bytes are left out of the MAC, so signing again with the same key writes the
        // same signature. The file must already have room for it: signing overwrites those bytes
        // and never lengthens the file.
        if (!FileMac(file, signature)) {
            return false;
        }
        // Opening for both reading and writing keeps the content; output mode alone would truncate
        // the file.
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(-static_cast<std::streamoff>(signature.size()), std::ios::end);
        out.write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(signature.size()));
        // Pushes the buffered bytes out so that a write error shows in the stream state returned
        // next. A failed open or seek sets that state too, so the one test covers each step.
        out.flush();
        return static_cast<bool>(out);
    });
}

int SecurityCheckFile(const char* filePath, unsigned char* success) {
    return Guarded(success, [&] {
        if (filePath == nullptr) {
            return false;
        }
        const auto file = platform::MapPath(filePath);
        FileSignature expected{};
        if (!FileMac(file, expected)) {
            return false;
        }
        FileSignature stored{};
        std::ifstream in(file, std::ios::binary);
        in.seekg(-static_cast<std::streamoff>(stored.size()), std::ios::end);
        in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
        // A failed open or seek leaves a count of 0, so the comparison runs only on 16 bytes
        // really read.
        return in.gcount() == static_cast<std::streamsize>(stored.size()) &&
               CRYPTO_memcmp(stored.data(), expected.data(), stored.size()) == 0;
    });
}

int SecuritySignFileBuffer(const unsigned char* buffer, unsigned int length,
                           unsigned char signature[SECURITY_FILE_SIGNATURE_SIZE], unsigned char* success) {
    return Guarded(success, [&] {
        // Tested before the span over `signature` is formed; BufferMac does not test its output.
        return signature != nullptr &&
               BufferMac(Domain::File, buffer, length, {signature, SECURITY_FILE_SIGNATURE_SIZE});
    });
}

int SecurityCheckFileBuffer(const unsigned char* buffer, unsigned int length,
                            const unsigned char signature[SECURITY_FILE_SIGNATURE_SIZE], unsigned char* success) {
    return Guarded(
        success, [&] { return CheckBufferMac(Domain::File, buffer, length, signature, SECURITY_FILE_SIGNATURE_SIZE); });
}

int SecuritySignData(const unsigned char* data, unsigned int length, unsigned char mac[SECURITY_DATA_MAC_SIZE],
                     unsigned char* success) {
    return Guarded(success, [&] {
        // The Data domain keeps these 8 bytes from being just the first half of the file signature
        // of the same bytes.
        return mac != nullptr && BufferMac(Domain::Data, data, length, {mac, SECURITY_DATA_MAC_SIZE});
    });
}

int SecurityCheckData(const unsigned char* data, unsigned int length, const unsigned char mac[SECURITY_DATA_MAC_SIZE],
                      unsigned char* success) {
    return Guarded(success, [&] { return CheckBufferMac(Domain::Data, data, length, mac, SECURITY_DATA_MAC_SIZE); });
}

}  // extern "C"
