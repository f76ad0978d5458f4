// The decoded wallets.bin document and the strict JSON reader beneath it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wallets/persist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = varnholm::wallets::decode_wallets_document(text);
  if (doc) {
    // What decodes must encode and decode to the same records.
    auto again = varnholm::wallets::decode_wallets_document(
        varnholm::wallets::encode_wallets_document(doc->wallets).view());
    if (!again || again->wallets.size() != doc->wallets.size()) __builtin_trap();
    for (std::size_t i = 0; i < doc->wallets.size(); ++i) {
      if (!(again->wallets[i].wallet == doc->wallets[i].wallet)) __builtin_trap();
      if (!(again->wallets[i].secret.mnemonic == doc->wallets[i].secret.mnemonic)) __builtin_trap();
    }
  }
  return 0;
}
