// varnholm-protect seal|unseal: seals standard input for this user (so another program of the
// same user can hand the wallet a file it will accept), or opens such a blob again. The result
// goes to standard output only when the whole operation succeeded; on failure nothing is
// written there, the reason goes to standard error and the exit status is non-zero.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/harden.h"
#include "platform/protect.h"
#include "platform/secret.h"

namespace {

using varnholm::platform::SecretBytes;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

bool read_stdin(SecretBytes& out) {
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      varnholm::platform::secure_wipe(chunk, sizeof chunk);
      return false;
    }
    if (n == 0) break;
    out.append(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
  }
  varnholm::platform::secure_wipe(chunk, sizeof chunk);
  return true;
}

bool write_stdout(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int usage() {
  std::fputs("usage: varnholm-protect seal|unseal < input > output\n", stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  varnholm::platform::harden_process();
  if (argc != 2) return usage();
  const std::string_view mode = argv[1];
  if (mode != "seal" && mode != "unseal") return usage();

  SecretBytes input;
  if (!read_stdin(input)) {
    std::fprintf(stderr, "varnholm-protect: cannot read input: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  if (mode == "seal") {
    auto blob = varnholm::platform::dpapi_protect(input.span());
    if (!blob) {
      std::fprintf(stderr, "varnholm-protect: %s\n",
                   varnholm::platform::dpapi_error_to_string(blob.error()).c_str());
      return kExitFailure;
    }
    return write_stdout(*blob) ? 0 : kExitFailure;
  }
  auto plain = varnholm::platform::dpapi_unprotect(input.span());
  if (!plain) {
    std::fprintf(stderr, "varnholm-protect: %s\n",
                 varnholm::platform::dpapi_error_to_string(plain.error()).c_str());
    return kExitFailure;
  }
  return write_stdout(plain->span()) ? 0 : kExitFailure;
}
