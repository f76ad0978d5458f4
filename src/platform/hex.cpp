/*
 * Turns bytes into hexadecimal text, and makes random text by encoding freshly filled random bytes
 * the same way.
 */
#include "platform/hex.h"

#include <vector>

#include "platform/random.h"

namespace varnholm::platform {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high four bits go first: 0xA7 becomes "a7".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  fill_random(raw);
  return to_hex(raw);
}

}  // namespace varnholm::platform
