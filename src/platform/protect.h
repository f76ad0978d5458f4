// User-scope data protection: bytes sealed here can be opened again only by a process of the
// same user on this machine. On Linux this stands in for the user-scope data protection of the
// desktop platform: AES-256-GCM under a per-user 32-byte key kept in a private key file outside
// the data folder (config_dir()/protect.key), created on first seal and never regenerated.
//
// Blob layout (all integers little-endian):
//   0  4  magic "VHPB"
//   4  1  version (1)
//   5  8  key id (identifies the key file the blob was sealed under)
//  13 12  nonce
//  25  n  ciphertext, followed by the 16-byte tag
// The first 25 bytes are authenticated as associated data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::platform {

struct DpapiError {
  enum class Kind { Protect, Unprotect };
  Kind kind;
  std::string message;  // the reason; never carries secret bytes
};

// "dpapi protect failed: <reason>" / "dpapi unprotect failed: <reason>".
std::string dpapi_error_to_string(const DpapiError& error);
// "Protect(<reason>)" / "Unprotect(<reason>)", for log fields.
std::string dpapi_error_debug(const DpapiError& error);

inline constexpr std::size_t kProtectHeaderSize = 25;
inline constexpr std::size_t kProtectTagSize = 16;
inline constexpr std::size_t kProtectKeyFileSize = 45;  // magic 4, version 1, key id 8, key 32

// config_dir()/protect.key
std::filesystem::path user_protect_key_path();

// Seals the bytes under this user's key, creating the key file on first use.
tl::expected<std::vector<std::uint8_t>, DpapiError> dpapi_protect(
    std::span<const std::uint8_t> data);
// Opens a blob sealed by dpapi_protect for this user. Never creates a key.
tl::expected<SecretBytes, DpapiError> dpapi_unprotect(std::span<const std::uint8_t> blob);

// The same operations with an explicit key file (tests, tools). The key file's folder must be
// owned by this user and closed to group and others.
tl::expected<std::vector<std::uint8_t>, DpapiError> protect_with_key_file(
    const std::filesystem::path& key_file, std::span<const std::uint8_t> data);
tl::expected<SecretBytes, DpapiError> unprotect_with_key_file(const std::filesystem::path& key_file,
                                                              std::span<const std::uint8_t> blob);

}  // namespace varnholm::platform
