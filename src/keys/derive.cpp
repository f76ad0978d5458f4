/*
 * Maps chain names to curves and paths, and turns phrases, raw keys or XRP Ledger seeds into key
 * pairs. PathChoice pairs a path with the ed25519 flag that derive_keypair needs: the flag selects
 * both the path reader and the derivation scheme, so path and flag have to travel together.
 * derive_keypair stretches the phrase and leaves the rest to derive_from_seed. Ledger secrets use
 * no path: normalize_xrpl_secret turns Secret Numbers into family-seed text, and
 * keypair_from_family_seed decodes such text and derives by the prefix it finds.
 */
#include "keys/derive.h"

#include <secp256k1.h>

#include <array>

#include "keys/base58.h"
#include "keys/bip32.h"
#include "keys/bip39.h"
#include "keys/curves.h"
#include "keys/hash.h"
#include "keys/text.h"

namespace varnholm::keys {
namespace {

KeyError path_error(std::string text) {
  return KeyError::make(KeyError::Kind::InvalidDerivationPath, std::move(text));
}

KeyError derivation_error(std::string text, std::string log_text = {}) {
  return KeyError::make(KeyError::Kind::DerivationFailed, std::move(text), std::move(log_text));
}

// One supported chain. The coin is kept as text because it is only spliced into the path; ed25519
// also decides how the default path ends.
struct ChainRow {
  std::string_view name;
  Curve curve;
  std::string_view coin;
  bool ed25519;
};

constexpr std::array<ChainRow, 3> kChains = {{
    {"xrpl", Curve::Secp256k1, "144", false},
    {"tx", Curve::Secp256k1, "990", false},
    {"solana", Curve::Ed25519, "501", true},
}};

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid for the whole run; null means an unknown chain.
const ChainRow* find_chain(std::string_view chain) {
  for (const auto& row : kChains) {
    if (row.name == chain) return &row;
  }
  return nullptr;
}

InvalidArgs unknown_chain(std::string_view chain) {
  return InvalidArgs{"unknown chain: " + std::string(chain)};
}

// The secp256k1 group order, big-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

// Constant-time check 0 < value < order.
bool valid_scalar(std::span<const std::uint8_t> value) {
  int less = 0;
  int greater = 0;
  unsigned nonzero = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const int a = value[i];
    const int b = kOrder[i];
    // This is 1 until the first differing byte, which settles the comparison; later bytes then
    // change neither flag. The single & and | avoid the short-circuit branches of && and ||, so
    // the loop does the same work for every value.
    const int undecided = !(less | greater);
    less |= undecided & (a < b);
    greater |= undecided & (a > b);
    nonzero |= static_cast<unsigned>(a);
  }
  return less && nonzero != 0;
}

constexpr std::string_view kNotEd25519Seed =
    "not an ed25519 XRPL family seed (expected 01E14B prefix + 16-byte payload)";
constexpr std::string_view kNotSecp256k1Seed =
    "not a secp256k1 XRPL family seed (expected version 0x21 + 16-byte payload)";

}  // namespace

// ---- chains -------------------------------------------------------------------------------

tl::expected<Curve, InvalidArgs> parse_chain(std::string_view chain) {
  const ChainRow* row = find_chain(chain);
  if (row == nullptr) return tl::unexpected(unknown_chain(chain));
  return row->curve;
}

tl::expected<std::string, InvalidArgs> bech32_hrp_for_chain(std::string_view chain) {
  // Not driven by kChains: "xrpl" and "solana" are known chains, yet they get the error below just
  // as an unknown name does.
  if (chain == "tx") return std::string("core");
  return tl::unexpected(InvalidArgs{"no bech32 hrp for chain: " + std::string(chain)});
}

tl::expected<PathChoice, InvalidArgs> default_derivation_path(std::string_view chain,
                                                              std::uint32_t index) {
  const ChainRow* row = find_chain(chain);
  if (row == nullptr) return tl::unexpected(unknown_chain(chain));
  PathChoice out;
  out.path = "m/44'/" + std::string(row->coin) + "'/" + std::to_string(index) + "'";
  // Solana's path is hardened to the end, as parse_ed25519_path demands; the secp256k1 chains end
  // in two plain steps. Index 2 gives m/44'/501'/2'/0' for "solana" and m/44'/144'/2'/0/0 for
  // "xrpl".
  out.path += row->ed25519 ? "/0'" : "/0/0";
  out.ed25519 = row->ed25519;
  return out;
}

tl::expected<PathChoice, InvalidArgs> derivation_path_for(
    std::string_view chain, std::uint32_t index, std::optional<std::string_view> custom_template) {
  // The chain is checked before the template, so an unknown chain is reported first and the later
  // find_chain cannot return null.
  auto curve = parse_chain(chain);
  if (!curve) return tl::unexpected(curve.error());
  const std::string_view trimmed =
      custom_template ? detail::trim_unicode(*custom_template) : std::string_view{};
  if (trimmed.empty()) return default_derivation_path(chain, index);
  // Only the first character is checked here; the rest of the template is left to the path
  // readers.
  if (trimmed.front() != 'm' && trimmed.front() != 'M') {
    return tl::unexpected(InvalidArgs{"custom derivation path must start with 'm', got '" +
                                      std::string(trimmed) + "'"});
  }
  PathChoice out;
  out.ed25519 = find_chain(chain)->ed25519;
  const std::string number = std::to_string(index);
  std::size_t pos = 0;
  for (;;) {
    // The search goes on behind the placeholder in the template, not in the output. With index 7,
    // "m/44'/{i}'/{i}'" becomes "m/44'/7'/7'"; a template without a placeholder gives the same
    // path for every index.
    const std::size_t at = trimmed.find("{i}", pos);
    if (at == std::string_view::npos) break;
    out.path.append(trimmed.substr(pos, at - pos));
    out.path += number;
    pos = at + 3;
  }
  out.path.append(trimmed.substr(pos));
  return out;
}

// ---- path readers -------------------------------------------------------------------------

tl::expected<std::vector<std::uint32_t>, KeyError> parse_ed25519_path(std::string_view path) {
  const std::string_view whole = detail::trim_unicode(path);
  const auto fields = detail::split_keep_empty(whole, '/');
  const std::string_view first = detail::trim_unicode(fields.front());
  if (first != "m" && first != "M") {
    return tl::unexpected(path_error("path must start with 'm', got " + std::string(first)));
  }
  std::vector<std::uint32_t> out;
  // Remembers which segments carried a marker, since out gets the hardened bit in every case.
  std::vector<bool> hardened;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string_view field = detail::trim_unicode(fields[i]);
    if (field.empty()) {
      return tl::unexpected(path_error("empty segment in '" + std::string(whole) + "'"));
    }
    std::string_view number = field;
    bool is_hardened = false;
    const char last = number.back();
    if (last == '\'' || last == 'h' || last == 'H') {
      is_hardened = true;
      number.remove_suffix(1);
    }
    const auto value = detail::parse_u32(number);
    if (!value) {
      return tl::unexpected(path_error("invalid segment '" + std::string(field) + "'"));
    }
    // The top bit is the hardened flag, so the number itself must fit in 31 bits. 44' becomes
    // 0x8000002c.
    if (*value >= kHardened) {
      return tl::unexpected(
          path_error("segment " + std::string(field) + " too large (must be < 2^31)"));
    }
    out.push_back(*value | kHardened);
    hardened.push_back(is_hardened);
  }
  // A separate pass, so malformed segments are reported before missing markers: "m/44/x'"
  // complains about x', not about 44. The message clears the flag bit to show the number as typed.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!hardened[i]) {
      return tl::unexpected(path_error("SLIP-0010 ed25519 requires every segment hardened (got " +
                                       std::to_string(out[i] & ~kHardened) + ")"));
    }
  }
  return out;
}

tl::expected<std::vector<std::uint32_t>, KeyError> parse_bip32_path(std::string_view path) {
  const auto fields = detail::split_keep_empty(path, '/');
  // Stricter than the Ed25519 reader: the first field must be exactly a lower-case m, and below, H
  // is not taken as a marker. A bare "m" yields an empty list.
  if (fields.front() != "m") return tl::unexpected(path_error("decoding error"));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    std::string_view number = fields[i];
    bool is_hardened = false;
    // The emptiness test comes first because back() on an empty view is undefined.
    if (!number.empty() && (number.back() == '\'' || number.back() == 'h')) {
      is_hardened = true;
      number.remove_suffix(1);
    }
    const auto value = detail::parse_u32(number);
    if (!value || *value >= kHardened) {
      return tl::unexpected(path_error("invalid child number"));
    }
    // Plain steps are kept as they are: 44' becomes 0x8000002c, while 0 stays 0.
    out.push_back(is_hardened ? (*value | kHardened) : *value);
  }
  return out;
}

// ---- derivation ---------------------------------------------------------------------------

tl::expected<DerivedKey, KeyError> derive_from_seed(std::span<const std::uint8_t> seed,
                                                    std::string_view path, bool ed25519) {
  DerivedKey out;
  if (ed25519) {
    auto indexes = parse_ed25519_path(path);
    // The path is read before any key is derived, so a bad path returns without touching the seed.
    if (!indexes) return tl::unexpected(indexes.error());
    auto key = detail::slip10_derive(seed, *indexes);
    // The public key has to be computed first: the next line moves the secret out of key. The
    // secp256k1 branch keeps the same order.
    out.public_key = detail::ed25519_public_key(key.key.span());
    out.secret_key = std::move(key.key);
    out.curve = Curve::Ed25519;
    return out;
  }
  auto indexes = parse_bip32_path(path);
  if (!indexes) return tl::unexpected(indexes.error());
  auto key = detail::bip32_derive(seed, *indexes, /*fingerprint=*/false);
  if (!key) return tl::unexpected(key.error());
  out.public_key = detail::secp256k1_public_key(key->key.span());
  out.secret_key = std::move(key->key);
  out.curve = Curve::Secp256k1;
  return out;
}

tl::expected<DerivedKey, KeyError> derive_keypair(std::string_view phrase,
                                                  std::string_view passphrase,
                                                  std::string_view path, bool ed25519) {
  // The full stretching runs before the path is looked at, so a wrong path is reported only after
  // that cost.
  auto seed = mnemonic_to_seed(phrase, passphrase);
  if (!seed) return tl::unexpected(seed.error());
  return derive_from_seed(seed->span(), path, ed25519);
}

tl::expected<DerivedKey, KeyError> keypair_from_secret(Curve curve,
                                                       std::span<const std::uint8_t> secret) {
  DerivedKey out;
  out.curve = curve;
  // The length is checked before the curve functions, which are given secrets of 32 bytes only.
  if (secret.size() != 32) {
    return tl::unexpected(
        derivation_error("private key must be 32 bytes, got " + std::to_string(secret.size())));
  }
  out.public_key = curve == Curve::Secp256k1 ? detail::secp256k1_public_key(secret)
                                             : detail::ed25519_public_key(secret);
  // An empty result is how secp256k1_public_key reports a scalar that is zero or not below the
  // order. Ed25519 has no such range, since its seed is hashed before use.
  if (out.public_key.empty()) {
    return tl::unexpected(derivation_error("malformed or out-of-range secret key"));
  }
  out.secret_key = platform::SecretBytes(secret);
  return out;
}

// ---- XRP Ledger ---------------------------------------------------------------------------

platform::SecretBytes xrpl_derive_scalar(std::span<const std::uint8_t> bytes) {
  platform::SecretBytes input(bytes);
  // Four spare bytes hold the counter, which is rewritten in place on each round: 16 bytes of
  // input make a 20-byte message.
  input.resize(bytes.size() + 4);
  for (std::uint32_t counter = 0;; ++counter) {
    std::uint8_t* tail = input.data() + bytes.size();
    tail[0] = static_cast<std::uint8_t>(counter >> 24);
    tail[1] = static_cast<std::uint8_t>(counter >> 16);
    tail[2] = static_cast<std::uint8_t>(counter >> 8);
    tail[3] = static_cast<std::uint8_t>(counter);
    auto candidate = sha512_half(input.span());
    // A hash is out of range with a chance of about 2^-128, so in practice counter 0 succeeds and
    // the loop ends on its first round.
    if (valid_scalar(candidate.span())) return candidate;
  }
}

platform::SecretString keep_ascii_digits(std::string_view text) {
  platform::SecretString out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

tl::expected<platform::SecretBytes, KeyError> decode_secret_numbers(std::string_view text) {
  const platform::SecretString digits = keep_ascii_digits(text);
  // Separators are already gone, so "123456 ..." and "123456-..." count alike.
  if (digits.size() != 48) {
    return tl::unexpected(
        derivation_error("XRPL Secret Numbers need 48 digits (8 groups of 6); got " +
                         std::to_string(digits.size())));
  }
  platform::SecretBytes out(16);
  for (std::size_t group = 0; group < 8; ++group) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      value = value * 10 + static_cast<std::uint32_t>(digits.data()[group * 6 + k] - '0');
    }
    const auto check = static_cast<std::uint32_t>(digits.data()[group * 6 + 5] - '0');
    // Five digits reach 99999, but each group stands for two bytes, so larger values are refused
    // before the narrowing below.
    if (value > 65535) {
      return tl::unexpected(
          derivation_error("Secret Numbers group " + std::to_string(group + 1) + " out of range"));
    }
    // The weight depends on the group's place: 1, 3, 5 and so on up to 15. The first group 123456
    // passes, as 12345 * 1 % 9 = 6, and is stored as 0x30 0x39; as the second group the same value
    // needs check digit 0. A check digit of 9 can never match.
    const bool ok = check == (value * (2 * group + 1)) % 9;
    if (!ok) {
      return tl::unexpected(
          derivation_error("Secret Numbers checksum failed on group " + std::to_string(group + 1)));
    }
    out[group * 2] = static_cast<std::uint8_t>(value >> 8);
    out[group * 2 + 1] = static_cast<std::uint8_t>(value);
    value = 0;
  }
  return out;
}

tl::expected<platform::SecretString, KeyError> normalize_xrpl_secret(std::string_view text) {
  const std::string_view trimmed = detail::trim_unicode(text);
  std::size_t digits = 0;
  bool letter = false;
  for (char c : trimmed) {
    if (c >= '0' && c <= '9') ++digits;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
  }
  // Both conditions are needed: a family seed contains digits too, but also letters. Other
  // characters, such as spaces or dashes between the groups, do not count against Secret Numbers.
  if (digits == 48 && !letter) {
    auto entropy = decode_secret_numbers(trimmed);
    if (!entropy) return tl::unexpected(entropy.error());
    return encode_family_seed(entropy->span());
  }
  // Everything else passes through trimmed but unchecked; keypair_from_family_seed does the
  // validation.
  return platform::SecretString(trimmed);
}

// The length is not checked here. keypair_from_family_seed wants 17 bytes behind this prefix
// byte's check, prefix included, so the entropy has to be 16 bytes for the text to be read back.
platform::SecretString encode_family_seed(std::span<const std::uint8_t> entropy) {
  platform::SecretBytes payload(1);
  payload[0] = 0x21;
  payload.append(entropy);
  return base58check_encode(payload.span(), kXrplAlphabet);
}

tl::expected<DerivedKey, KeyError> keypair_from_family_seed(std::string_view text) {
  auto decoded = base58check_decode(detail::trim_unicode(text), kXrplAlphabet);
  if (!decoded) {
    const auto& e = decoded.error();
    // The checksums computed from a secret are never shown: they tell about what was typed.
    const std::string shown =
        e.kind == Base58Error::Kind::InvalidChecksum ? e.log_text() : e.text();
    return tl::unexpected(derivation_error("invalid XRPL family seed: " + shown,
                                           "invalid XRPL family seed: " + e.log_text()));
  }
  const platform::SecretBytes& p = *decoded;
  const std::size_t n = p.size();
  DerivedKey out;
  // The three-byte Ed25519 prefix is tested first; whatever does not match must then pass as a
  // secp256k1 seed.
  if (n >= 3 && p[0] == 0x01 && p[1] == 0xe1 && p[2] == 0x4b) {
    // Three prefix bytes plus 16 seed bytes make 19; this check keeps the read of bytes 3 to 18
    // inside the buffer.
    if (n < 19) return tl::unexpected(derivation_error(std::string(kNotEd25519Seed)));
    // The half hash serves directly as the Ed25519 secret seed, so neither the scalar search nor
    // the account step below is needed.
    out.secret_key = sha512_half(std::span<const std::uint8_t>(p.data() + 3, 16));
    // The ledger marks Ed25519 keys with 0xED, which brings them to the 33 bytes of a compressed
    // secp256k1 point.
    out.public_key.push_back(0xed);
    const auto pub = detail::ed25519_public_key(out.secret_key.span());
    out.public_key.insert(out.public_key.end(), pub.begin(), pub.end());
    out.curve = Curve::Ed25519;
    return out;
  }
  if (n != 17 || p[0] != 0x21) {
    return tl::unexpected(derivation_error(std::string(kNotSecp256k1Seed)));
  }
  auto root = xrpl_derive_scalar(std::span<const std::uint8_t>(p.data() + 1, 16));
  // Taken while root is still the root key, because the addition below overwrites it. With the
  // four index bytes the input to the second search is 37 bytes, before its own counter.
  auto root_public = detail::secp256k1_public_key(root.span());
  root_public.insert(root_public.end(), 4, 0);  // account family index 0
  auto intermediate = xrpl_derive_scalar(root_public);
  // account = root + intermediate (mod n); the library refuses a zero sum.
  if (secp256k1_ec_seckey_tweak_add(detail::secp256k1_ctx(), root.data(), intermediate.data()) !=
      1) {
    return tl::unexpected(derivation_error("derived a zero account key"));
  }
  // root now holds the account key, so its public key is computed afresh, and before root is moved
  // away.
  out.public_key = detail::secp256k1_public_key(root.span());
  out.secret_key = std::move(root);
  out.curve = Curve::Secp256k1;
  return out;
}

}  // namespace varnholm::keys
