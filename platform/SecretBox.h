#pragma once
// Seals short secrets for files other programs may read: AES-256-GCM under a
// random key kept in "$KIV_ROOT/Registry/secret.key" (mode 0600), made on
// first use. A sealed secret is the 12-byte nonce, the 16-byte tag and the
// cipher text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::size_t kSecretOverhead = 28;

// None when the key cannot be had or the cipher fails.
std::optional<std::vector<std::uint8_t>> SealSecret(std::string_view plain);
// None when the sealed bytes were not made with this installation's key or were changed.
std::optional<std::string> OpenSecret(std::span<const std::uint8_t> sealed);

}  // namespace platform
