// Helpers shared by the keys test programs.
#pragma once

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keys_test {

// Decodes two digits per byte, high nibble first, so "1F" gives 31. An odd length or a non-hex
// character yields an empty vector, the same result as empty input, so a caller can't tell the two
// apart.
inline std::vector<std::uint8_t> unhex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Lower-case output, as EXPECT_EQ on strings is case-sensitive.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

#ifdef VARNHOLM_FIXTURES
inline nlohmann::json load_vectors(const std::string& name) {
  // A file that can't be opened makes parse throw on the empty input, so the calling test fails by
  // exception.
  std::ifstream in(std::string(VARNHOLM_FIXTURES) + "/vectors/" + name);
  return nlohmann::json::parse(in);
}
#endif

}  // namespace keys_test
