// Both derivation-path readers and the template expansion: no crash, and every accepted
// path reads back to the same child numbers when written in canonical form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keys/derive.h"

using namespace varnholm::keys;

namespace {

// Writes the canonical form: {kHardened | 44, 0} becomes "m/44'/0", and an empty list becomes "m".
std::string render(const std::vector<std::uint32_t>& indexes) {
  std::string out = "m";
  for (std::uint32_t i : indexes) {
    out += "/" + std::to_string(i & ~kHardened);
    if (i & kHardened) out += "'";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto ed = parse_ed25519_path(text)) {
    for (std::uint32_t i : *ed) {
      // This reader may accept only hardened steps.
      if ((i & kHardened) == 0) std::abort();
    }
    // Child numbers are compared, not texts, because an accepted input need not be spelled
    // canonically.
    auto again = parse_ed25519_path(render(*ed));
    if (!again || *again != *ed) std::abort();
  } else if (ed.error().kind != KeyError::Kind::InvalidDerivationPath) {
    std::abort();
  }

  if (auto bip = parse_bip32_path(text)) {
    auto again = parse_bip32_path(render(*bip));
    // rfind with position 0 can match only at the start, so this is a prefix test on the error
    // text.
    if (!again || *again != *bip) std::abort();
  } else if (bip.error().display().rfind("invalid derivation path: ", 0) != 0) {
    std::abort();
  }

  // The input now serves as the path template, with 7 as the index. Refusal is fine, but an
  // accepted path must have no placeholder left.
  for (const char* chain : {"xrpl", "solana"}) {
    auto choice = derivation_path_for(chain, 7, text);
    if (choice && choice->path.find("{i}") != std::string::npos) std::abort();
  }
  return 0;
}
