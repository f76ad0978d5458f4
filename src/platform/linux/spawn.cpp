/*
 * Runs a tool without a shell, with a small fixed environment, and captures its standard output
 * and error until it exits or a deadline passes. The child gets its own process group, so a
 * timeout can kill it together with its descendants. One loop checks the deadline, empties the
 * pipes and asks whether the child has exited; a last drain then collects what is left. A non-zero
 * exit code is a normal result, while errors stand for failures to start, watch or finish in time.
 */
#include "platform/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>

#ifndef VARNHOLM_SYSTEMCTL
#define VARNHOLM_SYSTEMCTL "/usr/bin/systemctl"
#endif

namespace varnholm::platform {
namespace {

using Clock = std::chrono::steady_clock;
// 1 MiB, counted separately for each captured stream.
constexpr std::size_t kMaxCapture = std::size_t{1} << 20;

std::string errno_text(int err) {
  std::array<char, 256> buf{};
  return ::strerror_r(err, buf.data(), buf.size());
}

// Closes a descriptor once, on every path out.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The flags record which objects were initialised, so an early return destroys just those.
struct SpawnAttrs {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ok = false;
  bool attr_ok = false;
  ~SpawnAttrs() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

std::string_view env_name(std::string_view entry) {
  auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// Reads what is available without blocking; false at end of file or on a hard error.
bool drain(int fd, std::string& sink) {
  std::array<char, 4096> buf{};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      // Text beyond the limit is read and dropped. If reading stopped instead, the tool would
      // block on a full pipe and run into the timeout.
      std::size_t room = kMaxCapture > sink.size() ? kMaxCapture - sink.size() : 0;
      sink.append(buf.data(), std::min(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// The negative pid addresses the child's process group, which works because the spawn attributes
// make the child its leader. The wait afterwards keeps it from staying a zombie.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// 5000 ms reads "5 seconds", 1500 ms reads "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " seconds";
  return std::to_string(d.count()) + " ms";
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the loop sleeps just the remainder.
  while (::nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Unset variables are left out rather than passed empty. LC_ALL=C keeps the tool's messages
// untranslated.
std::vector<std::string> minimal_environment() {
  std::vector<std::string> env{"LC_ALL=C"};
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
    if (const char* value = ::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

std::filesystem::path systemctl_path() {
#ifdef VARNHOLM_TEST_BUILD
  if (const char* over = ::getenv("VARNHOLM_TEST_SYSTEMCTL"); over && *over) return over;
#endif
  return VARNHOLM_SYSTEMCTL;
}

tl::expected<SpawnResult, SpawnError> spawn_captured(const SpawnRequest& request) {
  using Kind = SpawnError::Kind;
  auto fail = [](Kind kind, std::string message) {
    return tl::unexpected(SpawnError{kind, std::move(message)});
  };

  std::vector<std::string> env = minimal_environment();
  for (const auto& extra : request.extra_env) {
    // An extra entry replaces a default of the same name, and a later extra replaces an earlier
    // one, so names stay unique.
    std::erase_if(env, [&](const std::string& e) { return env_name(e) == env_name(extra); });
    env.push_back(extra);
  }
  const std::string program = request.program.string();
  std::vector<char*> argv;
  // These arrays hold pointers into program, request.args and env, so none of those strings may
  // change or go away before posix_spawn returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // Index 0 is the end read here, index 1 the end the child writes to. O_CLOEXEC keeps the pipes
  // out of other programs started meanwhile; the dup2 copies in the child do not carry that flag.
  std::array<Fd, 2> out, err;
  {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(Kind::Io, errno_text(errno));
    out[0].fd = p[0];
    out[1].fd = p[1];
    if (::pipe2(p, O_CLOEXEC) != 0) return fail(Kind::Io, errno_text(errno));
    err[0].fd = p[0];
    err[1].fd = p[1];
  }

  SpawnAttrs sa;
  if (posix_spawn_file_actions_init(&sa.actions) != 0) return fail(Kind::Io, "spawn setup failed");
  sa.actions_ok = true;
  if (posix_spawnattr_init(&sa.attr) != 0) return fail(Kind::Io, "spawn setup failed");
  sa.attr_ok = true;
  // A child inherits blocked and ignored signals. The empty mask and the default actions keep the
  // app's own signal setup from changing how the tool reacts.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  int rc = posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they are added: the pipe ends must become 1 and 2 before
  // everything from 3 up is closed.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&sa.actions, out[1].fd, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&sa.actions, err[1].fd, 2);
  // Nothing but the three standard streams reaches the tool, whatever the app has open.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group named after the child's own pid, which kill_and_reap relies on.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&sa.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&sa.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  if (rc != 0) return fail(Kind::Io, errno_text(rc));

  const auto deadline = Clock::now() + request.timeout;
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return fail(Kind::CannotStart, errno_text(rc));
  // While this process held the write ends open, reading would not reach end of file even after
  // the child had gone.
  out[1].reset();
  err[1].reset();
  ::fcntl(out[0].fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err[0].fd, F_SETFL, O_NONBLOCK);

  SpawnResult result;
  bool out_open = true, err_open = true;
  int status = 0;
  bool exited = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill_and_reap(pid);
      return fail(Kind::TimedOut, "timed out after " + duration_text(request.timeout));
    }
    if (out_open || err_open) {
      // poll skips a descriptor of -1 and reports no events for it, so a finished stream drops
      // out.
      std::array<pollfd, 2> fds{pollfd{out_open ? out[0].fd : -1, POLLIN, 0},
                                pollfd{err_open ? err[0].fd : -1, POLLIN, 0}};
      // Short slices: a descendant that keeps the pipes open must not hide the tool's exit.
      int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 50)));
      if (n < 0 && errno != EINTR) {
        kill_and_reap(pid);
        return fail(Kind::Io, errno_text(errno));
      }
      // Hang-up also sets revents; drain then reads the rest, finds end of file and marks the
      // stream closed.
      if (out_open && fds[0].revents) out_open = drain(out[0].fd, result.out);
      if (err_open && fds[1].revents) err_open = drain(err[0].fd, result.err);
    } else {
      // The tool can close both streams and keep running; short sleeps avoid a busy loop while its
      // exit is awaited.
      sleep_ms(std::min<long>(left.count(), 2));
    }
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      exited = true;
      break;
    }
    if (w < 0 && errno != EINTR) return fail(Kind::Io, errno_text(errno));
  }
  if (exited) {
    // What the tool wrote before it exited is in the pipes already.
    if (out_open) drain(out[0].fd, result.out);
    // Leftover output is read without waiting for end of file, since a descendant may still hold
    // the write end.
    if (err_open) drain(err[0].fd, result.err);
  }
  if (WIFSIGNALED(status)) {
    result.signalled = true;
    // Follows the shell convention: SIGKILL, number 9, gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  } else {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace varnholm::platform
