// Running a helper tool of the operating system (systemctl) from the main thread: an argument
// vector and no shell, a minimal environment with LC_ALL=C so the tool's output is the
// untranslated text we parse, only the three standard streams (stdin from /dev/null, stdout and
// stderr captured), and a time limit after which the tool and anything it started are killed
// and reaped, so a hung tool cannot freeze the window.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::platform {

struct SpawnRequest {
  std::filesystem::path program;       // absolute path; never looked up in PATH
  std::vector<std::string> args;       // argv[1..]; argv[0] is the program path
  std::vector<std::string> extra_env;  // "NAME=value" entries added to the minimal environment
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct SpawnResult {
  int exit_code = 0;       // the exit status; 128 + signal number when a signal ended the tool
  bool signalled = false;  // ended by a signal rather than by exit()
  std::string out;         // captured standard output (at most 1 MiB, the rest is discarded)
  std::string err;         // captured standard error (same limit)
};

struct SpawnError {
  enum class Kind {
    CannotStart,  // the program could not be started (message: the system's text)
    TimedOut,     // still running at the time limit: killed and reaped
    Io,           // pipes or waiting failed
  };
  Kind kind = Kind::CannotStart;
  std::string message;
};

// The child's whole environment: LC_ALL=C and HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME as this
// process has them (only those set), as "NAME=value" entries.
std::vector<std::string> minimal_environment();

// Starts the program, waits for it (at most request.timeout) and returns its exit status and
// output. The child runs in its own process group, which is killed as a whole at the time limit.
tl::expected<SpawnResult, SpawnError> spawn_captured(const SpawnRequest& request);

// Where systemctl lives: the build setting VARNHOLM_SYSTEMCTL (default /usr/bin/systemctl).
// Test builds only take VARNHOLM_TEST_SYSTEMCTL from the environment when it is set.
std::filesystem::path systemctl_path();

}  // namespace varnholm::platform
