// The trading-scope file's JSON reader and writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trading/scopes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scopes = varnholm::trading::scopes_from_json(text);
  if (scopes) {
    // The count is what must survive the round trip here: a scope the reader accepts but the
    // writer drops, or writes so that two become one, changes it.
    auto again = varnholm::trading::scopes_from_json(varnholm::trading::scopes_to_json(*scopes));
    if (!again) __builtin_trap();
    if (again->size() != scopes->size()) __builtin_trap();
  }
  return 0;
}
