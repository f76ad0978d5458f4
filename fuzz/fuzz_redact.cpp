// The page's log messages through the redaction: any bytes, never a crash, and what comes out is
// already clean (redacting it again changes nothing; no long hex run survives; at most 1,024
// bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = varnholm::log::redact_log_text(in);
  if (out.size() > 1024) std::abort();
  if (varnholm::log::redact_log_text(out) != out) std::abort();
  std::size_t run = 0;
  for (const char c : out) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    run = hex ? run + 1 : 0;
    if (run >= 32) std::abort();
  }
  return 0;
}
