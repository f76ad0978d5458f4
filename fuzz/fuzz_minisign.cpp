// minisign key and signature files, the release manifest and versions: outside bytes the updater
// reads before anything is verified.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnholm::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = parse_minisign_key(text);
  const auto signature = parse_minisign_signature(text);
  if (key && signature) {
    (void)verify_minisign(*key, *signature, {data, size});
  }
  if (const auto manifest = parse_manifest(text, "linux-x86_64")) {
    (void)parse_version(manifest->version);
    (void)parse_minisign_signature(manifest->signature);
  }
  const auto a = parse_version(text.substr(0, size / 2));
  const auto b = parse_version(text.substr(size / 2));
  if (a && b) {
    // Precedence is antisymmetric and reflexive.
    if (compare_versions(*a, *b) != -compare_versions(*b, *a) || compare_versions(*a, *a) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
