// The unprotected duress check record: every foreign shape is told apart without hashing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vault/envelope.h"
#include "wallets/duress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> record(data, size);
  // Only a record of the current shape reaches Argon2id; keep the fuzzer fast by checking
  // that everything else is refused before any derivation.
  auto before = varnholm::vault::argon2_invocations();
  if (size != varnholm::wallets::kDuressRecordSize) {
    varnholm::platform::SecretString password("fuzz");
    auto r = varnholm::wallets::check_duress_record(record, password);
    if (!r || *r != varnholm::wallets::RecordCheck::Foreign) __builtin_trap();
    if (varnholm::vault::argon2_invocations() != before) __builtin_trap();
  }
  return 0;
}
