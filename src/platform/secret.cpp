/*
 * Wipes and compares memory through OpenSSL, whose routines the optimiser cannot drop or cut short
 * at the first differing byte.
 */
#include "platform/secret.h"

#include <openssl/crypto.h>

namespace varnholm::platform {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

bool constant_time_equal(std::span<const std::uint8_t> a,
                         std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SecretString::operator==(const SecretString& other) const noexcept {
  return constant_time_equal(bytes(), other.bytes());
}

void wipe_string(std::string& text) noexcept {
  // Takes in the spare capacity and terminator, where longer earlier contents may remain.
  secure_wipe(text.data(), text.capacity() + 1);
  text.clear();
}

}  // namespace varnholm::platform
