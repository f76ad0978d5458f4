/*
 * Zeroes the soft and hard core-size limits together, then clears the dumpable flag, both best
 * effort.
 */
#include "platform/harden.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace varnholm::platform {

void harden_process() noexcept {
  struct rlimit none {};
  none.rlim_cur = 0;
  none.rlim_max = 0;
  (void)setrlimit(RLIMIT_CORE, &none);
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace varnholm::platform
