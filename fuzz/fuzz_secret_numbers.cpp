// XRP Ledger Secret Numbers: no crash; every accepted text re-encodes (groups of value and
// check digit) to a text that decodes to the same 16 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keys/derive.h"

using namespace varnholm::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entropy = decode_secret_numbers(text);
  if (!entropy) {
    if (entropy.error().kind != KeyError::Kind::DerivationFailed) std::abort();
    return 0;
  }
  if (entropy->size() != 16) std::abort();
  std::string again;
  for (std::size_t g = 0; g < 8; ++g) {
    const unsigned value = (static_cast<unsigned>((*entropy)[2 * g]) << 8) | (*entropy)[2 * g + 1];
    std::string group = std::to_string(value);
    group.insert(0, 5 - group.size(), '0');
    group += static_cast<char>('0' + (value * (2 * g + 1)) % 9);
    again += group + " ";
  }
  auto back = decode_secret_numbers(again);
  if (!back || !std::equal(back->data(), back->data() + 16, entropy->data())) std::abort();
  if (keep_ascii_digits(text).size() != 48) std::abort();
  return 0;
}
