#include "keys/hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>

namespace varnholm::keys {
namespace {

// OpenSSL failing on a plain digest means the library itself is broken; a wallet must not
// carry on computing keys or addresses from garbage.
[[noreturn]] void crypto_broken() noexcept { std::abort(); }

const EVP_MD* ripemd160_md() noexcept {
  static const EVP_MD* md = [] {
    // OpenSSL 3.0.7 and later carry RIPEMD-160 in the default provider; older 3.0 releases
    // only in the legacy one, which is loaded as a fallback.
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    if (fetched == nullptr) {
      OSSL_PROVIDER_load(nullptr, "legacy");
      OSSL_PROVIDER_load(nullptr, "default");
      fetched = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    }
    return fetched;
  }();
  return md;
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data) noexcept {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 ||
      len != N) {
    crypto_broken();
  }
  return out;
}

}  // namespace

Bytes32 sha256(std::span<const std::uint8_t> data) noexcept {
  return digest<32>(EVP_sha256(), data);
}

std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> data) noexcept {
  return digest<64>(EVP_sha512(), data);
}

std::array<std::uint8_t, 20> ripemd160(std::span<const std::uint8_t> data) noexcept {
  return digest<20>(ripemd160_md(), data);
}

platform::SecretBytes hmac_sha512(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> data) noexcept {
  platform::SecretBytes out(64);
  unsigned int len = 0;
  static const std::uint8_t empty = 0;
  if (HMAC(EVP_sha512(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &empty : data.data(), data.size(), out.data(), &len) == nullptr ||
      len != 64) {
    crypto_broken();
  }
  return out;
}

platform::SecretBytes sha512_half(std::span<const std::uint8_t> data) noexcept {
  auto full = sha512(data);
  platform::SecretBytes out(full.data(), 32);
  platform::secure_wipe(full.data(), full.size());
  return out;
}

}  // namespace varnholm::keys
