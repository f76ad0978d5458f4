// The sealed vault container: the one format in which the core protects data with the master
// password. Argon2id (libargon2, 4 lanes) turns the password into an AES-256-GCM key; a 53-byte
// self-describing header precedes the ciphertext and its first 49 bytes are authenticated. The
// whole envelope is then wrapped with the user-scope protection (platform/protect.h).
//
// Envelope layout (integers unsigned little-endian):
//   0  8  magic "VARNHOV1"       21 16  salt
//   8  1  version (1)            37 12  nonce
//   9  4  m_cost (KiB)           49  4  ciphertext length (plaintext length + 16)
//  13  4  t_cost (passes)        53  n  ciphertext followed by the 16-byte tag
//  17  4  p_cost (lanes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::vault {

inline constexpr std::size_t kVaultHeaderSize = 53;
inline constexpr std::size_t kVaultAadSize = 49;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;
inline constexpr std::uint8_t kVaultVersion = 1;
inline constexpr std::array<std::uint8_t, 8> kVaultMagic = {'V', 'A', 'R', 'N', 'H', 'O', 'V', '1'};

// Accepted Argon2id costs, both when sealing and when opening.
inline constexpr std::uint32_t kMaxMCost = 1048576;
inline constexpr std::uint32_t kMaxTCost = 16;
inline constexpr std::uint32_t kMaxPCost = 16;

struct KdfParams {
  std::uint32_t m_cost = 65536;  // KiB
  std::uint32_t t_cost = 3;      // passes
  std::uint32_t p_cost = 4;      // lanes
};

// Whether the costs lie within the accepted bounds above.
bool kdf_params_in_bounds(const KdfParams& params) noexcept;

struct VaultError {
  // TooLarge: a save refused before writing because the file would pass its cap; its display
  // text is the carried text itself.
  enum class Kind { BadMagic, BadVersion, Truncated, DecryptFailed, Kdf, Dpapi, Io, TooLarge };
  Kind kind;
  std::uint8_t version = 0;  // BadVersion: the version byte found
  std::string text;          // Kdf, Dpapi, Io, TooLarge: the carried text

  static VaultError bad_magic() { return {Kind::BadMagic, 0, {}}; }
  static VaultError bad_version(std::uint8_t found) { return {Kind::BadVersion, found, {}}; }
  static VaultError truncated() { return {Kind::Truncated, 0, {}}; }
  static VaultError decrypt_failed() { return {Kind::DecryptFailed, 0, {}}; }
  static VaultError kdf(std::string t) { return {Kind::Kdf, 0, std::move(t)}; }
  static VaultError dpapi(std::string t) { return {Kind::Dpapi, 0, std::move(t)}; }
  static VaultError io(std::string t) { return {Kind::Io, 0, std::move(t)}; }
  static VaultError too_large(std::string t) { return {Kind::TooLarge, 0, std::move(t)}; }
};

// The display text that commands answer, e.g. "decrypt failed (wrong password or tampered file)".
std::string vault_error_to_string(const VaultError& error);
// The debug form for log fields: the variant name, its carried value in parentheses.
std::string vault_error_debug(const VaultError& error);

// A parsed envelope.
struct VaultEnvelope {
  std::vector<std::uint8_t> ciphertext;  // tag included
  std::array<std::uint8_t, kSaltSize> salt{};
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  std::array<std::uint8_t, kNonceSize> nonce{};
  std::uint8_t version = kVaultVersion;
};

// Truncated (fewer than 53 bytes, or fewer than 53 + the stated length), BadMagic or BadVersion,
// checked in that order. Bytes after the stated ciphertext are ignored.
tl::expected<VaultEnvelope, VaultError> parse_vault_header(std::span<const std::uint8_t> bytes);
// The envelope bytes, the length field set to the ciphertext's length.
std::vector<std::uint8_t> encode_vault(const VaultEnvelope& envelope);
// magic, version, the three costs, salt, nonce: the envelope's first 49 bytes.
std::array<std::uint8_t, kVaultAadSize> vault_aad(std::uint8_t version, const KdfParams& params,
                                                  std::span<const std::uint8_t, kSaltSize> salt,
                                                  std::span<const std::uint8_t, kNonceSize> nonce);
// The fixed 17-byte associated data that older envelopes were sealed under (opening only).
std::span<const std::uint8_t, 17> legacy_vault_aad() noexcept;

// Argon2id v1.3, 32-byte output, the password and salt, no secret key or associated data.
tl::expected<platform::SecretBytes, VaultError> derive_key_argon2id(
    std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
    const KdfParams& params);

// AES-256-GCM: ciphertext with its 16-byte tag appended, or DecryptFailed.
tl::expected<std::vector<std::uint8_t>, VaultError> aead_seal(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad);
// A ciphertext shorter than its tag, or one that fails authentication: DecryptFailed.
tl::expected<platform::SecretBytes, VaultError> aead_open(std::span<const std::uint8_t> key,
                                                          std::span<const std::uint8_t> nonce,
                                                          std::span<const std::uint8_t> sealed,
                                                          std::span<const std::uint8_t> aad);

// Seals with fresh salt and nonce and wraps the envelope with the user-scope protection.
tl::expected<std::vector<std::uint8_t>, VaultError> seal_vault(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> password,
    const KdfParams& params);
// Unwraps, parses, derives and decrypts (with one retry under the legacy associated data).
tl::expected<platform::SecretBytes, VaultError> open_vault(std::span<const std::uint8_t> stored,
                                                           std::span<const std::uint8_t> password);

// The envelope layer alone, without the user-scope protection around it. seal_envelope takes
// the salt and nonce so that known-answer checks can pin them; production code goes through
// seal_vault, which draws them from the system's generator.
tl::expected<std::vector<std::uint8_t>, VaultError> seal_envelope(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> password,
    const KdfParams& params, std::span<const std::uint8_t, kSaltSize> salt,
    std::span<const std::uint8_t, kNonceSize> nonce);

struct OpenedEnvelope {
  platform::SecretBytes plaintext;
  bool legacy_aad = false;  // opened only under legacy_vault_aad()
};
tl::expected<OpenedEnvelope, VaultError> open_envelope(std::span<const std::uint8_t> envelope,
                                                       std::span<const std::uint8_t> password);

// How many Argon2id derivations this process has started (lets checks prove that refused
// costs never reach the KDF).
std::uint64_t argon2_invocations() noexcept;

}  // namespace varnholm::vault
