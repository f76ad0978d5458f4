/*
 * Decodes UTF-8 one character at a time and uses that to clean text for display. The decoder
 * reports a malformed byte as -1 with length 1, so a caller that advances by the length always
 * moves on.
 */
#include "platform/text.h"

#include <cstdint>

namespace varnholm::platform {

namespace {

bool is_bidi_format(std::int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  std::int32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  // For a three-byte lead at index 1 of a three-byte string, 1 + 2 >= 3, so the truncated
  // character is refused.
  if (i + need >= s.size()) return -1;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by the count of continuation bytes: C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  static constexpr std::int32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  len = need + 1;
  return cp;
}

std::string remove_control_and_bidi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const std::int32_t cp = decode_utf8(text, i, len);
    // Tested before the removal branch, which would otherwise swallow these characters too.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) {
      out.push_back(' ');
    } else if (cp >= 0 && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidi_format(cp))) {
      // dropped
    } else {
      // Malformed bytes (cp is -1) also land here and are copied singly.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The text is longer than max_bytes here, so text[end] is a valid read.
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace varnholm::platform
