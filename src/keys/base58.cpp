/*
 * Converts between bytes and Base58 text by long arithmetic on little-endian digit buffers, with
 * the alphabet passed in by the caller. Leading zero bytes carry no numeric value, so both
 * directions count them apart and map each to one copy of the alphabet's first character. The
 * Base58Check pair is layered on top: encoding appends four checksum bytes before converting, and
 * decoding converts first, then compares and strips them. Decoding failures travel as Base58Error,
 * which renders one text with full detail and one for logs.
 */
#include "keys/base58.h"

#include <array>

#include "keys/hash.h"

namespace varnholm::keys {
namespace {

std::string debug_char(char c) {
  switch (c) {
    case '\0':
      return "'\\0'";
    case '\t':
      return "'\\t'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    default:
      break;
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7f) {
    static const char* hex = "0123456789abcdef";
    std::string out = "'\\u{";
    if (u >= 0x10) out += hex[u >> 4];
    out += hex[u & 0xf];
    out += "}'";
    return out;
  }
  return std::string("'") + c + "'";
}

std::string byte_list(const std::uint8_t (&b)[4]) {
  std::string out = "[";
  for (int i = 0; i < 4; ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(b[i]);
  }
  return out + "]";
}

// Shared by the plain and the secret encoder; Out decides what kind of buffer receives the
// characters. The digits stay in a wiped buffer in both cases.
template <typename Out>
void encode_into(std::span<const std::uint8_t> data, std::string_view alphabet, Out& out) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Big-number conversion base 256 -> base 58, digits little-endian in a wiped buffer.
  platform::SecretBytes digits((data.size() - zeros) * 138 / 100 + 1);
  // Number of digits in use. The buffer is sized by 138/100 because one byte needs
  // log(256)/log(58), about 1.366, digits; 33 bytes get 46 places.
  std::size_t used = 0;
  // Each byte multiplies the number so far by 256 and adds itself. For bytes 1, 0 the first leaves
  // digit 1; the second makes 256 = 4 * 58 + 24, so the digits are 24, 4. Read from the top, that
  // is "5R" in the Bitcoin alphabet.
  for (std::size_t i = zeros; i < data.size(); ++i) {
    std::uint32_t carry = data[i];
    for (std::size_t j = 0; j < used; ++j) {
      carry += static_cast<std::uint32_t>(digits[j]) << 8;
      digits[j] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry != 0) {
      digits[used++] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
  }
  out.reserve(zeros + used);
  // The zero bytes come first, then the digits from most to least significant, hence the reversed
  // loop.
  for (std::size_t i = 0; i < zeros; ++i) out.push_back(alphabet[0]);
  for (std::size_t i = used; i > 0; --i) out.push_back(alphabet[digits[i - 1]]);
}

}  // namespace

std::string Base58Error::text() const {
  switch (kind) {
    case Kind::TooSmall:
      return "provided string is too small to contain a checksum";
    case Kind::InvalidCharacter:
      return "provided string contained invalid character " + debug_char(character) + " at byte " +
             std::to_string(index);
    case Kind::NonAscii:
      return "provided string contained non-ascii character starting at byte " +
             std::to_string(index);
    case Kind::InvalidChecksum:
      return "invalid checksum, calculated checksum: '" + byte_list(calculated) +
             "', expected checksum: " + byte_list(stored);
  }
  return {};
}

// TooSmall and NonAscii fall through to text(), since those messages hold at most a position and
// nothing of the input itself.
std::string Base58Error::log_text() const {
  switch (kind) {
    case Kind::InvalidCharacter:
      return "provided string contained invalid character at byte " + std::to_string(index);
    case Kind::InvalidChecksum:
      return "invalid checksum";
    default:
      return text();
  }
}

std::string base58_encode(std::span<const std::uint8_t> data, std::string_view alphabet) {
  std::string out;
  encode_into(data, alphabet, out);
  return out;
}

platform::SecretString base58_encode_secret(std::span<const std::uint8_t> data,
                                            std::string_view alphabet) {
  platform::SecretString out;
  encode_into(data, alphabet, out);
  return out;
}

tl::expected<platform::SecretBytes, Base58Error> base58_decode(std::string_view text,
                                                               std::string_view alphabet) {
  // Reverse lookup from ASCII code to digit value; -1 marks characters outside the alphabet. It is
  // rebuilt on each call because the alphabet is a parameter.
  std::array<std::int8_t, 128> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    index[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == alphabet[0]) ++zeros;
  platform::SecretBytes bytes(text.size() * 733 / 1000 + 1);  // log(58)/log(256), rounded up
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Must come before the table lookup: the table has 128 entries, so a larger code would read
    // past its end.
    if (c > 127) {
      Base58Error e{Base58Error::Kind::NonAscii};
      e.index = i;
      return tl::unexpected(e);
    }
    if (index[c] < 0) {
      Base58Error e{Base58Error::Kind::InvalidCharacter};
      e.index = i;
      e.character = static_cast<char>(c);
      return tl::unexpected(e);
    }
    // Leading zero characters were counted above and are written as zero bytes at the end.
    if (i < zeros) continue;
    // Multiplies the number by 58 and adds the digit. For "5R" in the Bitcoin alphabet the digits
    // are 4 and 24: 4 * 58 + 24 = 256, stored as bytes 0, 1 with the low byte first.
    std::uint32_t carry = static_cast<std::uint32_t>(index[c]);
    for (std::size_t j = 0; j < used; ++j) {
      carry += static_cast<std::uint32_t>(bytes[j]) * 58;
      bytes[j] = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      bytes[used++] = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
  }
  // The first `zeros` bytes are the leading zeros; the number follows, turned from little-endian
  // to big-endian. Empty text gives an empty result, not an error.
  platform::SecretBytes out(zeros + used);
  for (std::size_t i = 0; i < used; ++i) out[zeros + i] = bytes[used - 1 - i];
  return out;
}

platform::SecretString base58check_encode(std::span<const std::uint8_t> payload,
                                          std::string_view alphabet) {
  platform::SecretBytes full(payload);
  const auto first = sha256(payload);
  const auto second = sha256(first);
  full.append(std::span<const std::uint8_t>(second.data(), 4));
  return base58_encode_secret(full.span(), alphabet);
}

tl::expected<platform::SecretBytes, Base58Error> base58check_decode(std::string_view text,
                                                                    std::string_view alphabet) {
  auto decoded = base58_decode(text, alphabet);
  if (!decoded) return tl::unexpected(decoded.error());
  platform::SecretBytes& full = *decoded;
  // Guards the subtraction below, which would wrap around for fewer than four bytes. Exactly four
  // bytes pass and mean an empty payload.
  if (full.size() < 4) return tl::unexpected(Base58Error{Base58Error::Kind::TooSmall});
  const std::size_t n = full.size() - 4;
  auto first = sha256(std::span<const std::uint8_t>(full.data(), n));
  const auto second = sha256(first);
  // The inner hash is derived from a payload that may be a secret seed, so it is cleared as soon
  // as the outer hash exists.
  platform::secure_wipe(first.data(), first.size());
  if (!platform::constant_time_equal(std::span<const std::uint8_t>(second.data(), 4),
                                     std::span<const std::uint8_t>(full.data() + n, 4))) {
    Base58Error e{Base58Error::Kind::InvalidChecksum};
    for (int i = 0; i < 4; ++i) {
      e.calculated[i] = second[static_cast<std::size_t>(i)];
      e.stored[i] = full[n + static_cast<std::size_t>(i)];
    }
    return tl::unexpected(e);
  }
  platform::SecretBytes payload(full.data(), n);
  return payload;
}

}  // namespace varnholm::keys
