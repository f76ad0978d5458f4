// Test-only driver for the independent checks in tests/oracle/vault_oracle.py:
//   vault_oracle_cli seal <password-hex> <m_cost> <t_cost> <p_cost>   stdin plaintext -> stored
//   vault_oracle_cli open <password-hex>                               stdin stored -> plaintext
// Errors go to stderr as the vault error's display text, with exit status 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vault/envelope.h"

namespace {

// Takes the digits two at a time, so "0aff" gives {0x0a, 0xff} and an empty string gives no bytes.
// The bound i + 1 < size keeps both digits of a pair inside the string; std::stoul throws on a
// pair that does not start with a hex digit.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<std::uint8_t> read_all() {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  // Signed, because read reports failure as -1. A pipe may hand over less than a full buffer, so
  // the loop appends each piece and goes on until read returns 0 at end of input.
  ssize_t n;
  while ((n = ::read(0, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

int write_all(std::span<const std::uint8_t> bytes) {
  // Empty plaintext is a valid result and counts as success; without this check its data pointer,
  // which may be null, would reach fwrite.
  if (bytes.empty()) return 0;
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnholm::vault;
  const std::string mode = argc > 1 ? argv[1] : "";
  // Six counts the program name and the mode as well as the four values.
  if (mode == "seal" && argc == 6) {
    const auto password = from_hex(argv[2]);
    const KdfParams params{static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                           static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10))};
    auto stored = seal_vault(read_all(), password, params);
    if (!stored) {
      std::fprintf(stderr, "%s\n", vault_error_to_string(stored.error()).c_str());
      return 1;
    }
    return write_all(*stored);
  }
  if (mode == "open" && argc == 3) {
    auto plain = open_vault(read_all(), from_hex(argv[2]));
    if (!plain) {
      std::fprintf(stderr, "%s\n", vault_error_to_string(plain.error()).c_str());
      return 1;
    }
    // The span only borrows the bytes, so plain has to stay alive until the write is done.
    return write_all(plain->span());
  }
  std::fputs("usage: vault_oracle_cli seal <pw-hex> <m> <t> <p> | open <pw-hex>\n", stderr);
  // Status 2 marks wrong usage, apart from the 1 used for vault errors and short writes.
  return 2;
}
