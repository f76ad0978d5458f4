/*
 * Converts phrases to seeds and entropy to phrases. Both phrase readers go through parse, which
 * normalises the text, looks up the words, tests the checksum and hands back word indexes;
 * mnemonic_to_seed then rebuilds the password from those indexes, not from the typed text. In the
 * other direction new_mnemonic feeds random bytes to mnemonic_from_entropy, whose bit layout must
 * stay the exact inverse of the one in parse.
 */
#include "keys/bip39.h"

#include <openssl/evp.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "keys/hash.h"
#include "keys/text.h"
#include "platform/random.h"

namespace varnholm::keys {
namespace {

constexpr std::array<std::string_view, 2048> kWords = {
#include "keys/bip39_wordlist.inc"
};

using WipedIndexes = std::vector<std::uint16_t, platform::WipingAllocator<std::uint16_t>>;
using WipedCodepoints = std::vector<utf8proc_int32_t, platform::WipingAllocator<utf8proc_int32_t>>;

KeyError mnemonic_error(std::string text) {
  return KeyError::make(KeyError::Kind::InvalidMnemonic, std::move(text));
}

// NFKD of UTF-8 text into a wiped buffer; nothing of the input is left in temporary memory.
tl::expected<platform::SecretString, KeyError> nfkd(std::string_view text) {
  platform::SecretString out;
  if (text.empty()) return out;
  const auto options =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE);
  const auto* input = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto length = static_cast<utf8proc_ssize_t>(text.size());
  // A first guess at the number of code points. Compatibility forms can expand one character into
  // many, so the loop has to cope with a longer result.
  WipedCodepoints points(text.size() * 4 + 16);
  utf8proc_ssize_t count = 0;
  for (;;) {
    count = utf8proc_decompose(input, length, points.data(),
                               static_cast<utf8proc_ssize_t>(points.size()), options);
    if (count < 0) return tl::unexpected(mnemonic_error("the text is not valid UTF-8"));
    // utf8proc_decompose returns the count it needs even when the buffer is too small. A larger
    // count therefore means incomplete output: grow to that size and run again.
    if (static_cast<std::size_t>(count) <= points.size()) break;
    points.assign(static_cast<std::size_t>(count), 0);
  }
  // A code point takes at most four bytes in UTF-8, so this is room enough for every append below.
  out.reserve(static_cast<std::size_t>(count) * 4);
  utf8proc_uint8_t buf[4];
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    const utf8proc_ssize_t n = utf8proc_encode_char(points[static_cast<std::size_t>(i)], buf);
    out.append(std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
  }
  platform::secure_wipe(buf, sizeof buf);
  return out;
}

// A binary search, so kWords must stay sorted in byte order. lower_bound gives the first entry not
// less than the word, hence the equality check: "aban" lands on "abandon" and is refused.
std::optional<std::uint16_t> word_index(std::string_view word) {
  const auto it = std::lower_bound(kWords.begin(), kWords.end(), word);
  if (it == kWords.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - kWords.begin());
}

// Three words carry 33 bits, 32 of entropy and one of checksum, so multiples of three give whole
// bytes of entropy.
bool valid_word_count(std::size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

// Parses a phrase into word indexes, with the parser's error texts.
tl::expected<WipedIndexes, KeyError> parse(std::string_view phrase) {
  auto normal = nfkd(detail::trim_unicode(phrase));
  if (!normal) return tl::unexpected(normal.error());
  const auto words = detail::split_whitespace(normal->view());
  if (!valid_word_count(words.size())) {
    return tl::unexpected(
        mnemonic_error("mnemonic has an invalid word count: " + std::to_string(words.size()) +
                       ". Word count must be 12, 15, 18, 21, or 24"));
  }
  WipedIndexes indexes;
  indexes.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto index = word_index(words[i]);
    if (!index) {
      // The position counts from 0: a bad first word is reported as word 0.
      return tl::unexpected(
          mnemonic_error("mnemonic contains an unknown word (word " + std::to_string(i) + ")"));
    }
    indexes.push_back(*index);
  }
  // 11 bits per word: entropy then checksum (one checksum bit per 32 entropy bits).
  const std::size_t total_bits = indexes.size() * 11;
  // 12 words: 132 bits, 4 of them checksum, 16 bytes of entropy. 24 words: 264 bits, 8 of them
  // checksum, 32 bytes of entropy.
  const std::size_t checksum_bits = total_bits / 33;
  const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
  platform::SecretBytes bits((total_bits + 7) / 8);
  for (std::size_t w = 0; w < indexes.size(); ++w) {
    for (std::size_t b = 0; b < 11; ++b) {
      // Each index is written from its highest bit down, across byte borders: the top bit of the
      // second word has pos 11 and sets 0x10 in byte 1. Only ones are written, so the buffer has
      // to start as zeros.
      if ((indexes[w] >> (10 - b)) & 1) {
        const std::size_t pos = w * 11 + b;
        bits[pos / 8] = static_cast<std::uint8_t>(bits[pos / 8] | (0x80 >> (pos % 8)));
      }
    }
  }
  auto hash = sha256(std::span<const std::uint8_t>(bits.data(), entropy_bytes));
  // The checksum sits in the top bits of the byte after the entropy. The mask drops the padding
  // below it: 0xf0 for 12 words, 0xff for 24.
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - checksum_bits));
  const bool ok = (hash[0] & mask) == (bits[entropy_bytes] & mask);
  // Wiped before the result is acted on, so the failing path is covered too.
  platform::secure_wipe(hash.data(), hash.size());
  if (!ok) return tl::unexpected(mnemonic_error("the mnemonic has an invalid checksum"));
  return indexes;
}

}  // namespace

std::span<const std::string_view> bip39_wordlist() noexcept { return kWords; }

tl::expected<void, KeyError> validate_mnemonic(std::string_view phrase) {
  auto parsed = parse(phrase);
  if (!parsed) return tl::unexpected(parsed.error());
  return {};
}

tl::expected<platform::SecretBytes, KeyError> mnemonic_to_seed(std::string_view phrase,
                                                               std::string_view passphrase) {
  auto indexes = parse(phrase);
  if (!indexes) return tl::unexpected(indexes.error());
  platform::SecretString password;
  // Nine bytes a word: the longest list entries have eight letters, plus the space.
  password.reserve(indexes->size() * 9);
  for (std::size_t i = 0; i < indexes->size(); ++i) {
    if (i != 0) password.push_back(' ');
    password.append(kWords[(*indexes)[i]]);
  }
  // Normalised but not trimmed: a space at either end of the passphrase gives another seed.
  auto pass = nfkd(passphrase);
  if (!pass) return tl::unexpected(pass.error());
  platform::SecretString salt("mnemonic");
  salt.append(pass->view());
  platform::SecretBytes seed(64);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), 2048, EVP_sha512(), 64, seed.data()) != 1) {
    return tl::unexpected(mnemonic_error("seed stretching failed"));
  }
  return seed;
}

tl::expected<platform::SecretString, KeyError> mnemonic_from_entropy(
    std::span<const std::uint8_t> entropy) {
  const std::size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0) {
    return tl::unexpected(
        mnemonic_error("invalid entropy length: " + std::to_string(n * 8) + " bits"));
  }
  platform::SecretBytes bits(entropy);
  auto hash = sha256(entropy);
  // One hash byte is enough because the checksum has at most 8 bits; with shorter entropy its low
  // bits are not read.
  bits.push_back(hash[0]);
  platform::secure_wipe(hash.data(), hash.size());
  // 16 bytes give (128 + 4) / 11 = 12 words and 32 bytes give (256 + 8) / 11 = 24. The lengths let
  // through above leave no remainder.
  const std::size_t words = (n * 8 + n / 4) / 11;
  platform::SecretString out;
  out.reserve(words * 9);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint16_t index = 0;
    for (std::size_t b = 0; b < 11; ++b) {
      const std::size_t pos = w * 11 + b;
      // Eleven shifted-in bits keep index below 2048, so it stays inside kWords.
      index = static_cast<std::uint16_t>((index << 1) | ((bits[pos / 8] >> (7 - pos % 8)) & 1));
    }
    if (w != 0) out.push_back(' ');
    out.append(kWords[index]);
    index = 0;
  }
  return out;
}

tl::expected<platform::SecretString, InvalidArgs> new_mnemonic(unsigned word_count) {
  if (!valid_word_count(word_count)) {
    return tl::unexpected(
        InvalidArgs{"word_count must be 12, 15, 18, 21 or 24, got " + std::to_string(word_count)});
  }
  // Multiplying first keeps the division exact: 12 words give 48 / 3 = 16 bytes, 15 give 20.
  platform::SecretBytes entropy(word_count * 4 / 3);
  platform::fill_random(entropy.span());
  auto phrase = mnemonic_from_entropy(entropy.span());
  if (!phrase) return tl::unexpected(InvalidArgs{phrase.error().text});
  return std::move(*phrase);
}

}  // namespace varnholm::keys
