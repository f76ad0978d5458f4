// The GTK backend on a real X server, read back with xclip (run under xvfb-run; skipped
// without a display).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The program must declare environ itself; posix_spawnp hands it on, so a child sees the variables
// SetUp has set.
extern char** environ;

namespace {

// A child process with pipes to its stdin and from its stdout.
class Child {
 public:
  // When a pipe or the spawn fails, pid_ stays or becomes -1 and started() tells the caller.
  explicit Child(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child must not keep the parent's ends: holding the write end of its own stdin, it would
    // never see end of input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends, since an open write end here would keep read_all from
    // seeing end of output.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    close_stdin();
    if (out_ >= 0) close(out_);
    // Once wait() or running() has reaped the child, its pid may belong to another process, so it
    // must not be signalled.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The ASSERT returns from send alone; the calling test records the failure and goes on.
  void send(const std::string& text) {
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_stdin() {
    if (in_ >= 0) close(in_);
    // Marks the descriptor as closed, so the destructor's call does not close it twice.
    in_ = -1;
  }
  // One line of output, or "" after the timeout / at end of output.
  std::string line(std::chrono::seconds timeout = std::chrono::seconds(10)) {
    // One deadline spans all the reads, so output that trickles in without a newline cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string result = buffer_.substr(0, nl);
        // Text after the newline stays in buffer_ for the next line() or read_all().
        buffer_.erase(0, nl + 1);
        return result;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Everything the child writes until it closes its output (at most 10 s).
  std::string read_all() {
    std::string all = std::exchange(buffer_, {});
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      // The limit of 10 s applies to each wait for data and starts anew after each chunk.
      if (poll(&p, 1, 10000) <= 0) break;
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      all.append(chunk, static_cast<std::size_t>(n));
    }
    return all;
  }
  // The exit code (-1 when killed by a signal).
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool running() {
    if (exited_) return false;
    // This reaps an ended child and drops its status, so the exit code can no longer be had from
    // wait().
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

struct Read {
  int rc;
  std::string out;
};

Read xclip_out(const std::string& target = "") {
  std::vector<std::string> argv{"xclip", "-o", "-selection", "clipboard"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  Child child(argv);
  child.close_stdin();
  // Output is drained before the wait, because a child blocked on a full pipe would never exit.
  std::string out = child.read_all();
  return {child.wait(), out};
}

// Tries 100 times with pauses of 100 ms, so it gives up after about 10 s plus the time the
// condition itself takes.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class ClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    // Both variables must be set before the probe is spawned, as it gets its environment at that
    // moment.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    probe_ = std::make_unique<Child>(std::vector<std::string>{CLIPBOARD_PROBE});
    ASSERT_TRUE(probe_->started());
    ASSERT_EQ(probe_->line(), "ready");
  }
  // The request is one line, such as "write 2 s3cret one", so text may hold spaces but no newline.
  // Waiting for "written" keeps a test from reading the clipboard too early.
  void write(std::uint64_t ttl, const std::string& text) {
    probe_->send("write " + std::to_string(ttl) + " " + text + "\n");
    ASSERT_EQ(probe_->line(), "written");
  }
  // Another program copying text: xclip stays in the foreground until it loses the selection.
  std::unique_ptr<Child> copy_elsewhere(const std::string& text) {
    auto xclip = std::make_unique<Child>(
        std::vector<std::string>{"xclip", "-i", "-quiet", "-selection", "clipboard"});
    xclip->send(text);
    xclip->close_stdin();
    EXPECT_TRUE(eventually([&] { return xclip_out().out == text; }));
    return xclip;
  }
  static std::string text_now() { return xclip_out().out; }
  // No owner at all: xclip fails, exactly as on a fresh X server.
  static bool empty_now() {
    const Read r = xclip_out();
    return r.rc != 0 && r.out.empty();
  }

  // Destroyed with the fixture, which kills a probe that is still running, so each test starts
  // with a new one.
  std::unique_ptr<Child> probe_;
};

TEST_F(ClipboardX11Test, ClearedAfterTheTimeToLiveAndMarkedForManagers) {
  write(2, "s3cret one");
  EXPECT_EQ(text_now(), "s3cret one");
  EXPECT_NE(xclip_out("TARGETS").out.find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(xclip_out("x-kde-passwordManagerHint").out, "secret");
  EXPECT_EQ(xclip_out("TARGETS").out.find("SAVE_TARGETS"), std::string::npos)
      << "a secret must never be handed to a clipboard manager at exit";
  EXPECT_TRUE(eventually(empty_now));
}

TEST_F(ClipboardX11Test, NotClearedWhenSomethingNewerWasCopied) {
  write(1, "alpha");
  auto other = copy_elsewhere("something newer");
  // Outlasts the time to live of 1 given to "alpha", so a clear that ignored the new owner would
  // show.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(text_now(), "something newer");
  EXPECT_TRUE(other->running());
}

TEST_F(ClipboardX11Test, SameTextCopiedElsewhereIsStillCleared) {
  write(2, "same words");
  auto other = copy_elsewhere("same words");
  EXPECT_TRUE(eventually(empty_now));
  EXPECT_TRUE(eventually([&] { return !other->running(); })) << "xclip lost the selection";
}

TEST_F(ClipboardX11Test, LaterWriteKeepsItsOwnTimeToLive) {
  write(1, "first");
  write(4, "second");
  // After 2 s the first write's time to live of 1 is over but the second's 4 is not, so a leftover
  // timer from "first" would wipe "second" here.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(text_now(), "second");
  EXPECT_TRUE(eventually(empty_now));
}

TEST_F(ClipboardX11Test, PendingClearIsCarriedOutAtQuit) {
  // A time to live of 30 outlasts the 10 s or so that eventually() waits, so an emptied clipboard
  // must come from the quit.
  write(30, "bye words");
  // Held by another program too, so the text would outlive this process without the clear.
  auto other = copy_elsewhere("bye words");
  probe_->send("quit\n");
  EXPECT_EQ(probe_->line(), "bye");
  EXPECT_TRUE(eventually(empty_now));
}

TEST_F(ClipboardX11Test, QuitLeavesNewerTextAlone) {
  write(30, "mine");
  auto other = copy_elsewhere("theirs");
  probe_->send("quit\n");
  EXPECT_EQ(probe_->line(), "bye");
  EXPECT_EQ(text_now(), "theirs");
}

}  // namespace
