// The one source of randomness: the kernel's getrandom().
#pragma once

#include <cstdint>
#include <span>

namespace varnholm::platform {

// Fills the buffer with random bytes; aborts the process if the kernel cannot supply them
// (a wallet must never continue with weak randomness).
void fill_random(std::span<std::uint8_t> out) noexcept;

}  // namespace varnholm::platform
