// Lower-case hexadecimal text of public bytes (signatures, keys, ids, file-name suffixes).
// Secrets never go through here: their text would be a plain std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace varnholm::platform {

std::string to_hex(std::span<const std::uint8_t> bytes);

// `bytes` random bytes from fill_random as hexadecimal text (2 × bytes characters).
std::string random_hex(std::size_t bytes);

}  // namespace varnholm::platform
