// Extended keys for BIP-32 (secp256k1) and SLIP-0010 (Ed25519). Internal to the keys module
// and its tests; other modules use derive.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "keys/error.h"
#include "platform/secret.h"
#include "tl/expected.hpp"

namespace varnholm::keys::detail {

inline constexpr std::uint32_t kHardenedBit = 0x80000000u;

struct ExtendedKey {
  platform::SecretBytes key;         // 32-byte private key
  platform::SecretBytes chain_code;  // 32 bytes
  std::uint8_t depth = 0;
  std::uint32_t parent_fingerprint = 0;
  std::uint32_t child_number = 0;
};

tl::expected<ExtendedKey, KeyError> bip32_master(std::span<const std::uint8_t> seed);
// `fingerprint` false skips the parent fingerprint (only serialisation needs it), which saves
// one point multiplication per hardened step on the signing road.
tl::expected<ExtendedKey, KeyError> bip32_child(const ExtendedKey& parent, std::uint32_t index,
                                                bool fingerprint = true);
tl::expected<ExtendedKey, KeyError> bip32_derive(std::span<const std::uint8_t> seed,
                                                 std::span<const std::uint32_t> path,
                                                 bool fingerprint = true);

ExtendedKey slip10_master(std::span<const std::uint8_t> seed);
ExtendedKey slip10_child(const ExtendedKey& parent, std::uint32_t hardened_index);
ExtendedKey slip10_derive(std::span<const std::uint8_t> seed, std::span<const std::uint32_t> path);

// 33-byte compressed point of a valid secp256k1 scalar (empty when the scalar is invalid).
std::vector<std::uint8_t> secp256k1_public_key(std::span<const std::uint8_t> secret);
// 32-byte Ed25519 public key of a 32-byte secret seed.
std::vector<std::uint8_t> ed25519_public_key(std::span<const std::uint8_t> secret);

// Serialised extended keys (xprv / xpub, Base58Check with the Bitcoin alphabet).
platform::SecretString serialize_xprv(const ExtendedKey& key);
std::string serialize_xpub(const ExtendedKey& key);

}  // namespace varnholm::keys::detail
