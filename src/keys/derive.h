// Chains, derivation paths and key derivation: BIP-32 over secp256k1, SLIP-0010 over Ed25519,
// XRP Ledger family seeds (both key types) and XRP Ledger Secret Numbers.
//
// Every function is pure: no state, no locks. Keys are derived again for every use and the
// caller drops the DerivedKey right after; every intermediate secret is wiped on every path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keys/error.h"
#include "platform/secret.h"
#include "tl/expected.hpp"

namespace varnholm::keys {

struct DerivedKey {
  // 33 bytes (compressed point) for Secp256k1; 32 bytes for Ed25519 from a phrase; 33 bytes
  // (0xED + key) for an Ed25519 XRP Ledger family seed.
  std::vector<std::uint8_t> public_key;
  platform::SecretBytes secret_key;  // 32 bytes: the scalar, or the Ed25519 secret seed
  Curve curve = Curve::Secp256k1;
};

// ---- chains -------------------------------------------------------------------------------

// "xrpl" and "tx" -> Secp256k1, "solana" -> Ed25519; otherwise "unknown chain: <text>".
tl::expected<Curve, InvalidArgs> parse_chain(std::string_view chain);
// "core" for "tx"; otherwise "no bech32 hrp for chain: <text>".
tl::expected<std::string, InvalidArgs> bech32_hrp_for_chain(std::string_view chain);

struct PathChoice {
  std::string path;
  bool ed25519 = false;  // derive with SLIP-0010 Ed25519 (true only for "solana")
};
// m/44'/144'/N'/0/0, m/44'/990'/N'/0/0, m/44'/501'/N'/0'.
tl::expected<PathChoice, InvalidArgs> default_derivation_path(std::string_view chain,
                                                              std::uint32_t index);
// The chain's default path, or the user's template (trimmed; must start with m or M; every
// "{i}" replaced by the index). An absent or blank template gives the default path.
tl::expected<PathChoice, InvalidArgs> derivation_path_for(
    std::string_view chain, std::uint32_t index, std::optional<std::string_view> custom_template);

// ---- path readers -------------------------------------------------------------------------

inline constexpr std::uint32_t kHardened = 0x80000000u;

// The Ed25519 reader: trimmed, fields trimmed, markers ' h H, every segment hardened.
// Returns child numbers with the hardened bit set.
tl::expected<std::vector<std::uint32_t>, KeyError> parse_ed25519_path(std::string_view path);
// The BIP-32 reader: "m" then fields with an optional ' or h marker, no trimming.
tl::expected<std::vector<std::uint32_t>, KeyError> parse_bip32_path(std::string_view path);

// ---- derivation ---------------------------------------------------------------------------

// BIP-39 phrase (+ optional passphrase) -> key for the path; `ed25519` selects SLIP-0010
// Ed25519 (Solana, "ed25519-raw") instead of BIP-32 secp256k1. Phrase errors come first.
tl::expected<DerivedKey, KeyError> derive_keypair(std::string_view phrase,
                                                  std::string_view passphrase,
                                                  std::string_view path, bool ed25519);
// The same from an already stretched 64-byte seed (BIP-32 accepts 16 to 64 bytes).
tl::expected<DerivedKey, KeyError> derive_from_seed(std::span<const std::uint8_t> seed,
                                                    std::string_view path, bool ed25519);

// A key pair from a raw 32-byte private key (secp256k1 scalar or Ed25519 secret seed).
tl::expected<DerivedKey, KeyError> keypair_from_secret(Curve curve,
                                                       std::span<const std::uint8_t> secret);

// ---- XRP Ledger family seeds and Secret Numbers -------------------------------------------

// The secp256k1 scalar search: first sha512_half(bytes || counter_be32) below the order.
platform::SecretBytes xrpl_derive_scalar(std::span<const std::uint8_t> bytes);
// The text's ASCII digits in order (a wiped buffer: the digits are usually a secret).
platform::SecretString keep_ascii_digits(std::string_view text);
// Eight groups of five value digits and one check digit -> 16 bytes of entropy.
tl::expected<platform::SecretBytes, KeyError> decode_secret_numbers(std::string_view text);
// A family-seed text; a Secret Numbers text (48 digits, no ASCII letter) is converted.
tl::expected<platform::SecretString, KeyError> normalize_xrpl_secret(std::string_view text);
// Ed25519 or secp256k1 key pair, as the seed's prefix says.
tl::expected<DerivedKey, KeyError> keypair_from_family_seed(std::string_view text);
// Base58Check (XRP Ledger alphabet) of 0x21 followed by the 16 bytes: "s...".
platform::SecretString encode_family_seed(std::span<const std::uint8_t> entropy);

}  // namespace varnholm::keys
