#include "app/run.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/shell.h"
#include "config/config.h"
#include "log/log.h"
#include "platform/harden.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "schedule/gate.h"

namespace varnholm::app {

namespace {

std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

std::string executable_path(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0 ? argv0 : "") : exe.string();
}

}  // namespace

int run(int argc, char** argv) {
  platform::harden_process();
  log::LogGuard log_guard = log::init_logging();
  std::vector<std::string> args(argv, argv + argc);
  // A timer wake that is not due ends here, before anything else (the timer may wake more often
  // than the cadence when no calendar says it).
  if (has_runner_flag(args) && !schedule::runner_gate(std::time(nullptr))) return 0;
  log::info(kLogTarget, "varnholm boot", {{"version", "0.0.29"}});

  ShellOptions options;
  options.args = args;
  options.executable = executable_path(argc > 0 ? argv[0] : nullptr);
  for (const auto& arg : args)
    if (arg == "--automation") options.automation = true;

  // Single instance first: a second start hands its arguments over and ends.
  auto instance = platform::InstanceLock::acquire(platform::runtime_dir(), "com.varnholm.wallet");
  if (!instance) {
    std::fprintf(stderr, "error while running varnholm: %s\n", instance.error().c_str());
    return 1;
  }
  if (!instance->primary()) {
    auto handed = instance->hand_over({args, current_dir()});
    if (!handed) {
      std::fprintf(stderr, "varnholm is already running but did not answer: %s\n",
                   handed.error().c_str());
      return 1;
    }
    return 0;
  }

  auto config = config::build_app_config_on_thread();
  if (!config) {
    if (config.error() == config::kConfigPanicked) {
      std::fprintf(stderr, "%s\n", config.error().c_str());
      log_guard.flush();
      std::_Exit(101);
    }
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 1;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running varnholm: cannot open the display\n");
    return 1;
  }
  Shell shell(std::move(*config), std::move(options), std::move(*instance));
  std::string error;
  if (!shell.build(error)) {
    std::fprintf(stderr, "error while running varnholm: %s\n", error.c_str());
    return 1;
  }
  const int code = shell.run_loop();
  log::info(kLogTarget, "varnholm exit", {{"code", code}});
  return code;
}

int app_main(int argc, char** argv) { return run(argc, argv); }

}  // namespace varnholm::app
