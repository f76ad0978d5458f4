/*
 * Tests the application's start-up rules, the single-instance lock, the wait for a display and the
 * autostart entry. The rule tests are tables of inputs and expected answers. The instance tests
 * use real sockets in a private temporary folder and play both processes in one: a thread knocks
 * with hand_over while the test's own thread, or the display wait it calls, answers for the
 * running instance. Polling loops have time limits, and threads are joined before their results
 * are read.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "platform/autostart.h"
#include "platform/single_instance.h"

namespace fs = std::filesystem;
using namespace varnholm;

namespace {

// The process id keeps parallel test runs apart, and leftovers under the same name are removed
// first. Permissions are set to owner-only explicitly because the umask may leave the folder open
// to others, and InstanceLock::acquire refuses such a folder. Each test has its own `name`, since
// a second call with the same one deletes the first folder.
fs::path temp_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() /
                 (std::string("varnholm-app-test-") + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

}  // namespace

// The flag counts only as a complete argument in the exact spelling: a value after "=", upper case
// or a leading space makes it something else. An empty argument list is valid input and means no
// runner.
TEST(AppRules, RunnerFlagMatchesWholeArgumentsOnly) {
  struct Case {
    std::vector<std::string> args;
    bool runner;
  };
  const Case cases[] = {
      {{"/usr/bin/varnholm"}, false},
      {{"/usr/bin/varnholm", "--runner"}, true},
      {{"--runner"}, true},  // the program path counts too
      {{"/usr/bin/varnholm", "--autostart", "--runner"}, true},
      {{"/usr/bin/varnholm", "--runner=1"}, false},
      {{"/usr/bin/varnholm", "--RUNNER"}, false},
      {{"/usr/bin/varnholm", " --runner"}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::has_runner_flag(c.args), c.runner);
}

// All three predicates run on every row, so a row also proves that the other two answer false. The
// app host must end where the name ends: "application", "app.evil" and a port are all refused. The
// https scheme matches in any case but needs a host after it, and a blob address counts only when
// the origin inside it is the app's.
TEST(AppRules, OriginsAndLinks) {
  struct Case {
    const char* uri;
    bool app, blob, external;
  };
  const Case cases[] = {
      {"varnholm://app/", true, false, false},
      {"varnholm://app", true, false, false},
      {"varnholm://app/settings?x=1#y", true, false, false},
      {"varnholm://application/", false, false, false},
      {"varnholm://app.evil/", false, false, false},
      {"varnholm://app:8080/", false, false, false},
      {"varnholm://evil/", false, false, false},
      {"blob:varnholm://app/6c1f", false, true, false},
      {"blob:https://evil.example/6c1f", false, false, false},
      {"https://explorer.example/tx/1", false, false, true},
      {"HTTPS://explorer.example/", false, false, true},
      {"http://explorer.example/", false, false, false},
      {"mailto:support@example.org", false, false, true},
      {"tel:+4412345", false, false, true},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"https://", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::is_app_origin_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(app::is_app_blob_uri(c.uri), c.blob) << c.uri;
    EXPECT_EQ(app::external_link_allowed(c.uri), c.external) << c.uri;
  }
}

// The expected name is the last component after either kind of slash, without leading dots or
// control characters: "../../.bashrc" gives ".bashrc" and then "bashrc". When nothing is left, as
// for "..", the name is "download".
TEST(AppRules, DownloadNamesStayInTheFolder) {
  EXPECT_EQ(app::safe_download_name("varnholm-activity-w1-20261217.csv"),
            "varnholm-activity-w1-20261217.csv");
  EXPECT_EQ(app::safe_download_name("../../.bashrc"), "bashrc");
  EXPECT_EQ(app::safe_download_name("a/b\\c.csv"), "c.csv");
  // The hexadecimal escape ends at the dot, which is no hex digit, so the input holds the single
  // byte 1 followed by ".csv".
  EXPECT_EQ(app::safe_download_name("bad\nname\x01.csv"), "badname.csv");
  EXPECT_EQ(app::safe_download_name(".."), "download");
  EXPECT_EQ(app::safe_download_name(""), "download");
}

// The second argument tells whether there is a tray. A normal start asks for the window only
// without one; a runner start never does and carries a null payload, whatever the tray.
TEST(AppRules, SecondStartPlans) {
  const platform::SecondStart normal{{"/usr/bin/varnholm", "--autostart"}, "/home/u"};
  auto plan = app::plan_second_start(normal, true);
  EXPECT_FALSE(plan.runner);
  EXPECT_EQ(plan.event, "single-instance");
  // The dump is compared as text, so this pins the key names and the compact form the event's
  // receiver gets.
  EXPECT_EQ(plan.payload.dump(), R"({"args":["/usr/bin/varnholm","--autostart"],"cwd":"/home/u"})");
  EXPECT_EQ(plan.log_message, "second instance attempted — focusing main");
  EXPECT_FALSE(plan.show_window);
  EXPECT_TRUE(app::plan_second_start(normal, false).show_window);

  const platform::SecondStart runner{{"/usr/bin/varnholm", "--runner"}, "/"};
  for (bool tray : {true, false}) {
    plan = app::plan_second_start(runner, tray);
    EXPECT_TRUE(plan.runner);
    EXPECT_EQ(plan.event, "run-autostake-now");
    EXPECT_TRUE(plan.payload.is_null());
    EXPECT_FALSE(plan.show_window);
    EXPECT_EQ(plan.log_message,
              "second instance is --runner -- triggering in-app background auto-stake");
  }
}

TEST(SingleInstance, MessageRoundTripAndRefusals) {
  // The empty argument, the spaces and the non-ASCII text check that argument boundaries and bytes
  // survive the encoding; an empty entry must not be dropped or merged with its neighbour.
  const platform::SecondStart start{{"/bin/v", "", "with space", "ünï"}, "/tmp/a b"};
  auto back = platform::decode_second_start(platform::encode_second_start(start));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);
  // The explicit length on the last input carries the view past the embedded zero byte, where a
  // view built from the literal alone would stop.
  for (std::string_view bad :
       {std::string_view(""), std::string_view("hello"), std::string_view("other-tag\0/x", 11)})
    EXPECT_FALSE(platform::decode_second_start(bad).has_value());
}

TEST(SingleInstance, SecondLockHandsOverToTheFirst) {
  const fs::path dir = temp_dir("lock");
  auto first = platform::InstanceLock::acquire(dir, "com.example.test");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->primary());
  EXPECT_EQ(fs::status(first->socket_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto second = platform::InstanceLock::acquire(dir, "com.example.test");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->primary());

  // With nobody knocking, accept_one returns at once with NothingPending and doesn't block. The
  // polling loops below depend on that.
  auto nothing = first->accept_one();
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().kind, platform::AcceptError::Kind::NothingPending);

  const platform::SecondStart start{{"/bin/v", "--x"}, "/somewhere"};
  // hand_over returns the answer that accept_one gives on the other side, so the two calls run on
  // different threads. An ASSERT in this lambda leaves only the lambda, not the test.
  std::thread sender([&] {
    auto answer = second->hand_over(start);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, platform::HandOverAnswer::Accepted);
  });
  // Starts out as an error so that the loop runs; it then tries up to 500 times with 10 ms between
  // tries, about 5 seconds in all.
  tl::expected<platform::SecondStart, platform::AcceptError> got = tl::make_unexpected(
      platform::AcceptError{platform::AcceptError::Kind::NothingPending, 0, ""});
  for (int i = 0; i < 500 && !got; ++i) {
    got = first->accept_one();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sender.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->args, start.args);
  EXPECT_EQ(got->cwd, start.cwd);

  // A background run answers a normal start "busy" and a runner start as usual.
  for (const auto& [args, busy] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"/bin/v"}, true}, {{"/bin/v", "--runner"}, false}}) {
    platform::HandOverAnswer answer{};
    // `args` is captured by an explicit copy because a structured binding can't be captured
    // implicitly before C++20.
    std::thread s([&, args = args] {
      auto a = second->hand_over({args, "/"});
      ASSERT_TRUE(a.has_value()) << a.error();
      answer = *a;
    });
    got = tl::make_unexpected(
        platform::AcceptError{platform::AcceptError::Kind::NothingPending, 0, ""});
    for (int i = 0; i < 500 && !got; ++i) {
      // The callback answers true for "busy", here when no argument is "--runner". accept_one
      // still yields the start in that case, so `got` ends the loop for both rows.
      got = first->accept_one([](const platform::SecondStart& st) {
        return std::find(st.args.begin(), st.args.end(), "--runner") == st.args.end();
      });
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The join comes before the read of `answer`: it makes the thread's write visible here and
    // keeps the two from racing.
    s.join();
    EXPECT_EQ(answer, busy ? platform::HandOverAnswer::Busy : platform::HandOverAnswer::Accepted);
  }

  // Once the first lets go, a new start becomes the running instance.
  first->release();
  // `second` still exists at this point but was never primary, so it doesn't stand in the way of
  // the new lock.
  auto third = platform::InstanceLock::acquire(dir, "com.example.test");
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->primary());
  fs::remove_all(dir);
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A start knocking on `dir`'s instance from its own thread, as a second process would.
struct Knock {
  // Written by the thread and empty until it has finished, so join before reading it. The outer
  // optional tells whether there is a result, the inner expected whether acquiring and handing
  // over worked.
  std::optional<tl::expected<platform::HandOverAnswer, std::string>> answer;
  std::thread thread;
  Knock(const fs::path& dir, std::vector<std::string> args) {
    // `dir` and `args` are captured by value because the constructor's parameters are gone while
    // the thread still runs. `this` is captured too, so the object has to stay where it was built;
    // the test constructs it in place with emplace.
    thread = std::thread([this, dir, args] {
      auto lock = platform::InstanceLock::acquire(dir, "com.example.test");
      if (!lock) {
        answer = tl::make_unexpected(lock.error());
        return;
      }
      answer = lock->hand_over({args, "/"});
    });
  }
  // Joins when a failed ASSERT leaves the test early, since destroying a joinable std::thread ends
  // the process. After a normal run the test has already joined and this does nothing.
  ~Knock() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

// A background run waiting for a display keeps answering: a runner start is taken and dropped, a
// normal start gets "busy" and ends the wait at once; without either the probe decides.
TEST(RunnerDisplay, WaitingForADisplayStillAnswersStarts) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> knock;  // a start arriving during the wait
    int display_on_probe;                           // the probe that finds a display (0: none)
    app::DisplayWait want;
    std::optional<platform::HandOverAnswer> answered;
  };
  // The last two rows differ only in the flag: a normal start ends the wait, while a runner start
  // is accepted and the wait still runs into its timeout.
  const Case cases[] = {
      {"display found at the second probe", std::nullopt, 2, app::DisplayWait::Found, {}},
      {"no display, nobody knocks", std::nullopt, 0, app::DisplayWait::TimedOut, {}},
      {"a normal start knocks", std::vector<std::string>{"/bin/v", "--autostart"}, 0,
       app::DisplayWait::NormalStart, platform::HandOverAnswer::Busy},
      {"a runner start knocks", std::vector<std::string>{"/bin/v", "--runner"}, 0,
       app::DisplayWait::TimedOut, platform::HandOverAnswer::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = temp_dir("display");
    auto runner = platform::InstanceLock::acquire(dir, "com.example.test");
    ASSERT_TRUE(runner && runner->primary());
    std::atomic<int> probes{0};
    // The count is raised before the comparison, so the first probe is number 1 and a
    // display_on_probe of 0 never matches.
    auto probe = [&] { return ++probes == c.display_on_probe; };
    std::optional<Knock> knock;
    if (c.knock) knock.emplace(dir, *c.knock);
    const auto t0 = Clock::now();
    const auto got = app::wait_for_display(*runner, probe, 1500ms, 200ms);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(got, c.want);
    // The limit of 1000 ms lies well below the 1500 ms timeout, so a wait that merely ran out
    // can't pass as one ended by the knock.
    if (got == app::DisplayWait::NormalStart) {
      EXPECT_LT(took, 1000ms) << "the wait ends as the start knocks";
    }
    if (got == app::DisplayWait::TimedOut) {
      EXPECT_GE(took, 1500ms);
      // 1500 ms hold seven full intervals of 200 ms (1400 ms), so seven probes are the least to
      // expect.
      EXPECT_GE(probes.load(), 7) << "the display is asked for every 200 ms";
    }
    if (knock) {
      knock->thread.join();
      ASSERT_TRUE(knock->answer.has_value() && knock->answer->has_value());
      EXPECT_EQ(**knock->answer, *c.answered);
    }
    runner->release();
    fs::remove_all(dir);
  }
}

// Two normal starts meet a background run: both are answered "busy"; when the run ends one of
// them becomes the instance and the other hands its arguments over to it, as to any instance.
TEST(SingleInstance, TwoStartsMeetingABackgroundRun) {
  const fs::path dir = temp_dir("meet");
  auto runner = platform::InstanceLock::acquire(dir, "com.example.test");
  ASSERT_TRUE(runner && runner->primary());
  const auto busy = [](const platform::SecondStart& s) {
    return std::find(s.args.begin(), s.args.end(), "--runner") == s.args.end();
  };

  struct Start {
    platform::SecondStart me;
    // Three layers, read from the outside: empty while the thread hasn't stored a result, then an
    // error or a value, and in the value either the lock of the start that became the instance or
    // nullopt for the one that handed over.
    std::optional<tl::expected<std::optional<platform::InstanceLock>, std::string>> result;
    // Set after `result` is written, so the main thread may look at `result` once it reads true
    // here, even before the join.
    std::atomic<bool> done{false};
    std::thread thread;
  };
  // Held by pointer because the atomic and the thread keep Start from being moved, and because
  // each thread uses its raw address while the vector grows.
  std::vector<std::unique_ptr<Start>> starts;
  for (const char* name : {"--first", "--second"}) {
    auto s = std::make_unique<Start>();
    s->me = {{"/bin/v", name}, std::string("/cwd") + name};
    Start* raw = s.get();
    s->thread = std::thread([raw, dir] {
      auto lock = platform::InstanceLock::acquire(dir, "com.example.test");
      ASSERT_TRUE(lock && !lock->primary());
      auto answer = lock->hand_over(raw->me);
      ASSERT_TRUE(answer.has_value()) << answer.error();
      ASSERT_EQ(*answer, platform::HandOverAnswer::Busy);
      raw->result = app::start_after_runner(dir, "com.example.test", raw->me, 20s);
      raw->done = true;
    });
    starts.push_back(std::move(s));
  }
  // The run answers every knock "busy" for a while, then ends.
  const auto until = Clock::now() + 1500ms;
  int knocks = 0;
  while (Clock::now() < until)
    if (runner->wait_for_peer(100ms) && runner->accept_one(busy)) ++knocks;
  // At least one busy answer for each of the two starts; a start that knocks again raises the
  // count further.
  EXPECT_GE(knocks, 2);
  runner->release();

  // Whichever start took the instance serves the other one's hand-over.
  std::optional<platform::SecondStart> handed;
  const auto give_up = Clock::now() + 15s;
  // The start that became the instance has finished its thread and left its lock in `result`, so
  // this loop has to answer the other one. Joining the threads before it would leave the second
  // start's hand-over unanswered.
  while (!handed && Clock::now() < give_up) {
    for (auto& s : starts) {
      // `done` is tested first because `result` may still be under construction until then. The
      // remaining tests skip an error and a start that holds no lock.
      if (!s->done || !s->result || !*s->result || !**s->result) continue;
      platform::InstanceLock& now_primary = ***s->result;
      if (now_primary.wait_for_peer(50ms))
        if (auto got = now_primary.accept_one()) handed = *got;
    }
    std::this_thread::sleep_for(10ms);
  }
  for (auto& s : starts) s->thread.join();
  ASSERT_TRUE(handed.has_value()) << "no start took the other one over";
  int primaries = 0, handed_over = 0;
  for (auto& s : starts) {
    ASSERT_TRUE(s->result.has_value());
    ASSERT_TRUE(s->result->has_value()) << s->result->error();
    if (**s->result) {
      ++primaries;
      EXPECT_TRUE((**s->result)->primary());
    } else {
      ++handed_over;
      EXPECT_EQ(handed->args, s->me.args);
      EXPECT_EQ(handed->cwd, s->me.cwd);
    }
  }
  // Exactly one of each: two instances would mean both took the lock, and two hand-overs would
  // mean nobody was left to serve.
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(handed_over, 1);
  fs::remove_all(dir);
}

// The mode is set with chmod, which the umask doesn't reduce. acquire must fail outright here and
// not return a lock that merely isn't primary.
TEST(SingleInstance, RefusesAFolderOthersCanWrite) {
  const fs::path dir = temp_dir("open");
  ::chmod(dir.c_str(), 0777);
  auto lock = platform::InstanceLock::acquire(dir, "com.example.test");
  EXPECT_FALSE(lock.has_value());
  fs::remove_all(dir);
}

// XDG_CONFIG_HOME points into the temporary folder for the length of the test, so the autostart
// folder of the user running it stays untouched.
TEST(Autostart, EntryIsWrittenQuotedAndCheckedByItsCommandLine) {
  const fs::path home = temp_dir("autostart");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  platform::AutostartEntry entry{
      "com.example.test", "Example", "/opt/My Apps/var$holm \"x\"%", {"--autostart"}};
  const auto path = platform::autostart_path(entry.app_id);
  EXPECT_EQ(path, home / "autostart" / "com.example.test.desktop");
  // A missing entry is a plain false and not an error; value() would throw on an error.
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), false);
  ASSERT_TRUE(platform::autostart_enable(entry).has_value());
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), true);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file gets two layers of escaping: quoting puts a backslash before $ and ", then the string
  // rule of desktop entries doubles that backslash. So $ is written as \\$ and " as \\", while %
  // becomes %% because a single one starts a field code.
  EXPECT_NE(text.str().find("Exec=\"/opt/My Apps/var\\\\$holm \\\\\"x\\\\\"%%\" \"--autostart\"\n"),
            std::string::npos)
      << text.str();

  // Another executable, or an entry switched off by the user, counts as not enabled.
  platform::AutostartEntry moved = entry;
  moved.executable = "/usr/bin/varnholm";
  EXPECT_EQ(platform::autostart_is_enabled(moved).value(), false);
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // next check reads the file.
  std::ofstream(path, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), false);
  fs::remove(path);
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), false);
  fs::remove_all(home);
  ::unsetenv("XDG_CONFIG_HOME");
}

namespace varnholm::testing {
namespace {

TEST(RunnerDisplay, TakesTheSessionDisplayFromTheUserManager) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  // Lines may end in \n or \r\n, and unrelated variables are skipped. An empty value, a
  // shell-quoted one starting with $' and a name without "=" all count as no display. XAUTHORITY
  // is taken only along with a display, and the order of the pairs matters, since whole vectors
  // are compared.
  const std::vector<std::pair<std::string, Env>> cases = {
      {"HOME=/root\nDISPLAY=:1\nXAUTHORITY=/run/user/0/xauth\n",
       {{"DISPLAY", ":1"}, {"XAUTHORITY", "/run/user/0/xauth"}}},
      {"WAYLAND_DISPLAY=wayland-0\r\nLANG=C\r\n", {{"WAYLAND_DISPLAY", "wayland-0"}}},
      // No display named: nothing is taken, not even the authority file.
      {"HOME=/root\nXAUTHORITY=/x\n", {}},
      {"DISPLAY=\n", {}},
      {"DISPLAY=$'\\n:1'\n", {}},
      {"", {}},
      {"DISPLAY", {}},
  };
  for (const auto& [listing, expected] : cases)
    EXPECT_EQ(app::session_display_env(listing), expected) << listing;
}

}  // namespace
}  // namespace varnholm::testing
