// Bech32 (BIP-173; not Bech32m) for the TX chain's "core1..." addresses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl/expected.hpp"

namespace varnholm::keys {

// Encodes 5-bit values under a human-readable part. Refuses a part that BIP-173 does not
// allow (empty, longer than 83, characters outside 33..126, mixed case) with the encoder's
// text; the result is lower case.
tl::expected<std::string, std::string> bech32_encode(std::string_view hrp,
                                                     std::span<const std::uint8_t> values5);

struct Bech32Decoded {
  std::string hrp;  // lower case
  std::vector<std::uint8_t> values5;
};
// Decodes and checks a Bech32 string (length ≤ 90, one case, valid checksum).
tl::expected<Bech32Decoded, std::string> bech32_decode(std::string_view text);

// Regroups bits (8 -> 5 with padding, or 5 -> 8 without); nullopt-style error on bad padding.
tl::expected<std::vector<std::uint8_t>, std::string> convert_bits(std::span<const std::uint8_t> in,
                                                                  int from, int to, bool pad);

}  // namespace varnholm::keys
