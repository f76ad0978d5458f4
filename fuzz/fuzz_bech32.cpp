// Bech32: decoding never crashes; whatever decodes re-encodes to the same (lower-case) text;
// the encoder refuses or accepts any human-readable part without crashing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keys/address.h"
#include "keys/bech32.h"

using namespace varnholm::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = bech32_decode(text)) {
    auto encoded = bech32_encode(decoded->hrp, decoded->values5);
    if (!encoded) std::abort();
    std::string lower(text);
    for (auto& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (*encoded != lower) std::abort();
    (void)convert_bits(decoded->values5, 5, 8, false);
  }
  const std::uint8_t key[33] = {0x02, 1, 2, 3};
  auto address = bech32_address(key, text);
  if (address) {
    // Strings longer than 90 characters are outside BIP-173 and refused by the decoder;
    // the encoder only checks the human-readable part.
    auto back = bech32_decode(*address);
    if (address->size() <= 90 && (!back || back->hrp.size() != text.size())) std::abort();
  } else if (address.error().kind != KeyError::Kind::AddressDerivationFailed) {
    std::abort();
  }
  return 0;
}
