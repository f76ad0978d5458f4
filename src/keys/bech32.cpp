/*
 * Encodes and decodes Bech32 text and regroups bits between byte-sized and five-bit values.
 * Encoding and decoding share the same character check, prefix expansion and checksum function:
 * the encoder picks six final values that bring the checksum state to 1, and the decoder accepts a
 * string only if it reaches that state. Callers with byte data pass it through convert_bits first,
 * because the codec itself handles five-bit values. Errors are plain texts.
 */
#include "keys/bech32.h"

#include <optional>

namespace varnholm::keys {
namespace {

// A character's position is its five-bit value: 'q' is 0, 'p' is 1 and 'l' is 31. '1' is absent,
// which lets it serve as the separator.
constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

std::uint32_t polymod(std::span<const std::uint8_t> values, std::uint32_t chk = 1) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                            0x2a1462b3};
  for (std::uint8_t v : values) {
    // The state holds 30 bits. The top five are shifted out, and each one that was set mixes in
    // its generator constant.
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

// Feeds the prefix to the checksum as high bits, a zero, then low five bits, so that each value
// fits in five bits. "core" becomes 3 3 3 3 0 3 15 18 5.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Printable US-ASCII only, and never upper and lower case mixed.
std::optional<std::string> character_problem(std::string_view text) {
  bool has_lower = false;
  bool has_upper = false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return "invalid character (code=" + std::to_string(b) + ")";
    if (b >= 'a' && b <= 'z') has_lower = true;
    if (b >= 'A' && b <= 'Z') has_upper = true;
  }
  if (has_lower && has_upper) return std::string("mixed-case strings not allowed");
  return std::nullopt;
}

}  // namespace

tl::expected<std::string, std::string> bech32_encode(std::string_view hrp,
                                                     std::span<const std::uint8_t> values5) {
  if (hrp.empty() || hrp.size() > 83) return tl::unexpected(std::string("invalid length"));
  if (auto problem = character_problem(hrp)) return tl::unexpected(std::move(*problem));
  // Also keeps the kCharset index below within its 32 entries.
  for (std::uint8_t v : values5) {
    if (v > 31) return tl::unexpected("invalid data point (" + std::to_string(v) + ")");
  }
  std::string lower_hrp;
  for (char c : hrp) lower_hrp.push_back(lower(c));
  auto values = hrp_expand(lower_hrp);
  values.insert(values.end(), values5.begin(), values5.end());
  // Six zeros hold the checksum's place; the state after them, XOR 1, is exactly what must replace
  // them for verification to end at 1.
  values.insert(values.end(), 6, 0);
  const std::uint32_t mod = polymod(values) ^ 1;
  std::string out = lower_hrp;
  out.push_back('1');
  for (std::uint8_t v : values5) out.push_back(kCharset[v]);
  // Takes the 30-bit checksum five bits at a time from the top: shift 25 for the first character,
  // 0 for the last.
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

tl::expected<Bech32Decoded, std::string> bech32_decode(std::string_view text) {
  if (text.size() > 90) return tl::unexpected(std::string("invalid length"));
  // Runs on the whole text before any lowering, since mixed case could not be seen afterwards.
  if (auto problem = character_problem(text)) return tl::unexpected(std::move(*problem));
  // The last '1' is the separator, because a prefix may itself contain '1' but the data part
  // cannot.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) {
    return tl::unexpected(std::string("missing human-readable separator, \"1\""));
  }
  // Demands a non-empty prefix and at least six characters after the separator. This is what makes
  // removing six values at the end free of underflow.
  if (sep == 0 || sep + 7 > text.size()) return tl::unexpected(std::string("invalid length"));
  Bech32Decoded out;
  for (char c : text.substr(0, sep)) out.hrp.push_back(lower(c));
  for (char c : text.substr(sep + 1)) {
    const std::size_t v = kCharset.find(lower(c));
    if (v == std::string_view::npos) {
      return tl::unexpected(
          "invalid character (code=" + std::to_string(static_cast<unsigned char>(c)) + ")");
    }
    out.values5.push_back(static_cast<std::uint8_t>(v));
  }
  auto values = hrp_expand(out.hrp);
  values.insert(values.end(), out.values5.begin(), out.values5.end());
  if (polymod(values) != 1) return tl::unexpected(std::string("invalid checksum"));
  out.values5.resize(out.values5.size() - 6);
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> convert_bits(std::span<const std::uint8_t> in,
                                                                  int from, int to, bool pad) {
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t maxv = (1u << to) - 1;
  std::vector<std::uint8_t> out;
  for (std::uint8_t v : in) {
    // Each input must fit in `from` bits, or its excess would spill into the bits of its
    // neighbour.
    if ((static_cast<std::uint32_t>(v) >> from) != 0) {
      return tl::unexpected("invalid data point (" + std::to_string(v) + ")");
    }
    // `acc` collects bits and `bits` counts those not yet written out. Between 8 and 5 bits at
    // most 12 are pending, so the 24-bit mask drops just bits already written.
    acc = ((acc << from) | v) & 0xffffff;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
    }
  }
  if (pad) {
    // Fills the last group with zero bits on the right. One byte 0xff gives 31 with three bits
    // left over, and those become 28.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
  } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
    // Without padding, the leftover must be shorter than one input group and all zero. Values 31,
    // 28 give back 0xff with two zero bits left, which passes.
    return tl::unexpected(std::string("invalid padding"));
  }
  return out;
}

}  // namespace varnholm::keys
