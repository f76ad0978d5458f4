// The three signing modes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "keys/derive.h"
#include "keys/error.h"
#include "tl/expected.hpp"

namespace varnholm::keys {

// Order and texts: "secp256k1-der", "secp256k1-compact", "ed25519-raw".
enum class SignMode { Secp256k1Der, Secp256k1Compact, Ed25519Raw };

std::optional<SignMode> parse_sign_mode(std::string_view text) noexcept;
std::string_view sign_mode_text(SignMode mode) noexcept;
// The key type a mode needs: derive with the Ed25519 flag exactly when this is Ed25519.
Curve sign_mode_curve(SignMode mode) noexcept;

// SigningFailed "wrong curve: have <name>, need <name>" when the curves differ.
tl::expected<void, KeyError> check_curve(const DerivedKey& key, Curve expected);

// RFC 8032 Ed25519 over the bytes as given (any length, empty included): 64 bytes.
tl::expected<std::vector<std::uint8_t>, KeyError> sign_ed25519(
    const DerivedKey& key, std::span<const std::uint8_t> message);
// ECDSA with an RFC 6979 nonce over a 32-byte digest (not hashed again), low-S, DER.
tl::expected<std::vector<std::uint8_t>, KeyError> sign_secp256k1_der(
    const DerivedKey& key, std::span<const std::uint8_t> digest);
// The same signature as 64 bytes r || s.
tl::expected<std::vector<std::uint8_t>, KeyError> sign_secp256k1_compact(
    const DerivedKey& key, std::span<const std::uint8_t> digest);

// Signs with a mode after the key has been derived: a secp256k1 mode refuses bytes that are
// not 32 long with InvalidArgs "secp256k1 compact signing expects a 32-byte digest" /
// "secp256k1 DER signing expects a 32-byte digest"; every other failure is a KeyError.
using SignError = std::variant<InvalidArgs, KeyError>;
tl::expected<std::vector<std::uint8_t>, SignError> sign_with_mode(
    SignMode mode, const DerivedKey& key, std::span<const std::uint8_t> bytes);

}  // namespace varnholm::keys
