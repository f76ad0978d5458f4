/*
 * Turns a public key into the text form of an account address. The chain name picks the scheme:
 * two of them require a 33-byte key, reduce it to 20 bytes with hash160 and encode that as
 * Base58Check or Bech32, while the third writes a 32-byte key straight out in Base58. A refused
 * key or chain comes back as a KeyError value.
 */
#include "keys/address.h"

#include "keys/base58.h"
#include "keys/bech32.h"
#include "keys/derive.h"
#include "keys/hash.h"

namespace varnholm::keys {
namespace {

KeyError bad_length() { return KeyError::make(KeyError::Kind::InvalidPublicKeyLength, {}); }

}  // namespace

std::array<std::uint8_t, 20> hash160(std::span<const std::uint8_t> public_key) noexcept {
  return ripemd160(sha256(public_key));
}

tl::expected<std::string, KeyError> xrpl_classic_address(std::span<const std::uint8_t> public_key) {
  if (public_key.size() != 33) return tl::unexpected(bad_length());
  // The array starts zeroed and the hash goes in from index 1, so byte 0 stays 0x00. As a leading
  // zero byte it is written as the alphabet's first character, 'r'.
  std::array<std::uint8_t, 21> payload{};
  const auto id = hash160(public_key);
  std::copy(id.begin(), id.end(), payload.begin() + 1);
  return std::string(base58check_encode(payload, kXrplAlphabet).view());
}

tl::expected<std::string, KeyError> bech32_address(std::span<const std::uint8_t> public_key,
                                                   std::string_view hrp) {
  if (public_key.size() != 33) return tl::unexpected(bad_length());
  const auto id = hash160(public_key);
  // 20 bytes are 160 bits, exactly 32 five-bit values, so no padding bits arise here.
  auto values = convert_bits(id, 8, 5, true);
  auto encoded = values ? bech32_encode(hrp, *values) : tl::unexpected(values.error());
  if (!encoded) {
    return tl::unexpected(KeyError::make(KeyError::Kind::AddressDerivationFailed, encoded.error()));
  }
  return *encoded;
}

tl::expected<std::string, KeyError> account_address(std::string_view chain,
                                                    std::span<const std::uint8_t> public_key) {
  if (chain == "xrpl") return xrpl_classic_address(public_key);
  if (chain == "tx") {
    auto hrp = bech32_hrp_for_chain(chain);
    return bech32_address(public_key, *hrp);
  }
  if (chain == "solana") {
    // The key is not hashed and the text carries no checksum, so length is the one property
    // checked.
    if (public_key.size() != 32) return tl::unexpected(bad_length());
    return base58_encode(public_key, kBitcoinAlphabet);
  }
  return tl::unexpected(KeyError::make(KeyError::Kind::AddressDerivationFailed,
                                       "unknown chain: " + std::string(chain)));
}

}  // namespace varnholm::keys
