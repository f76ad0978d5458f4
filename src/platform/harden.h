#pragma once

namespace varnholm::platform {

// Keeps secrets out of core dumps and away from same-user debuggers: no core file, not
// dumpable. Called first thing by every executable that handles secrets.
void harden_process() noexcept;

}  // namespace varnholm::platform
