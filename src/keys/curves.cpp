/*
 * Sets up secp256k1 and libsodium on first use; function-local statics make concurrent first
 * callers wait for a single initialisation, and a failure aborts the process.
 */
#include "keys/curves.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

#include "platform/random.h"
#include "platform/secret.h"

namespace varnholm::keys::detail {

const secp256k1_context* secp256k1_ctx() noexcept {
  static const secp256k1_context* ctx = [] {
    secp256k1_context* c =
        secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    if (c == nullptr) std::abort();
    std::array<unsigned char, 32> seed{};
    platform::fill_random(seed);
    if (secp256k1_context_randomize(c, seed.data()) != 1) std::abort();
    platform::secure_wipe(seed.data(), seed.size());
    return c;
  }();
  return ctx;
}

void ensure_sodium() noexcept {
  static const bool ready = [] {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

}  // namespace varnholm::keys::detail
