// Small text helpers shared by the path readers and the phrase and seed decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varnholm::keys::detail {

// Removes Unicode White_Space from both ends (UTF-8; invalid bytes are never trimmed).
std::string_view trim_unicode(std::string_view text) noexcept;

// Splits at runs of Unicode White_Space, dropping empty fields.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Splits at every occurrence of `sep`, keeping empty fields.
std::vector<std::string_view> split_keep_empty(std::string_view text, char sep);

// An unsigned 32-bit decimal: optional leading '+', then one or more ASCII digits.
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept;

}  // namespace varnholm::keys::detail
