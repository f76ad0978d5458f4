// Unprotecting arbitrary bytes: always an error or the exact bytes once protected, never a
// crash. A private key folder is created once per run.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/protect.h"

using namespace varnholm::platform;

namespace {
std::filesystem::path g_key;
std::vector<std::uint8_t> g_key_id;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/vh-fuzz-protect-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) __builtin_trap();
  static const std::filesystem::path root = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
  g_key = root / "varnholm" / "protect.key";
  auto blob = protect_with_key_file(g_key, std::vector<std::uint8_t>{0});
  if (!blob) __builtin_trap();
  g_key_id.assign(blob->begin() + 5, blob->begin() + 13);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)unprotect_with_key_file(g_key, bytes);

  // The same bytes under this run's key id, so the fuzzer reaches the cipher.
  if (size >= kProtectHeaderSize) {
    std::vector<std::uint8_t> patched(data, data + size);
    std::memcpy(patched.data(), "VHPB\x01", 5);
    std::memcpy(patched.data() + 5, g_key_id.data(), g_key_id.size());
    (void)unprotect_with_key_file(g_key, patched);
  }

  if (size <= 4096) {
    auto blob = protect_with_key_file(g_key, bytes);
    if (!blob) __builtin_trap();
    auto back = unprotect_with_key_file(g_key, *blob);
    if (!back || back->size() != size ||
        (size != 0 && std::memcmp(back->data(), data, size) != 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
