#pragma once

namespace varnholm::app {

// The process entry: runs `run` and nothing else.
int app_main(int argc, char** argv);

// Start-up in its order: hardening, logging, the boot event, the single-instance guard (a
// second start hands over and ends with 0), the configuration record on its own 8 MiB thread,
// then the window, the set-up hook and the main loop. Returns the exit code.
int run(int argc, char** argv);

}  // namespace varnholm::app
