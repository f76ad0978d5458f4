/*
 * Produces Ed25519 and secp256k1 signatures from a derived key and maps signing modes to and from
 * their texts. sign_with_mode picks the signer; both secp256k1 signers share ecdsa() and differ
 * only in how they serialise its result. Each signer checks the key's curve before it touches the
 * secret bytes, so a key of the wrong curve ends in an error, not a signature. Failures come back
 * as values, and only sign_with_mode adds the InvalidArgs kind.
 */
#include "keys/sign.h"

#include <secp256k1.h>
#include <sodium.h>

#include <string>

#include "keys/curves.h"

namespace varnholm::keys {
namespace {

KeyError signing_error(std::string text) {
  return KeyError::make(KeyError::Kind::SigningFailed, std::move(text));
}

// Signs a digest with libsecp256k1's default nonce function (RFC 6979) and normalises to
// low S (the library already signs low-S; the normalisation keeps that a stated guarantee).
tl::expected<secp256k1_ecdsa_signature, KeyError> ecdsa(const DerivedKey& key,
                                                        std::span<const std::uint8_t> digest) {
  if (auto ok = check_curve(key, Curve::Secp256k1); !ok) return tl::unexpected(ok.error());
  // The library takes the digest as a bare pointer and reads 32 bytes from it, so the length has
  // to be settled here.
  if (digest.size() != 32) return tl::unexpected(signing_error("digest must be 32 bytes"));
  const auto* ctx = detail::secp256k1_ctx();
  // The size test must come first because the verify call reads 32 bytes. That call then refuses
  // zero and values at or above the group order.
  if (key.secret_key.size() != 32 || secp256k1_ec_seckey_verify(ctx, key.secret_key.data()) != 1) {
    return tl::unexpected(signing_error("malformed or out-of-range secret key"));
  }
  secp256k1_ecdsa_signature sig;
  // The nonce depends on the key and digest alone, as the last argument adds no extra data, so
  // signing the same digest twice gives the same signature.
  if (secp256k1_ecdsa_sign(ctx, &sig, digest.data(), key.secret_key.data(),
                           secp256k1_nonce_function_rfc6979, nullptr) != 1) {
    return tl::unexpected(signing_error("malformed or out-of-range secret key"));
  }
  secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
  return sig;
}

}  // namespace

// The match is exact and case-sensitive; the texts must stay in step with sign_mode_text, which is
// the inverse.
std::optional<SignMode> parse_sign_mode(std::string_view text) noexcept {
  if (text == "secp256k1-der") return SignMode::Secp256k1Der;
  if (text == "secp256k1-compact") return SignMode::Secp256k1Compact;
  if (text == "ed25519-raw") return SignMode::Ed25519Raw;
  return std::nullopt;
}

std::string_view sign_mode_text(SignMode mode) noexcept {
  switch (mode) {
    case SignMode::Secp256k1Der:
      return "secp256k1-der";
    case SignMode::Secp256k1Compact:
      return "secp256k1-compact";
    case SignMode::Ed25519Raw:
      return "ed25519-raw";
  }
  return {};
}

Curve sign_mode_curve(SignMode mode) noexcept {
  return mode == SignMode::Ed25519Raw ? Curve::Ed25519 : Curve::Secp256k1;
}

tl::expected<void, KeyError> check_curve(const DerivedKey& key, Curve expected) {
  if (key.curve == expected) return {};
  return tl::unexpected(signing_error("wrong curve: have " + std::string(curve_name(key.curve)) +
                                      ", need " + std::string(curve_name(expected))));
}

tl::expected<std::vector<std::uint8_t>, KeyError> sign_ed25519(
    const DerivedKey& key, std::span<const std::uint8_t> message) {
  if (auto ok = check_curve(key, Curve::Ed25519); !ok) return tl::unexpected(ok.error());
  // The key holds the 32-byte seed, not libsodium's longer secret key, which is built from it
  // below.
  if (key.secret_key.size() != crypto_sign_SEEDBYTES) {
    return tl::unexpected(signing_error("ed25519 secret key must be 32 bytes"));
  }
  detail::ensure_sodium();
  std::vector<std::uint8_t> pk(crypto_sign_PUBLICKEYBYTES);
  platform::SecretBytes sk(crypto_sign_SECRETKEYBYTES);
  // Detached signing needs the expanded form, seed followed by public key. Because sk contains the
  // seed, it is held in SecretBytes rather than a plain vector.
  crypto_sign_seed_keypair(pk.data(), sk.data(), key.secret_key.data());
  std::vector<std::uint8_t> sig(crypto_sign_BYTES);
  // An empty span may have a null data(), so a real address is passed while the length stays 0.
  static const std::uint8_t empty = 0;
  crypto_sign_detached(sig.data(), nullptr, message.empty() ? &empty : message.data(),
                       message.size(), sk.data());
  return sig;
}

tl::expected<std::vector<std::uint8_t>, KeyError> sign_secp256k1_der(
    const DerivedKey& key, std::span<const std::uint8_t> digest) {
  auto sig = ecdsa(key, digest);
  if (!sig) return tl::unexpected(sig.error());
  // A DER signature on this curve takes at most 72 bytes, so 80 is enough. len goes in as the
  // capacity and comes back as the size written, which resize then cuts to.
  std::vector<std::uint8_t> out(80);
  std::size_t len = out.size();
  secp256k1_ecdsa_signature_serialize_der(detail::secp256k1_ctx(), out.data(), &len, &*sig);
  out.resize(len);
  return out;
}

tl::expected<std::vector<std::uint8_t>, KeyError> sign_secp256k1_compact(
    const DerivedKey& key, std::span<const std::uint8_t> digest) {
  auto sig = ecdsa(key, digest);
  if (!sig) return tl::unexpected(sig.error());
  std::vector<std::uint8_t> out(64);
  secp256k1_ecdsa_signature_serialize_compact(detail::secp256k1_ctx(), out.data(), &*sig);
  return out;
}

tl::expected<std::vector<std::uint8_t>, SignError> sign_with_mode(
    SignMode mode, const DerivedKey& key, std::span<const std::uint8_t> bytes) {
  tl::expected<std::vector<std::uint8_t>, KeyError> out;
  switch (mode) {
    case SignMode::Ed25519Raw:
      out = sign_ed25519(key, bytes);
      break;
    case SignMode::Secp256k1Compact:
      // Tested before the signer runs, so a 31-byte input gives InvalidArgs even when the key is
      // also on the wrong curve.
      if (bytes.size() != 32) {
        return tl::unexpected(
            SignError{InvalidArgs{"secp256k1 compact signing expects a 32-byte digest"}});
      }
      out = sign_secp256k1_compact(key, bytes);
      break;
    case SignMode::Secp256k1Der:
      if (bytes.size() != 32) {
        return tl::unexpected(
            SignError{InvalidArgs{"secp256k1 DER signing expects a 32-byte digest"}});
      }
      out = sign_secp256k1_der(key, bytes);
      break;
  }
  if (!out) return tl::unexpected(SignError{out.error()});
  return std::move(*out);
}

}  // namespace varnholm::keys
