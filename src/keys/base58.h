// Base58 and Base58Check with either alphabet (Bitcoin/Solana or XRP Ledger).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/secret.h"
#include "tl/expected.hpp"

namespace varnholm::keys {

inline constexpr std::string_view kBitcoinAlphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kXrplAlphabet =
    "rpshnaf39wBUDNEGHJKLM4PQRST7VWXYZ2bcdeCg65jkm8oFqi1tuvAxyz";

// Why a Base58 or Base58Check text was refused. `text()` is the full decoder text;
// `log_text()` leaves out the offending character and checksum bytes, because the decoded
// text is often a secret seed.
struct Base58Error {
  enum class Kind { TooSmall, InvalidCharacter, NonAscii, InvalidChecksum };
  Kind kind;
  std::size_t index = 0;  // byte position (InvalidCharacter, NonAscii)
  char character = 0;     // the refused character (InvalidCharacter)
  std::uint8_t calculated[4] = {};
  std::uint8_t stored[4] = {};

  std::string text() const;
  std::string log_text() const;
};

std::string base58_encode(std::span<const std::uint8_t> data, std::string_view alphabet);
// Encodes into a wiped buffer, for secret payloads (family seeds).
platform::SecretString base58_encode_secret(std::span<const std::uint8_t> data,
                                            std::string_view alphabet);
tl::expected<platform::SecretBytes, Base58Error> base58_decode(std::string_view text,
                                                               std::string_view alphabet);

// Base58Check: payload followed by the first four bytes of double SHA-256.
platform::SecretString base58check_encode(std::span<const std::uint8_t> payload,
                                          std::string_view alphabet);
// Returns the payload without its checksum.
tl::expected<platform::SecretBytes, Base58Error> base58check_decode(std::string_view text,
                                                                    std::string_view alphabet);

}  // namespace varnholm::keys
