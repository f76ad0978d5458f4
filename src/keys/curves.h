// Shared curve library state (internal to the keys module).
#pragma once

#include <secp256k1.h>

namespace varnholm::keys::detail {

// One process-wide secp256k1 context, randomised once from the system's random source and
// only read afterwards (safe to use from any thread).
const secp256k1_context* secp256k1_ctx() noexcept;
// Initialises libsodium once (aborts if it cannot).
void ensure_sodium() noexcept;

}  // namespace varnholm::keys::detail
