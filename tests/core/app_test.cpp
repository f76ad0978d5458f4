#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "platform/autostart.h"
#include "platform/single_instance.h"

namespace fs = std::filesystem;
using namespace varnholm;

namespace {

fs::path temp_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() /
                 (std::string("varnholm-app-test-") + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

}  // namespace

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

TEST(AppRules, DownloadNamesStayInTheFolder) {
  EXPECT_EQ(app::safe_download_name("varnholm-activity-w1-20261217.csv"),
            "varnholm-activity-w1-20261217.csv");
  EXPECT_EQ(app::safe_download_name("../../.bashrc"), "bashrc");
  EXPECT_EQ(app::safe_download_name("a/b\\c.csv"), "c.csv");
  EXPECT_EQ(app::safe_download_name("bad\nname\x01.csv"), "badname.csv");
  EXPECT_EQ(app::safe_download_name(".."), "download");
  EXPECT_EQ(app::safe_download_name(""), "download");
}

TEST(AppRules, SecondStartPlans) {
  const platform::SecondStart normal{{"/usr/bin/varnholm", "--autostart"}, "/home/u"};
  auto plan = app::plan_second_start(normal, true);
  EXPECT_FALSE(plan.runner);
  EXPECT_EQ(plan.event, "single-instance");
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
  const platform::SecondStart start{{"/bin/v", "", "with space", "ünï"}, "/tmp/a b"};
  auto back = platform::decode_second_start(platform::encode_second_start(start));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->args, start.args);
  EXPECT_EQ(back->cwd, start.cwd);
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

  auto nothing = first->accept_one();
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().kind, platform::AcceptError::Kind::NothingPending);

  const platform::SecondStart start{{"/bin/v", "--x"}, "/somewhere"};
  std::thread sender([&] {
    auto answer = second->hand_over(start);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, platform::HandOverAnswer::Accepted);
  });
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
    std::thread s([&, args = args] {
      auto a = second->hand_over({args, "/"});
      ASSERT_TRUE(a.has_value()) << a.error();
      answer = *a;
    });
    got = tl::make_unexpected(
        platform::AcceptError{platform::AcceptError::Kind::NothingPending, 0, ""});
    for (int i = 0; i < 500 && !got; ++i) {
      got = first->accept_one([](const platform::SecondStart& st) {
        return std::find(st.args.begin(), st.args.end(), "--runner") == st.args.end();
      });
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s.join();
    EXPECT_EQ(answer, busy ? platform::HandOverAnswer::Busy : platform::HandOverAnswer::Accepted);
  }

  // Once the first lets go, a new start becomes the running instance.
  first->release();
  auto third = platform::InstanceLock::acquire(dir, "com.example.test");
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->primary());
  fs::remove_all(dir);
}

TEST(SingleInstance, RefusesAFolderOthersCanWrite) {
  const fs::path dir = temp_dir("open");
  ::chmod(dir.c_str(), 0777);
  auto lock = platform::InstanceLock::acquire(dir, "com.example.test");
  EXPECT_FALSE(lock.has_value());
  fs::remove_all(dir);
}

TEST(Autostart, EntryIsWrittenQuotedAndCheckedByItsCommandLine) {
  const fs::path home = temp_dir("autostart");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  platform::AutostartEntry entry{
      "com.example.test", "Example", "/opt/My Apps/var$holm \"x\"%", {"--autostart"}};
  const auto path = platform::autostart_path(entry.app_id);
  EXPECT_EQ(path, home / "autostart" / "com.example.test.desktop");
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), false);
  ASSERT_TRUE(platform::autostart_enable(entry).has_value());
  EXPECT_EQ(platform::autostart_is_enabled(entry).value(), true);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/My Apps/var\\\\$holm \\\\\"x\\\\\"%%\" \"--autostart\"\n"),
            std::string::npos)
      << text.str();

  // Another executable, or an entry switched off by the user, counts as not enabled.
  platform::AutostartEntry moved = entry;
  moved.executable = "/usr/bin/varnholm";
  EXPECT_EQ(platform::autostart_is_enabled(moved).value(), false);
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
