#include "app/run.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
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
#include "platform/spawn.h"
#include "schedule/gate.h"

namespace varnholm::app {

namespace {

constexpr std::chrono::seconds kExitLogFlush{3};
constexpr const char* kInstanceId = "com.varnholm.wallet";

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
  return schedule::kRunnerDisplayWait;
}

// A timer started at login may run before the desktop has told the user manager its display.
// One short question to the user manager; takes the display when one is named. Kept short so a
// start knocking meanwhile is answered within seconds.
bool session_display_from_manager() {
  auto shown = platform::spawn_captured(
      {platform::systemctl_path(), {"--user", "show-environment"}, {}, std::chrono::seconds(2)});
  if (!shown || shown->exit_code != 0 || shown->signalled) return false;
  const auto env = session_display_env(shown->out);
  if (env.empty()) return false;
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  platform::harden_process();
  log::LogGuard log_guard = log::init_logging();
  std::vector<std::string> args(argv, argv + argc);
  const bool runner = has_runner_flag(args);
  // A timer wake that is not due ends here, before anything else (the timer may wake more often
  // than the cadence when no calendar says it). Nothing is recorded yet: the slot counts only once
  // the run holds the instance and has a display.
  if (runner && !schedule::runner_gate(std::time(nullptr))) return 0;
  log::info(kLogTarget, "varnholm boot", {{"version", "0.0.29"}});

  ShellOptions options;
  options.args = args;
  options.executable = executable_path(argc > 0 ? argv[0] : nullptr);
  for (const auto& arg : args)
    if (arg == "--automation") options.automation = true;

  // Single instance first: a second start hands its arguments over and ends.
  const platform::SecondStart me{args, current_dir()};
  auto instance = platform::InstanceLock::acquire(platform::runtime_dir(), kInstanceId);
  if (!instance) {
    std::fprintf(stderr, "error while running varnholm: %s\n", instance.error().c_str());
    return 1;
  }
  if (!instance->primary()) {
    auto handed = instance->hand_over(me);
    if (!handed) {
      std::fprintf(stderr, "varnholm is already running but did not answer: %s\n",
                   handed.error().c_str());
      return 1;
    }
    if (*handed == platform::HandOverAnswer::Accepted) return 0;
    // A background run holds the instance and makes way: it ends as soon as its fire in flight is
    // marked, and by its own deadline at the latest. The runner never starts the app itself: it
    // lives inside the timer's service, which would end it with the service.
    log::info(kLogTarget, "a background auto-stake run is ending — starting after it");
    auto after = start_after_runner(platform::runtime_dir(), kInstanceId, me,
                                    schedule::kRunnerDeadline + schedule::kRunnerExitFlush);
    if (!after) {
      std::fprintf(stderr, "error while running varnholm: %s\n", after.error().c_str());
      return 1;
    }
    if (!*after) return 0;  // another start became the instance and took this one over
    instance = std::move(**after);
  }

  // Checked after the hand-over: a runner start while the app runs needs no display.
  if (runner && !has_display()) {
    const auto waited = wait_for_display(*instance, session_display_from_manager,
                                         display_wait_limit(), std::chrono::seconds(2));
    if (waited != DisplayWait::Found) {
      log::info(kLogTarget, waited == DisplayWait::NormalStart
                                ? "auto-stake background run: the app is starting — exiting"
                                : "auto-stake background run: no display — exiting");
      log_guard.flush_for(kExitLogFlush);
      return 0;
    }
  }
  if (runner) schedule::record_runner_start(std::time(nullptr));

  auto config = config::build_app_config_on_thread();
  if (!config) {
    if (config.error() == config::kConfigPanicked) {
      std::fprintf(stderr, "%s\n", config.error().c_str());
      log_guard.flush_for(kExitLogFlush);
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
