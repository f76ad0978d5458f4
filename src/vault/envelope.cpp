/*
 * Turns plaintext and a password into a self-describing encrypted container and back. Sealing
 * checks the costs, draws a salt and nonce, derives a key, encrypts with the header fields as
 * associated data, encodes the envelope and wraps it in the platform protection. Opening undoes
 * these steps in reverse, taking costs, salt and nonce from the header. Failures travel up as
 * VaultError values, which two functions render as text. The only mutable state shared between
 * calls is a counter of key derivations.
 */
#include "vault/envelope.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "platform/protect.h"
#include "platform/random.h"

namespace varnholm::vault {

using platform::SecretBytes;

namespace {

constexpr char kTarget[] = "varnholm_lib::vault";

// Older envelopes were sealed under this fixed text instead of their own header.
constexpr std::array<std::uint8_t, 17> kLegacyAad = {'v', 'a', 'r', 'n', 'h', 'o', 'l', 'm', '-',
                                                     'v', 'a', 'u', 'l', 't', '-', 'v', '0'};

// Relaxed order is enough here: the count is a plain tally and no other data is published through
// it.
std::atomic<std::uint64_t> g_argon2_runs{0};

// Writes byte by byte, so the stored order is little-endian on any host and out needs no
// alignment: 65536 becomes 00 00 01 00.
void put_u32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Each byte is widened before its shift; without the cast in[3] would be promoted to int, and a
// set top bit shifted by 24 would land in the sign bit.
std::uint32_t get_u32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// Both ends are inclusive, so a zero cost is refused. Passing is not enough for the hash: m_cost
// 16 with p_cost 4 is in bounds here, yet derive_key_argon2id refuses it because 16 is below 8 *
// 4.
bool kdf_params_in_bounds(const KdfParams& p) noexcept {
  return p.m_cost >= 1 && p.m_cost <= kMaxMCost && p.t_cost >= 1 && p.t_cost <= kMaxTCost &&
         p.p_cost >= 1 && p.p_cost <= kMaxPCost;
}

// The switch has no default, so a compiler can warn when a new Kind has no text; the return after
// it covers a value outside the enum.
std::string vault_error_to_string(const VaultError& error) {
  switch (error.kind) {
    case VaultError::Kind::BadMagic:
      return "invalid vault magic \u2014 file is not a Varnholm vault";
    case VaultError::Kind::BadVersion:
      return "unsupported vault version: " + std::to_string(error.version) +
             " (this build supports " + std::to_string(kVaultVersion) + ")";
    case VaultError::Kind::Truncated:
      return "vault file truncated or corrupted";
    case VaultError::Kind::DecryptFailed:
      return "decrypt failed (wrong password or tampered file)";
    case VaultError::Kind::Kdf:
      return "kdf error: " + error.text;
    case VaultError::Kind::Dpapi:
      return "dpapi error: " + error.text;
    case VaultError::Kind::Io:
      return "io error: " + error.text;
    case VaultError::Kind::TooLarge:
      return error.text;
  }
  return "decrypt failed (wrong password or tampered file)";
}

// Mirrors the cases of vault_error_to_string, so a new Kind needs an entry in both.
std::string vault_error_debug(const VaultError& error) {
  switch (error.kind) {
    case VaultError::Kind::BadMagic:
      return "BadMagic";
    case VaultError::Kind::BadVersion:
      return "BadVersion(" + std::to_string(error.version) + ")";
    case VaultError::Kind::Truncated:
      return "Truncated";
    case VaultError::Kind::DecryptFailed:
      return "DecryptFailed";
    case VaultError::Kind::Kdf:
      return "Kdf(" + error.text + ")";
    case VaultError::Kind::Dpapi:
      return "Dpapi(" + error.text + ")";
    case VaultError::Kind::Io:
      return "Io(" + error.text + ")";
    case VaultError::Kind::TooLarge:
      return "TooLarge(" + error.text + ")";
  }
  return "DecryptFailed";
}

tl::expected<VaultEnvelope, VaultError> parse_vault_header(std::span<const std::uint8_t> bytes) {
  // Must come first: the fixed offsets read below reach byte 52 without a further size check.
  if (bytes.size() < kVaultHeaderSize) return tl::make_unexpected(VaultError::truncated());
  if (std::memcmp(bytes.data(), kVaultMagic.data(), kVaultMagic.size()) != 0) {
    return tl::make_unexpected(VaultError::bad_magic());
  }
  // Tested before the length field, so a file of another version is named as such instead of being
  // measured by this layout.
  if (bytes[8] != kVaultVersion) return tl::make_unexpected(VaultError::bad_version(bytes[8]));
  // 64-bit sum: a length near 2^32 must not wrap around and pass the check.
  const std::uint64_t length = get_u32(bytes.data() + 49);
  // With a stated length of 32 the input needs at least 85 bytes; 84 is truncated. A length below
  // the tag size still passes here and is refused later by aead_open.
  if (std::uint64_t{kVaultHeaderSize} + length > std::uint64_t{bytes.size()}) {
    return tl::make_unexpected(VaultError::truncated());
  }
  // The costs are copied as found, zero or huge values included, so a caller must check them
  // before deriving a key, as open_envelope does.
  VaultEnvelope env;
  env.version = bytes[8];
  env.m_cost = get_u32(bytes.data() + 9);
  env.t_cost = get_u32(bytes.data() + 13);
  env.p_cost = get_u32(bytes.data() + 17);
  std::memcpy(env.salt.data(), bytes.data() + 21, kSaltSize);
  std::memcpy(env.nonce.data(), bytes.data() + 37, kNonceSize);
  // The cast cannot lose bits, since length has just been shown to fit within bytes.size().
  const auto body = bytes.subspan(kVaultHeaderSize, static_cast<std::size_t>(length));
  env.ciphertext.assign(body.begin(), body.end());
  return env;
}

// The offsets must match those parse_vault_header reads: encode_vault copies this array into the
// file, and open_envelope rebuilds it from the parsed fields. One differing byte makes the tag
// check fail. The ciphertext length at offset 49 is left out.
std::array<std::uint8_t, kVaultAadSize> vault_aad(std::uint8_t version, const KdfParams& params,
                                                  std::span<const std::uint8_t, kSaltSize> salt,
                                                  std::span<const std::uint8_t, kNonceSize> nonce) {
  std::array<std::uint8_t, kVaultAadSize> aad{};
  std::memcpy(aad.data(), kVaultMagic.data(), kVaultMagic.size());
  aad[8] = version;
  put_u32(aad.data() + 9, params.m_cost);
  put_u32(aad.data() + 13, params.t_cost);
  put_u32(aad.data() + 17, params.p_cost);
  std::memcpy(aad.data() + 21, salt.data(), kSaltSize);
  std::memcpy(aad.data() + 37, nonce.data(), kNonceSize);
  return aad;
}

// The header is taken from vault_aad rather than written a second time, so the stored bytes and
// the authenticated bytes cannot drift apart.
std::vector<std::uint8_t> encode_vault(const VaultEnvelope& env) {
  std::vector<std::uint8_t> out(kVaultHeaderSize + env.ciphertext.size());
  const auto aad =
      vault_aad(env.version, KdfParams{env.m_cost, env.t_cost, env.p_cost}, env.salt, env.nonce);
  std::memcpy(out.data(), aad.data(), aad.size());
  // The cast keeps only the low 32 bits. Ciphertexts from aead_seal fit, because their size
  // including the tag is capped at INT_MAX.
  put_u32(out.data() + 49, static_cast<std::uint32_t>(env.ciphertext.size()));
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!env.ciphertext.empty()) {
    std::memcpy(out.data() + kVaultHeaderSize, env.ciphertext.data(), env.ciphertext.size());
  }
  return out;
}

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const std::uint8_t, 17> legacy_vault_aad() noexcept { return kLegacyAad; }

// Checks only what Argon2 itself demands, not the vault's upper bounds; callers apply
// kdf_params_in_bounds first. The caller owns the returned key and should wipe it once the cipher
// has run.
tl::expected<SecretBytes, VaultError> derive_key_argon2id(std::span<const std::uint8_t> password,
                                                          std::span<const std::uint8_t> salt,
                                                          const KdfParams& params) {
  // Parameter faults are named before any memory is committed to the hash.
  int fault = ARGON2_OK;
  // 8ull makes the product 64-bit, so a large p_cost cannot wrap it to a small number. The default
  // 4 lanes need at least 32 KiB, far below the default 65536. With p_cost 0 the product is 0,
  // which leaves that fault to the branch further down.
  if (params.m_cost < ARGON2_MIN_MEMORY || params.m_cost < 8ull * params.p_cost) {
    fault = ARGON2_MEMORY_TOO_LITTLE;
  } else if (params.t_cost == 0) {
    fault = ARGON2_TIME_TOO_SMALL;
  } else if (params.p_cost == 0) {
    fault = ARGON2_LANES_TOO_FEW;
  } else if (params.p_cost >= 16777216u) {
    fault = ARGON2_LANES_TOO_MANY;
  }
  if (fault != ARGON2_OK) {
    return tl::make_unexpected(
        VaultError::kdf(std::string("invalid argon2 params: ") + argon2_error_message(fault)));
  }
  if (password.size() > UINT32_MAX || salt.size() > UINT32_MAX) {
    return tl::make_unexpected(VaultError::kdf(std::string("invalid argon2 params: ") +
                                               argon2_error_message(ARGON2_PWD_TOO_LONG)));
  }
  // Counts attempts: a hash that then fails, for instance for lack of memory, is included, while
  // parameters refused above are not.
  g_argon2_runs.fetch_add(1, std::memory_order_relaxed);
  SecretBytes key(kKeySize);
  // libargon2 takes passes before memory, the reverse of the field order in KdfParams. Both are
  // 32-bit integers, so swapping them would compile and silently derive a different key.
  const int rc =
      argon2id_hash_raw(params.t_cost, params.m_cost, params.p_cost, password.data(),
                        password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    key.wipe();
    return tl::make_unexpected(
        VaultError::kdf(std::string("argon2 hash failed: ") + argon2_error_message(rc)));
  }
  return key;
}

// The output is as long as the plaintext plus 16 bytes. GCM breaks down if one key seals two
// messages under the same nonce, and nothing here can detect that, so the caller must supply a
// nonce not yet used with this key.
tl::expected<std::vector<std::uint8_t>, VaultError> aead_seal(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad) {
  // The envelope's length field is 32-bit and OpenSSL counts in int.
  if (key.size() != kKeySize || nonce.size() != kNonceSize || aad.size() > INT_MAX ||
      plaintext.size() > static_cast<std::size_t>(INT_MAX) - kTagSize) {
    return tl::make_unexpected(VaultError::decrypt_failed());
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
  int len = 0;
  // The order is fixed: choose the cipher, set the nonce length, load key and nonce, feed the
  // associated data, then the plaintext. A null output pointer is what marks input as associated
  // data. Empty inputs skip their update, and the chain stops at the first failure, a null context
  // included.
  bool ok = ctx &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
            (aad.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(),
                                              static_cast<int>(aad.size())) == 1) &&
            (plaintext.empty() || EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                                                    static_cast<int>(plaintext.size())) == 1);
  int fin = 0;
  // GCM's final call writes no bytes, so it may point at the tag's place. The tag can be fetched
  // only after it: for 100 bytes of plaintext it fills offsets 100 to 115.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &fin) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                           out.data() + plaintext.size()) == 1;
  if (!ok) {
    // A run that stopped midway may have left ciphertext without a tag in the buffer.
    platform::secure_wipe(out.data(), out.size());
    return tl::make_unexpected(VaultError::decrypt_failed());
  }
  return out;
}

tl::expected<SecretBytes, VaultError> aead_open(std::span<const std::uint8_t> key,
                                                std::span<const std::uint8_t> nonce,
                                                std::span<const std::uint8_t> sealed,
                                                std::span<const std::uint8_t> aad) {
  if (key.size() != kKeySize || nonce.size() != kNonceSize || sealed.size() < kTagSize ||
      sealed.size() - kTagSize > static_cast<std::size_t>(INT_MAX) || aad.size() > INT_MAX) {
    return tl::make_unexpected(VaultError::decrypt_failed());
  }
  // The size check above keeps this from wrapping. Exactly 16 sealed bytes give n == 0, a bare
  // tag, which is valid for an empty plaintext.
  const std::size_t n = sealed.size() - kTagSize;
  // The control call takes a non-const pointer, so the tag needs a writable copy.
  std::array<std::uint8_t, kTagSize> tag{};
  std::memcpy(tag.data(), sealed.data() + n, kTagSize);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  SecretBytes plain(n);
  int len = 0;
  int fin = 0;
  // DecryptUpdate fills plain before anything is proven; only DecryptFinal compares the tag, which
  // must be set beforehand. Until ok is true the contents of plain must not be used.
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
      (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(),
                                        static_cast<int>(aad.size())) == 1) &&
      (n == 0 ||
       EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(), static_cast<int>(n)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &fin) == 1;
  if (!ok) {
    plain.wipe();  // no partial plaintext leaves this function
    return tl::make_unexpected(VaultError::decrypt_failed());
  }
  return plain;
}

// Draws nothing at random: equal inputs give equal bytes. Repeating a salt and nonce with the same
// password and costs therefore repeats the key and nonce pair, which must not happen for different
// plaintexts.
tl::expected<std::vector<std::uint8_t>, VaultError> seal_envelope(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> password,
    const KdfParams& params, std::span<const std::uint8_t, kSaltSize> salt,
    std::span<const std::uint8_t, kNonceSize> nonce) {
  // Costs outside the bounds would produce an envelope that open_envelope refuses to open.
  if (!kdf_params_in_bounds(params)) return tl::make_unexpected(VaultError::decrypt_failed());
  auto key = derive_key_argon2id(password, salt, params);
  if (!key) return tl::make_unexpected(key.error());
  // encode_vault rebuilds these 49 bytes from env, so env must receive the same version, costs,
  // salt and nonce as are passed here, or the result cannot be opened under its own header.
  const auto aad = vault_aad(kVaultVersion, params, salt, nonce);
  auto sealed = aead_seal(key->span(), nonce, plaintext, aad);
  // Wiped before the result is tested, so the failure path drops the key as well.
  key->wipe();
  if (!sealed) return tl::make_unexpected(sealed.error());
  VaultEnvelope env;
  env.version = kVaultVersion;
  env.m_cost = params.m_cost;
  env.t_cost = params.t_cost;
  env.p_cost = params.p_cost;
  std::memcpy(env.salt.data(), salt.data(), kSaltSize);
  std::memcpy(env.nonce.data(), nonce.data(), kNonceSize);
  env.ciphertext = std::move(*sealed);
  return encode_vault(env);
}

tl::expected<OpenedEnvelope, VaultError> open_envelope(std::span<const std::uint8_t> envelope,
                                                       std::span<const std::uint8_t> password) {
  auto env = parse_vault_header(envelope);
  if (!env) return tl::make_unexpected(env.error());
  const KdfParams params{env->m_cost, env->t_cost, env->p_cost};
  // A hostile header must not make us commit memory or time to the KDF.
  if (!kdf_params_in_bounds(params)) return tl::make_unexpected(VaultError::decrypt_failed());
  auto key = derive_key_argon2id(password, env->salt, params);
  if (!key) return tl::make_unexpected(key.error());
  // Rebuilt from the parsed fields, so a changed cost, salt or nonce byte in the header also
  // changes what the tag is checked against.
  const auto aad = vault_aad(env->version, params, env->salt, env->nonce);
  OpenedEnvelope opened;
  // The header-bound form is tried first. The second try reuses the same key, so an older envelope
  // or a wrong password costs one more decryption but not a second derivation.
  if (auto plain = aead_open(key->span(), env->nonce, env->ciphertext, aad)) {
    opened.plaintext = std::move(*plain);
  } else if (auto legacy = aead_open(key->span(), env->nonce, env->ciphertext, kLegacyAad)) {
    opened.plaintext = std::move(*legacy);
    opened.legacy_aad = true;
  } else {
    key->wipe();
    return tl::make_unexpected(VaultError::decrypt_failed());
  }
  key->wipe();
  return opened;
}

tl::expected<std::vector<std::uint8_t>, VaultError> seal_vault(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> password,
    const KdfParams& params) {
  if (!kdf_params_in_bounds(params)) return tl::make_unexpected(VaultError::decrypt_failed());
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kNonceSize> nonce{};
  // A fresh salt gives each seal its own key even when the password stays the same, and the fresh
  // nonce keeps the pair from repeating.
  platform::fill_random(salt);
  platform::fill_random(nonce);
  auto envelope = seal_envelope(plaintext, password, params, salt, nonce);
  if (!envelope) return tl::make_unexpected(envelope.error());
  // The result is the wrapped form and belongs to open_vault; open_envelope and parse_vault_header
  // expect the bare envelope.
  auto stored = platform::dpapi_protect(*envelope);
  if (!stored) {
    return tl::make_unexpected(VaultError::dpapi(platform::dpapi_error_to_string(stored.error())));
  }
  // Without the move the bytes would be copied, since *stored is only a part of the local and not
  // the local itself.
  return std::move(*stored);
}

tl::expected<SecretBytes, VaultError> open_vault(std::span<const std::uint8_t> stored,
                                                 std::span<const std::uint8_t> password) {
  // Runs before the password is used, so a failure of the outer layer is reported as Dpapi and not
  // as a wrong password.
  auto envelope = platform::dpapi_unprotect(stored);
  if (!envelope) {
    return tl::make_unexpected(
        VaultError::dpapi(platform::dpapi_error_to_string(envelope.error())));
  }
  auto opened = open_envelope(envelope->span(), password);
  if (!opened) return tl::make_unexpected(opened.error());
  // Nothing is rewritten here. seal_envelope binds the header on each seal, so the data changes
  // form when it is next saved.
  if (opened->legacy_aad) {
    log::info(
        kTarget,
        "vault unlocked under legacy AAD; will re-seal under envelope-bound AAD on next save");
  }
  return std::move(opened->plaintext);
}

std::uint64_t argon2_invocations() noexcept {
  return g_argon2_runs.load(std::memory_order_relaxed);
}

}  // namespace varnholm::vault
