// Hashes and MACs used by derivation and addresses (OpenSSL underneath).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/secret.h"

namespace varnholm::keys {

using Bytes32 = std::array<std::uint8_t, 32>;

Bytes32 sha256(std::span<const std::uint8_t> data) noexcept;
std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> data) noexcept;
// RIPEMD-160 of the data.
std::array<std::uint8_t, 20> ripemd160(std::span<const std::uint8_t> data) noexcept;
// HMAC-SHA512; the result is secret material in every use here.
platform::SecretBytes hmac_sha512(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> data) noexcept;
// The first 32 bytes of SHA-512 of the bytes (secret in family-seed use, hence SecretBytes).
platform::SecretBytes sha512_half(std::span<const std::uint8_t> data) noexcept;

}  // namespace varnholm::keys
