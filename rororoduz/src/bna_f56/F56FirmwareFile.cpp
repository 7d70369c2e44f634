/*
 * Decides whether a requested firmware file may be used and loads it in two stages.
 * ResolveF56FirmwarePath turns the request into a real path inside the folder, and
 * ReadF56FirmwareFile opens that path and reads it whole; both put the file's properties through
 * Acceptable. The second stage does not look at the folder, so it must be given the path that the
 * first returned. A refusal comes back as an empty optional.
 */
#include "rororoduz/src/bna_f56/F56FirmwareFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/Format.h"
#include "platform/PathMap.h"
#include "rororoduz/src/bna_f56/F56DownloadFrames.h"

namespace {

namespace fs = std::filesystem;

// 9999 blocks of 1214 bytes are 12138786 bytes. The limit keeps the number of a block within its
// four digits and bounds the buffer allocated for the file.
constexpr std::uintmax_t kMaxSize = kF56MaxFirmwareBlocks * kF56BlockSize;

// The checks on what the descriptor names.
bool Acceptable(const struct stat& st, std::string& reason) {
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    // Looks at the mode bits alone: 0644 passes, 0664 is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "writable by group or others";
        return false;
    }
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // Both limits are themselves allowed. The lower one lets DownloadFirmware copy the header from
    // bytes 32 to 43 without a test of its own.
    if (size < kF56MinFirmwareSize || size > kMaxSize) {
        reason = platform::Format("size %llu outside %llu to %llu bytes", static_cast<unsigned long long>(size),
                                  static_cast<unsigned long long>(kF56MinFirmwareSize),
                                  static_cast<unsigned long long>(kMaxSize));
        return false;
    }
    return true;
}

// Two digits for each byte, so the 32 bytes of the digest give 64 characters; an empty string if
// it cannot be computed.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += platform::Format("%02x", digest[i]);
    return hex;
}

}  // namespace

std::optional<fs::path> ResolveF56FirmwarePath(std::span<const std::uint8_t, kF56RequestSize> request,
                                               const fs::path& folder, std::string& reason) {
    // The text ends at the first NUL, and bytes behind it are ignored.
    const auto end = std::find(request.begin(), request.end(), std::uint8_t{0});
    if (end == request.end()) {
        reason = "path of 128 bytes or more";
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(request.data()),
                                static_cast<std::size_t>(end - request.begin()));
    if (text.empty()) {
        reason = "empty path";
        return std::nullopt;
    }
    if (folder.empty()) {
        reason = "no firmware folder configured";
        return std::nullopt;
    }
    std::error_code error;
    // Both paths are made canonical before they are compared, since a link or ".." left in either
    // would make the containment test meaningless. canonical also fails for a path that does not
    // exist, which ends a request for a missing file below.
    const fs::path realFolder = fs::canonical(folder, error);
    if (error) {
        reason = "firmware folder " + folder.string() + " missing";
        return std::nullopt;
    }
    const fs::path real = fs::canonical(platform::MapPath(text), error);
    if (error) {
        reason = std::string("cannot resolve ") + std::string(text);
        return std::nullopt;
    }
    if (!platform::LiesInside(real, realFolder)) {
        reason = real.string() + " lies outside " + realFolder.string();
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
        reason = "cannot read " + real.string();
        return std::nullopt;
    }
    if (!Acceptable(st, reason)) return std::nullopt;
    // Returns the resolved path, not the requested text, so the later open names the file that was
    // checked.
    return real;
}

std::optional<F56FirmwareImage> ReadF56FirmwareFile(const fs::path& path, std::string& reason) {
    // Non-blocking, so that a FIFO swapped in is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail here if the last part of the path has become a link since it
    // was resolved.
    if (fd < 0) {
        reason = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    F56FirmwareImage image;
    image.path = path;
    struct stat st {};
    // From here a refusal clears ok instead of returning, so that the close below is still
    // reached.
    bool ok = ::fstat(fd, &st) == 0 && Acceptable(st, reason);
    if (ok) {
        image.bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // One read may deliver less than asked, so it is repeated from where it stopped. End of
        // file or an error before the expected size leaves done too small, and the file is refused
        // as a short read.
        while (done < image.bytes.size()) {
            const ssize_t n = ::read(fd, image.bytes.data() + done, image.bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done != image.bytes.size()) {
            reason = "short read";
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    image.sha256 = Sha256Hex(image.bytes);
    return image;
}
