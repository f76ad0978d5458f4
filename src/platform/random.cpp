/*
 * Fills the caller's buffer from the kernel, asking again after short or interrupted reads until
 * every byte is written.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace varnholm::platform {

void fill_random(std::span<std::uint8_t> out) noexcept {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fputs("varnholm: getrandom failed; refusing to continue without randomness\n", stderr);
      // Returning here would leave the rest of the buffer unfilled.
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace varnholm::platform
