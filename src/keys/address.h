// Account addresses of the three chains.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keys/error.h"
#include "tl/expected.hpp"

namespace varnholm::keys {

// RIPEMD-160 of SHA-256 of the bytes.
std::array<std::uint8_t, 20> hash160(std::span<const std::uint8_t> public_key) noexcept;

// "r..." : Base58Check (XRP Ledger alphabet) of 0x00 + hash160; the key must be 33 bytes
// (compressed secp256k1, or 0xED + Ed25519).
tl::expected<std::string, KeyError> xrpl_classic_address(std::span<const std::uint8_t> public_key);

// Bech32 of hash160 under the human-readable part; the key must be 33 bytes.
tl::expected<std::string, KeyError> bech32_address(std::span<const std::uint8_t> public_key,
                                                   std::string_view hrp);

// The address of a chain: "xrpl" classic, "tx" core1..., "solana" Base58 of the 32-byte key.
// An unknown chain gives AddressDerivationFailed "unknown chain: <text>".
tl::expected<std::string, KeyError> account_address(std::string_view chain,
                                                    std::span<const std::uint8_t> public_key);

}  // namespace varnholm::keys
