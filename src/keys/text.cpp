/*
 * Trims and splits UTF-8 text and reads decimal numbers without copying: the results are views
 * into the caller's text, which must outlive them. White space is found by decoding a character
 * forwards from a position, or backwards from an end by first stepping over continuation bytes.
 * Bytes that do not decode count as ordinary text, so malformed input causes no failure here.
 */
#include "keys/text.h"

namespace varnholm::keys::detail {
namespace {

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when the bytes are not valid.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& out) noexcept {
  // Needs pos < s.size(). The lead byte gives the length and the top bits: E2 80 89 starts with 2,
  // then becomes 0x80 and finally 0x2009, a thin space.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2;
    cp = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3;
    cp = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  out = cp;
  return len;
}

// Length of the white-space character starting at pos, or 0.
std::size_t space_at(std::string_view s, std::size_t pos) noexcept {
  char32_t c = 0;
  const std::size_t len = decode_at(s, pos, c);
  return (len != 0 && is_white_space(c)) ? len : 0;
}

// Length of the white-space character ending at `end` (exclusive), or 0.
std::size_t space_before(std::string_view s, std::size_t end) noexcept {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const std::size_t start = end - len;
    const auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xc0) == 0x80) continue;  // continuation byte: look further back
    char32_t c = 0;
    const std::size_t got = decode_at(s, start, c);
    // The decoded length must reach exactly to end. For the bytes 20 80 the search stops at 20
    // with len 2, but only 1 byte decodes, so the stray 80 is not taken for a space.
    return (got == len && is_white_space(c)) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = text.size();
  // Stopping at begin covers text that is all white space: begin has then reached the end, and the
  // result is empty.
  while (end > begin) {
    const std::size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    const std::size_t len = space_at(text, pos);
    if (len != 0) {
      if (in_word) out.push_back(text.substr(start, pos - start));
      in_word = false;
      pos += len;
    } else {
      if (!in_word) start = pos;
      in_word = true;
      // Stepping one byte at a time is enough, because a continuation byte never decodes as the
      // start of a character and so stays part of the word.
      ++pos;
    }
  }
  if (in_word) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> split_keep_empty(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t next = text.find(sep, start);
    // The rest after the last separator is always a field, so "" gives one empty field and "a//b"
    // split at '/' gives "a", "" and "b".
    if (next == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, next - start));
    start = next + 1;
  }
}

std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. "4294967295" passes and "4294967296" is
    // refused.
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace varnholm::keys::detail
