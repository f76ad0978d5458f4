// XRP Ledger family-seed texts: no crash, every accepted seed gives a 33-byte public key of
// the right shape, and error texts for logs never quote the seed's characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/address.h"
#include "keys/derive.h"

using namespace varnholm::keys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto normal = normalize_xrpl_secret(text);
  if (!normal) return 0;
  auto key = keypair_from_family_seed(normal->view());
  if (key) {
    if (key->public_key.size() != 33 || key->secret_key.size() != 32) std::abort();
    if (key->curve == Curve::Ed25519 && key->public_key[0] != 0xed) std::abort();
    if (key->curve == Curve::Secp256k1 && key->public_key[0] != 0x02 &&
        key->public_key[0] != 0x03) {
      std::abort();
    }
    if (!xrpl_classic_address(key->public_key)) std::abort();
  } else {
    const std::string log = key.error().debug();
    if (log.find("calculated checksum") != std::string::npos) std::abort();
    if (log.find("invalid character '") != std::string::npos) std::abort();
  }
  return 0;
}
