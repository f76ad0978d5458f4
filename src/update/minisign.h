// minisign public keys and signatures, and their verification (Ed25519; "ED" signatures sign the
// BLAKE2b-512 digest of the file, legacy "Ed" signatures the file itself; the global signature
// covers the signature and the trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace varnholm::update {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the bare Base64 key (one line), the text of a public-key file, or the Base64 of that
// text.
tl::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Accepts the text of a signature file (four lines) or the Base64 of that text.
tl::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks the key id, the signature over the message and the global signature over the
// signature and trusted comment.
tl::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                const MinisignSignature& signature,
                                                std::span<const std::uint8_t> message);

}  // namespace varnholm::update
