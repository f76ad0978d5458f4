// Envelope parsing and opening on arbitrary bytes: never a crash, never an out-of-bounds read,
// and a parsed header always encodes back to the bytes it was read from.
#include <cstdint>
#include <cstring>
#include <span>

#include "vault/envelope.h"

using namespace varnholm::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto parsed = parse_vault_header(bytes);
  if (parsed) {
    const auto encoded = encode_vault(*parsed);
    if (encoded.size() > size || std::memcmp(encoded.data(), data, encoded.size()) != 0) {
      __builtin_trap();
    }
    const KdfParams params{parsed->m_cost, parsed->t_cost, parsed->p_cost};
    // Opening runs the KDF only for costs in bounds; keep those cheap so the fuzzer stays fast.
    const bool cheap = params.m_cost <= 256 && params.t_cost <= 2 && params.p_cost <= 4;
    if (!kdf_params_in_bounds(params) || cheap) {
      const auto before = argon2_invocations();
      static const std::uint8_t password[] = {'p', 'w'};
      auto opened = open_envelope(bytes, password);
      if (!kdf_params_in_bounds(params) && argon2_invocations() != before) __builtin_trap();
      if (opened && opened->plaintext.size() + kTagSize != parsed->ciphertext.size()) {
        __builtin_trap();
      }
    }
  } else if (size >= kVaultHeaderSize && parsed.error().kind == VaultError::Kind::Truncated) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | data[49 + i];
    if (std::uint64_t{kVaultHeaderSize} + length <= size) __builtin_trap();
  }
  // The cipher layer alone on the raw bytes, under a fixed key and nonce.
  static const std::uint8_t key[kKeySize] = {1};
  static const std::uint8_t nonce[kNonceSize] = {2};
  (void)aead_open(key, nonce, bytes, bytes.first(size / 2));
  return 0;
}
