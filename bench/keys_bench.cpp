// The cost of signing as the wallet does it (PBKDF2 stretch, derivation for the path, one
// signature) per signing mode, against the same work done with bare library calls. The
// interesting figure is the ratio Keys/<mode> : Raw/<mode> (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <secp256k1.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "keys/keys.h"

namespace {

using namespace varnholm::keys;

constexpr const char* kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The raw side takes these two paths as the ready-made index arrays below, so a path and its array
// must change together or the two sides derive different keys. A quote mark sets the top bit: 44'
// is 0x8000002c, 144' is 0x80000090, 501' is 0x800001f5.
constexpr const char* kSecpPath = "m/44'/144'/0'/0/0";
constexpr const char* kEdPath = "m/44'/501'/0'/0'";
constexpr std::array<std::uint32_t, 5> kSecpIndexes = {0x8000002c, 0x80000090, 0x80000000, 0, 0};
constexpr std::array<std::uint32_t, 4> kEdIndexes = {0x8000002c, 0x800001f5, 0x80000000,
                                                     0x80000000};

// secp256k1_ecdsa_sign reads exactly 32 bytes, as if they were a digest, so both ECDSA modes need
// that size. Ed25519 hashes the message itself and takes any length.
std::vector<std::uint8_t> message(SignMode mode) {
  return std::vector<std::uint8_t>(mode == SignMode::Ed25519Raw ? 250 : 32, 0x5a);
}

void keys_road(benchmark::State& state, SignMode mode) {
  const auto bytes = message(mode);
  const bool ed = mode == SignMode::Ed25519Raw;
  for (auto _ : state) {
    // Derivation stays inside the loop so that every iteration pays for the PBKDF2 stretch, as
    // raw_road does.
    auto key = derive_keypair(kPhrase, "", ed ? kEdPath : kSecpPath, ed);
    auto sig = sign_with_mode(mode, *key, bytes);
    benchmark::DoNotOptimize(sig->data());
  }
}

// Writes 64 bytes to out, which callers split into a left half (key material) and a right half
// (the next chain code).
void hmac512(const std::uint8_t* key, std::size_t key_len, const std::uint8_t* data,
             std::size_t len, std::uint8_t* out) {
  unsigned int out_len = 0;
  HMAC(EVP_sha512(), key, static_cast<int>(key_len), data, len, out, &out_len);
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The same road with nothing but OpenSSL, libsecp256k1 and libsodium calls.
void raw_road(benchmark::State& state, SignMode mode) {
  // Created once, outside the timed loop, so that context set-up does not count towards the cost
  // of a signature.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
  // A repeated call returns 1, which is fine; only a negative result is a failure.
  if (sodium_init() < 0) state.SkipWithError("sodium");
  const auto bytes = message(mode);
  const std::string salt = "mnemonic";
  for (auto _ : state) {
    std::uint8_t seed[64];
    PKCS5_PBKDF2_HMAC(kPhrase, static_cast<int>(std::strlen(kPhrase)),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), 2048, EVP_sha512(), 64, seed);
    std::uint8_t i[64];
    // One derivation step hashes 1 + 32 + 4 = 37 bytes: a zero byte and the private key, or a
    // 33-byte compressed public key, then the big-endian index.
    std::uint8_t data[37];
    if (mode == SignMode::Ed25519Raw) {
      hmac512(reinterpret_cast<const std::uint8_t*>("ed25519 seed"), 12, seed, 64, i);
      // Every index here is hardened, so the private key is always what gets hashed, and the left
      // half of the output replaces it outright, with no curve addition.
      for (std::uint32_t index : kEdIndexes) {
        data[0] = 0;
        std::memcpy(data + 1, i, 32);
        put_be32(data + 33, index);
        // The chain code is copied out because hmac512 overwrites i, where it lives, while using
        // it as the key.
        std::uint8_t chain[32];
        std::memcpy(chain, i + 32, 32);
        hmac512(chain, 32, data, 37, i);
      }
      std::uint8_t pk[32];
      std::uint8_t sk[64];
      // Reads only the first 32 bytes of i, the left half left by the last step.
      crypto_sign_seed_keypair(pk, sk, i);
      std::uint8_t sig[64];
      crypto_sign_detached(sig, nullptr, bytes.data(), bytes.size(), sk);
      benchmark::DoNotOptimize(sig);
    } else {
      hmac512(reinterpret_cast<const std::uint8_t*>("Bitcoin seed"), 12, seed, 64, i);
      std::uint8_t key[32];
      std::uint8_t chain[32];
      std::memcpy(key, i, 32);
      std::memcpy(chain, i + 32, 32);
      for (std::uint32_t index : kSecpIndexes) {
        // The path has three hardened steps and two plain ones, so this loop computes two public
        // keys, and the one after it makes three per iteration.
        if (index & 0x80000000u) {
          data[0] = 0;
          std::memcpy(data + 1, key, 32);
        } else {
          secp256k1_pubkey pub;
          if (!secp256k1_ec_pubkey_create(ctx, &pub, key)) state.SkipWithError("pubkey");
          std::size_t len = 33;
          secp256k1_ec_pubkey_serialize(ctx, data, &len, &pub, SECP256K1_EC_COMPRESSED);
        }
        put_be32(data + 33, index);
        hmac512(chain, 32, data, 37, i);
        // Unlike the Ed25519 branch, the child key is the parent plus the left half of i, modulo
        // the curve order. The call fails if that half is out of range or the sum is zero.
        if (!secp256k1_ec_seckey_tweak_add(ctx, key, i)) state.SkipWithError("tweak");
        std::memcpy(chain, i + 32, 32);
      }
      secp256k1_pubkey pub;  // the wallet needs the public key of the derived pair too
      if (!secp256k1_ec_pubkey_create(ctx, &pub, key)) state.SkipWithError("pubkey");
      benchmark::DoNotOptimize(pub);
      secp256k1_ecdsa_signature sig;
      secp256k1_ecdsa_sign(ctx, &sig, bytes.data(), key, nullptr, nullptr);
      // 72 bytes hold the longest DER form. The DER call takes len as the capacity and stores the
      // real length in it; the compact form is always 64 bytes.
      std::uint8_t out[72];
      std::size_t len = sizeof out;
      if (mode == SignMode::Secp256k1Der) {
        secp256k1_ecdsa_signature_serialize_der(ctx, out, &len, &sig);
      } else {
        secp256k1_ecdsa_signature_serialize_compact(ctx, out, &sig);
      }
      benchmark::DoNotOptimize(out);
    }
  }
  secp256k1_context_destroy(ctx);
}

// Under a loaded machine the minimum over repetitions is the steadiest estimate of each cost.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// Both roads use the same case name so that their rows pair up. The "min" row appears only when
// the benchmark is run with repetitions.
BENCHMARK_CAPTURE(keys_road, ed25519_raw, SignMode::Ed25519Raw)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(raw_road, ed25519_raw, SignMode::Ed25519Raw)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(keys_road, secp256k1_der, SignMode::Secp256k1Der)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(raw_road, secp256k1_der, SignMode::Secp256k1Der)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(keys_road, secp256k1_compact, SignMode::Secp256k1Compact)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(raw_road, secp256k1_compact, SignMode::Secp256k1Compact)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", minimum);

BENCHMARK_MAIN();
