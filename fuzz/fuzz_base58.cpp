// Base58 and Base58Check with both alphabets: decoding never crashes, and decode/encode are
// inverse on everything accepted.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/base58.h"

using namespace varnholm::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Base58 is quadratic; long inputs only slow the search down (every buffer size that
  // matters is reached well below this).
  if (size > 128) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);
  for (std::string_view alphabet : {kBitcoinAlphabet, kXrplAlphabet}) {
    if (auto decoded = base58_decode(text, alphabet)) {
      if (base58_encode(decoded->span(), alphabet) != text) std::abort();
    } else {
      const auto& e = decoded.error();
      if (e.kind == Base58Error::Kind::InvalidCharacter &&
          e.log_text().find('\'') != std::string::npos) {
        std::abort();  // the log form must never quote the character
      }
    }
    if (auto checked = base58check_decode(text, alphabet)) {
      if (base58check_encode(checked->span(), alphabet).view() != text) std::abort();
    }
    const auto encoded = base58_encode(bytes, alphabet);
    auto back = base58_decode(encoded, alphabet);
    if (!back || back->size() != size || !std::equal(bytes.begin(), bytes.end(), back->data())) {
      std::abort();
    }
    auto checked_back = base58check_decode(base58check_encode(bytes, alphabet).view(), alphabet);
    if (!checked_back || checked_back->size() != size) std::abort();
  }
  return 0;
}
