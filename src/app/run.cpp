#include "app/run.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.h"
#include "app/shell.h"
#include "config/config.h"
#include "log/log.h"
#include "platform/harden.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/spawn.h"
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

constexpr std::chrono::seconds kExitLogFlush{3};

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

std::chrono::milliseconds display_wait_limit() {
#ifdef VARNHOLM_TEST_BUILD
  if (const char* ms = std::getenv("VARNHOLM_TEST_DISPLAY_WAIT_MS"); ms && *ms)
    return std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
#endif
  return std::chrono::minutes(2);
}

// A timer started at login may run before the desktop has told the user manager its display.
// Asks the user manager until one is named or the limit passes; takes it when found.
bool wait_for_session_display(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto shown = platform::spawn_captured(
        {platform::systemctl_path(), {"--user", "show-environment"}, {}, std::chrono::seconds(10)});
    if (shown && shown->exit_code == 0 && !shown->signalled) {
      const auto env = session_display_env(shown->out);
      if (!env.empty()) {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        return true;
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(2), deadline - now));
  }
}

// A normal start found a background run holding the instance: the run stops between fires and
// ends, and this start takes its place. The runner never starts the app itself: it lives inside
// the timer's service, which would end it with the service.
tl::expected<platform::InstanceLock, std::string> take_over_from_runner() {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto again = platform::InstanceLock::acquire(platform::runtime_dir(), "com.varnholm.wallet");
    if (!again) return again;
    if (again->primary()) return again;
  }
  return tl::make_unexpected(std::string("a background run did not end within 30 seconds"));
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
    if (*handed == platform::HandOverAnswer::Accepted) return 0;
    log::info(kLogTarget, "a background auto-stake run is ending — starting after it");
    instance = take_over_from_runner();
    if (!instance) {
      std::fprintf(stderr, "error while running varnholm: %s\n", instance.error().c_str());
      return 1;
    }
  }

  // Checked after the hand-over: a runner start while the app runs needs no display.
  if (has_runner_flag(args) && !has_display() && !wait_for_session_display(display_wait_limit())) {
    log::info(kLogTarget, "auto-stake background run: no display — exiting");
    log_guard.flush_for(kExitLogFlush);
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
  log_guard.flush_for(kExitLogFlush);
  return code;
}

int app_main(int argc, char** argv) { return run(argc, argv); }

}  // namespace varnholm::app
