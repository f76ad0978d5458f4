/*
 * Derives key trees from a seed, with BIP-32 rules for secp256k1 and SLIP-10 rules for Ed25519,
 * and writes the secp256k1 nodes as extended-key text. Both trees work alike: an HMAC-SHA512 over
 * the seed gives the master key and chain code, and each path step runs another HMAC keyed by the
 * parent's chain code. The secp256k1 side can fail and returns errors, while the Ed25519 side has
 * no failing step. Private material is held in SecretBytes along the way.
 */
#include "keys/bip32.h"

#include <sodium.h>

#include <array>
#include <string_view>

#include "keys/base58.h"
#include "keys/curves.h"
#include "keys/hash.h"

namespace varnholm::keys::detail {
namespace {

KeyError derivation_error(std::string text) {
  return KeyError::make(KeyError::Kind::DerivationFailed, std::move(text));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the most significant byte first whatever the host's byte order, as the hashed and
// serialized layouts require; 5 becomes 00 00 00 05.
void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// Splits I = HMAC output into key (left half) and chain code (right half).
ExtendedKey split(const platform::SecretBytes& i) {
  // Expects the full 64 bytes of an HMAC-SHA512 result; both halves are read without a length
  // check.
  ExtendedKey out;
  out.key = platform::SecretBytes(i.data(), 32);
  out.chain_code = platform::SecretBytes(i.data() + 32, 32);
  return out;
}

// The first four bytes of the public key's hash160, read as a big-endian number so that put_be32
// restores the same bytes.
std::uint32_t fingerprint_of(std::span<const std::uint8_t> public_key) {
  const auto h = ripemd160(sha256(public_key));
  return (static_cast<std::uint32_t>(h[0]) << 24) | (static_cast<std::uint32_t>(h[1]) << 16) |
         (static_cast<std::uint32_t>(h[2]) << 8) | h[3];
}

void serialize_common(platform::SecretBytes& out, std::uint32_t version, const ExtendedKey& key) {
  // Fixed 45-byte head: version at 0, depth at 4, parent fingerprint at 5, child number at 9,
  // chain code at 13. The caller appends 33 key bytes, for 78 in all.
  out.resize(45);
  put_be32(out.data(), version);
  out[4] = key.depth;
  put_be32(out.data() + 5, key.parent_fingerprint);
  put_be32(out.data() + 9, key.child_number);
  std::copy(key.chain_code.data(), key.chain_code.data() + 32, out.data() + 13);
}

}  // namespace

std::vector<std::uint8_t> secp256k1_public_key(std::span<const std::uint8_t> secret) {
  // An empty vector is the failure signal, given for a wrong length and for a secret that is zero
  // or not below the curve order.
  if (secret.size() != 32) return {};
  secp256k1_pubkey pub;
  if (secp256k1_ec_pubkey_create(secp256k1_ctx(), &pub, secret.data()) != 1) return {};
  std::vector<std::uint8_t> out(33);
  // The library reads this as the space available and stores the written length in it; the
  // compressed form takes 33 bytes.
  std::size_t len = out.size();
  secp256k1_ec_pubkey_serialize(secp256k1_ctx(), out.data(), &len, &pub, SECP256K1_EC_COMPRESSED);
  return out;
}

std::vector<std::uint8_t> ed25519_public_key(std::span<const std::uint8_t> secret) {
  ensure_sodium();
  if (secret.size() != crypto_sign_SEEDBYTES) return {};
  std::vector<std::uint8_t> pk(crypto_sign_PUBLICKEYBYTES);
  // libsodium's secret key contains the seed itself, so this scratch copy sits in a wiped buffer
  // although the public half is all that is returned.
  platform::SecretBytes sk(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(pk.data(), sk.data(), secret.data());
  return pk;
}

tl::expected<ExtendedKey, KeyError> bip32_master(std::span<const std::uint8_t> seed) {
  if (seed.size() < 16 || seed.size() > 64) {
    return tl::unexpected(derivation_error("seed length invalid"));
  }
  const auto i = hmac_sha512(bytes_of("Bitcoin seed"), seed);
  ExtendedKey out = split(i);
  // The left half is used directly as a private key, so zero or a value not below the curve order
  // has to be refused.
  if (secp256k1_ec_seckey_verify(secp256k1_ctx(), out.key.data()) != 1) {
    return tl::unexpected(derivation_error("cryptographic error"));
  }
  return out;
}

tl::expected<ExtendedKey, KeyError> bip32_child(const ExtendedKey& parent, std::uint32_t index,
                                                bool fingerprint) {
  // The depth is stored in one byte, so a further step would wrap to 0 and the child would look
  // like a master key.
  if (parent.depth == 255) {
    return tl::unexpected(derivation_error("maximum derivation depth exceeded"));
  }
  const bool hardened = (index & kHardenedBit) != 0;
  std::vector<std::uint8_t> parent_public;
  // A hardened step hashes the private key, so the public key is computed there just for the
  // fingerprint. Passing false saves that work and leaves the derived key and chain code
  // unchanged.
  if (!hardened || fingerprint) {
    parent_public = secp256k1_public_key(parent.key.span());
    if (parent_public.empty()) return tl::unexpected(derivation_error("cryptographic error"));
  }
  // 33 key bytes plus a four-byte index. A hardened step puts a zero byte before the 32-byte
  // private key to reach the same width as a compressed public key.
  platform::SecretBytes data(37);
  if (hardened) {
    data[0] = 0;
    std::copy(parent.key.data(), parent.key.data() + 32, data.data() + 1);
  } else {
    std::copy(parent_public.begin(), parent_public.end(), data.data());
  }
  put_be32(data.data() + 33, index);
  const auto i = hmac_sha512(parent.chain_code.span(), data.span());
  ExtendedKey child = split(i);
  // child key = IL + parent key (mod n); refused when IL >= n or the sum is zero.
  platform::SecretBytes tweak = std::move(child.key);
  // The addition works in place, so it runs on a clone and the parent stays usable for further
  // children. The left half had to be moved out first, since this assignment replaces it.
  child.key = parent.key.clone();
  if (secp256k1_ec_seckey_tweak_add(secp256k1_ctx(), child.key.data(), tweak.data()) != 1) {
    return tl::unexpected(derivation_error("cryptographic error"));
  }
  child.depth = static_cast<std::uint8_t>(parent.depth + 1);
  child.parent_fingerprint = fingerprint ? fingerprint_of(parent_public) : 0;
  child.child_number = index;
  return child;
}

tl::expected<ExtendedKey, KeyError> bip32_derive(std::span<const std::uint8_t> seed,
                                                 std::span<const std::uint32_t> path,
                                                 bool fingerprint) {
  // An empty path returns the master key itself. The first failing step ends the walk and its
  // error is passed on unchanged.
  auto key = bip32_master(seed);
  if (!key) return key;
  for (std::uint32_t index : path) {
    auto next = bip32_child(*key, index, fingerprint);
    if (!next) return next;
    key = std::move(next);
  }
  return key;
}

ExtendedKey slip10_master(std::span<const std::uint8_t> seed) {
  // No range check follows, unlike the secp256k1 master: Ed25519 accepts any 32 bytes as a seed.
  return split(hmac_sha512(bytes_of("ed25519 seed"), seed));
}

ExtendedKey slip10_child(const ExtendedKey& parent, std::uint32_t hardened_index) {
  platform::SecretBytes data(37);
  data[0] = 0;
  std::copy(parent.key.data(), parent.key.data() + 32, data.data() + 1);
  // Sets the hardened bit whether or not the caller did, so an index with or without it gives the
  // same child. Ed25519 derivation has hardened steps only.
  put_be32(data.data() + 33, hardened_index | kHardenedBit);
  // The left half becomes the child key as it is; nothing is added to the parent key as in
  // bip32_child.
  ExtendedKey child = split(hmac_sha512(parent.chain_code.span(), data.span()));
  child.depth = static_cast<std::uint8_t>(parent.depth + 1);
  child.child_number = hardened_index | kHardenedBit;
  return child;
}

ExtendedKey slip10_derive(std::span<const std::uint8_t> seed, std::span<const std::uint32_t> path) {
  ExtendedKey key = slip10_master(seed);
  for (std::uint32_t index : path) key = slip10_child(key, index);
  return key;
}

platform::SecretString serialize_xprv(const ExtendedKey& key) {
  platform::SecretBytes raw;
  serialize_common(raw, 0x0488ade4u, key);
  // The zero byte widens the 32-byte private key to the 33 bytes that a compressed public key
  // fills in the public form.
  raw.push_back(0);
  raw.append(key.key.span());
  return base58check_encode(raw.span(), kBitcoinAlphabet);
}

std::string serialize_xpub(const ExtendedKey& key) {
  platform::SecretBytes raw;
  serialize_common(raw, 0x0488b21eu, key);
  // Takes a private node and computes the public key here, so the output holds the chain code but
  // not the private key.
  const auto pub = secp256k1_public_key(key.key.span());
  raw.append(pub);
  return std::string(base58check_encode(raw.span(), kBitcoinAlphabet).view());
}

}  // namespace varnholm::keys::detail
