/*
 * Runs real system tools through spawn_captured and checks what reaches the child and what comes
 * back from it. Requests are built by req. Where a result is expected, run_ok unwraps it and
 * records a failure otherwise; tests about errors or time limits mostly inspect the returned value
 * or error themselves. The environment is shared by the whole process, so changes to it go through
 * EnvGuard, which restores them when the scope ends.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using namespace varnholm::platform;
using namespace std::chrono_literals;
using varnholm::test::EnvGuard;
using varnholm::test::TempDir;

namespace {

// Empty lines are kept, but a final newline adds no extra item: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

SpawnRequest req(std::filesystem::path program, std::vector<std::string> args,
                 std::vector<std::string> env = {},
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  SpawnRequest r;
  r.program = std::move(program);
  r.args = std::move(args);
  r.extra_env = std::move(env);
  r.timeout = timeout;
  return r;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the test goes on with a default result.
SpawnResult run_ok(const SpawnRequest& req) {
  auto r = spawn_captured(req);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : SpawnResult{};
}

}  // namespace

TEST(Spawn, ArgumentsReachTheToolUninterpreted) {
  // No shell between us and the tool: quotes, variables, separators and globbing stay text.
  std::vector<std::string> args{"%s\n", "two words", "$HOME", "a;b|c", "*", "'\"\\", "", "é"};
  // printf reuses its format until the arguments run out, so the seven strings after "%s\n" come
  // back as seven lines, the empty one included.
  auto r = run_ok(req("/usr/bin/printf", args));
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> want(args.begin() + 1, args.end());
  EXPECT_EQ(lines(r.out), want);
}

TEST(Spawn, ExitStatusAndStreamsAreKeptApart) {
  auto r = run_ok(req("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");

  // $$ is the shell's own pid, so the tool itself dies of the signal. SIGTERM is 15, giving 143;
  // signalled tells this from a plain exit with 143.
  auto k = run_ok(req("/bin/sh", {"-c", "kill -TERM $$"}));
  EXPECT_TRUE(k.signalled);
  EXPECT_EQ(k.exit_code, 128 + SIGTERM);
}

TEST(Spawn, EnvironmentIsMinimalAndUntranslated) {
  EnvGuard home("HOME", "/home/someone");
  EnvGuard run("XDG_RUNTIME_DIR", "/run/user/1234");
  EnvGuard cfg("XDG_CONFIG_HOME", nullptr);
  EnvGuard lang("LANG", "de_DE.UTF-8");
  EnvGuard secret("VARNHOLM_SOMETHING_PRIVATE", "x");
  EnvGuard path("PATH", "/nowhere");
  auto r = run_ok(req("/usr/bin/env", {}));
  std::set<std::string> got;
  for (auto& l : lines(r.out)) got.insert(l);
  EXPECT_EQ(got, (std::set<std::string>{"LC_ALL=C", "HOME=/home/someone",
                                        "XDG_RUNTIME_DIR=/run/user/1234"}));

  // An extra entry must replace the inherited one of the same name. If both were passed, the set
  // would hold five entries instead of four.
  auto extra = run_ok(req("/usr/bin/env", {}, {"XDG_RUNTIME_DIR=/tmp/other", "A=b"}));
  got.clear();
  for (auto& l : lines(extra.out)) got.insert(l);
  EXPECT_EQ(got, (std::set<std::string>{"LC_ALL=C", "HOME=/home/someone",
                                        "XDG_RUNTIME_DIR=/tmp/other", "A=b"}));
}

TEST(Spawn, OnlyTheStandardStreamsAreInherited) {
  // Deliberately without O_CLOEXEC, as a library of the app might leave them.
  int low = ::open("/dev/null", O_RDONLY);
  int high = ::dup2(low, 200);
  ASSERT_GE(low, 3);
  ASSERT_EQ(high, 200);
  for (int fd : {low, high}) {
    // /proc/self is the tool's own process here, so exit status 1 means the descriptor does not
    // exist there.
    auto r = run_ok(req("/usr/bin/test", {"-e", "/proc/self/fd/" + std::to_string(fd)}));
    EXPECT_EQ(r.exit_code, 1) << "descriptor " << fd << " reached the tool";
  }
  ::close(low);
  ::close(high);
  auto in = run_ok(req("/usr/bin/readlink", {"/proc/self/fd/0"}));
  EXPECT_EQ(in.out, "/dev/null\n");
}

TEST(Spawn, ToolThatCannotStartIsReportedWithTheSystemText) {
  TempDir dir;
  auto r = spawn_captured(req(dir.path / "missing-tool", {}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SpawnError::Kind::CannotStart);
  EXPECT_EQ(r.error().message, "No such file or directory");
}

TEST(Spawn, HungToolAndWhatItStartedAreKilledAtTheLimit) {
  TempDir dir;
  auto pids = dir.path / "pids";
  // The tool leaves a descendant holding the pipes open, then hangs itself.
  auto r = spawn_captured(
      req("/bin/sh", {"-c", "sleep 60 & echo $! > " + pids.string() + "; sleep 60"}, {}, 300ms));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SpawnError::Kind::TimedOut);
  EXPECT_EQ(r.error().message, "timed out after 300 ms");
  // Stays 0 if the shell never wrote the pid, which the assertion below catches.
  pid_t grandchild = 0;
  std::ifstream(pids) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Gone, or at most a zombie waiting for whoever adopted it.
  for (int i = 0; i < 100; ++i) {
    // The third field is the state. A file that cannot be read means the process is gone, which
    // also passes; the loop allows about one second.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, comm, state;
    if (!(stat >> pid >> comm >> state) || state == "Z") return;
    usleep(10000);
  }
  ADD_FAILURE() << "descendant " << grandchild << " still running";
}

TEST(Spawn, DescendantHoldingThePipesDoesNotHideTheExit) {
  // The background sleep keeps the pipes open for 3 s, past the 2 s limit, so waiting for end of
  // file would time out.
  auto r = spawn_captured(req("/bin/sh", {"-c", "(sleep 3 &) ; echo done"}, {}, 2s));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->out, "done\n");
}

TEST(Spawn, LargeOutputIsCappedWithoutBlockingTheTool) {
  // The cap is 1048576 bytes. The rest must still be drained, or head would block on a full pipe
  // and not exit with 0.
  auto r = run_ok(req("/usr/bin/head", {"-c", "5000000", "/dev/zero"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), std::size_t{1} << 20);
}

TEST(Spawn, SystemctlPathIsABuildSettingTestBuildsMayOverride) {
  {
    EnvGuard none("VARNHOLM_TEST_SYSTEMCTL", nullptr);
    EXPECT_EQ(systemctl_path(), "/usr/bin/systemctl");
  }
  EnvGuard fake("VARNHOLM_TEST_SYSTEMCTL", "/tmp/fake-systemctl");
#ifdef VARNHOLM_TEST_BUILD
  EXPECT_EQ(systemctl_path(), "/tmp/fake-systemctl");
#else
  // Without the define, the variable set above must have no effect.
  EXPECT_EQ(systemctl_path(), "/usr/bin/systemctl");
#endif
}
