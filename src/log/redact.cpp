// Scrubbing of the page's log messages: the page may hand us anything, including text that looks
// like a key (long hex runs) or a recovery phrase (a long run of short lower-case words).
#include <cstdint>

#include "log/log.h"
#include "platform/text.h"

namespace varnholm::log {
namespace {

constexpr std::size_t kMaxBytes = 1024;
constexpr std::size_t kHexRunLimit = 32;
constexpr std::uint64_t kSpilloverLimit = 63;
constexpr int kPhraseRun = 12;

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The Unicode White_Space property.
bool is_unicode_space(std::int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool phrase_shaped(std::string_view word) {
  while (!word.empty() && std::string_view(".,:;!?)").find(word.back()) != std::string_view::npos)
    word.remove_suffix(1);
  while (!word.empty() && word.front() == '(') word.remove_prefix(1);
  if (word.size() < 3 || word.size() > 8) return false;
  for (const char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool has_phrase_run(std::string_view text) {
  int run = 0;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  auto end_word = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return false;
    run = phrase_shaped(text.substr(word_start, end - word_start)) ? run + 1 : 0;
    word_start = std::string_view::npos;
    return run >= kPhraseRun;
  };
  while (i < text.size()) {
    std::size_t len = 1;
    const std::int32_t cp = platform::decode_utf8(text, i, len);
    if (cp >= 0 && is_unicode_space(cp)) {
      if (end_word(i)) return true;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  return end_word(text.size());
}

}  // namespace

std::string redact_log_text(std::string_view text) {
  if (text.size() > kMaxBytes) {
    std::size_t n = kMaxBytes;
    // Step back over continuation bytes so the cut never splits a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text = text.substr(0, n);
  }

  std::string out;
  out.reserve(text.size());
  std::uint64_t hex_tail = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_hex(c)) {
      std::size_t j = i;
      while (j < text.size() && is_hex(static_cast<unsigned char>(text[j]))) ++j;
      const std::size_t run = j - i;
      hex_tail += run;
      if (run >= kHexRunLimit) {
        out += "<hex-redacted>";
      } else {
        out.append(text.substr(i, run));
      }
      i = j;
      continue;
    }
    // Hex split only by blanks still adds up; anything else starts a new tail.
    if (c != '\t' && c != '\n' && c != ' ') hex_tail = 0;
    out.push_back(static_cast<char>(c));
    ++i;
  }

  if (hex_tail > kSpilloverLimit) return "<hex-spillover-redacted>";
  if (has_phrase_run(out)) return "<mnemonic-shaped-redacted>";
  return out;
}

}  // namespace varnholm::log
