// The background task against a fake systemctl (tests/fixtures/systemctl/fake-systemctl), against
// systemd's own tools (systemd-analyze verify / calendar) and, where the machine allows it, against
// a real user manager in a private mount namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatch.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "records/records.h"
#include "schedule/cmd.h"
#include "schedule/gate.h"
#include "schedule/units.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace varnholm;
using namespace varnholm::schedule;
using varnholm::test::EnvGuard;
using varnholm::test::TempDir;

namespace {

const fs::path kFake = fs::path(VARNHOLM_FIXTURES) / "systemctl" / "fake-systemctl";
constexpr std::int64_t kHour = 3600;

std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

// A private home, configuration, runtime and data folder, with the fake systemctl selected.
struct FakeHome {
  TempDir root{"vh-schedule"};
  fs::path config = root.path / "config";
  fs::path runtime = root.path / "run";
  fs::path appdata = root.path / "appdata";
  EnvGuard home{"HOME", (root.path / "home").c_str()};
  EnvGuard cfg{"XDG_CONFIG_HOME", config.c_str()};
  EnvGuard run{"XDG_RUNTIME_DIR", runtime.c_str()};
  EnvGuard app{"APPDATA", appdata.c_str()};
  EnvGuard data{"XDG_DATA_HOME", nullptr};
  EnvGuard tool{"VARNHOLM_TEST_SYSTEMCTL", kFake.c_str()};

  FakeHome() { fs::create_directories(runtime / "fake-systemctl"); }

  fs::path units() const { return config / "systemd" / "user"; }
  fs::path timer() const { return units() / "varnholm-autostake.timer"; }
  fs::path service() const { return units() / "varnholm-autostake.service"; }
  fs::path record() const { return appdata / "Varnholm" / "autostake-schedule.json"; }
  void mode(const std::string& m) const { put(runtime / "fake-systemctl" / "mode", m); }
  void state(const std::string& json) const { put(runtime / "fake-systemctl" / "state", json); }
  // The fake's enabled/active state as it is now.
  std::pair<bool, bool> timer_state() const {
    auto text = slurp(runtime / "fake-systemctl" / "state");
    if (!text) return {false, false};
    auto j = nlohmann::json::parse(*text);
    return {j.value("enabled", false), j.value("active", false)};
  }

  // Each call's arguments (after --user) and environment, then forgets them.
  std::vector<std::vector<std::string>> calls(
      std::vector<std::map<std::string, std::string>>* envs = nullptr) const {
    std::vector<std::vector<std::string>> out;
    auto p = runtime / "fake-systemctl" / "calls";
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      auto argv = j["argv"].get<std::vector<std::string>>();
      EXPECT_EQ(argv.at(0), "--user");
      argv.erase(argv.begin());
      out.push_back(argv);
      if (envs) envs->push_back(j["env"].get<std::map<std::string, std::string>>());
    }
    in.close();
    fs::remove(p);
    return out;
  }

  // The three files a set writes, as they are now.
  std::vector<std::optional<std::string>> files() const {
    return {slurp(timer()), slurp(service()), slurp(record())};
  }
};

bridge::SetAutoStakeArgs args(std::uint32_t c, std::uint32_t hh, std::uint32_t mm) {
  return bridge::SetAutoStakeArgs{c, hh, mm};
}

using Calls = std::vector<std::vector<std::string>>;
const std::vector<std::string> kReload{"daemon-reload"};
const std::vector<std::string> kEnable{"enable", "--now", "varnholm-autostake.timer"};
const std::vector<std::string> kRestart{"restart", "varnholm-autostake.timer"};
const std::vector<std::string> kDisable{"disable", "--now", "varnholm-autostake.timer"};
const std::vector<std::string> kShow{
    "show", "varnholm-autostake.timer",
    "--property=LoadState,UnitFileState,ActiveState,NextElapseUSecRealtime"};
const std::vector<std::string> kShowState{"show", "varnholm-autostake.timer",
                                          "--property=UnitFileState,ActiveState"};
const std::vector<std::string> kDisableOnly{"disable", "varnholm-autostake.timer"};
const std::vector<std::string> kStart{"start", "varnholm-autostake.timer"};
const std::vector<std::string> kStop{"stop", "varnholm-autostake.timer"};

struct ToolRun {
  int code = -1;
  std::string out;
};

// Runs a tool of the machine (systemd-analyze) with the given environment on top of ours.
ToolRun tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  platform::SpawnRequest req;
  req.program = argv.at(0);
  req.args.assign(argv.begin() + 1, argv.end());
  req.extra_env = env;
  req.extra_env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
  req.timeout = std::chrono::seconds(60);
  auto r = platform::spawn_captured(req);
  if (!r) return {-1, r.error().message};
  return {r->exit_code, r->out + r->err};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set, status and clear through the fake systemctl

TEST(ScheduleCommands, SetStatusClearRoundTrip) {
  FakeHome h;
  EXPECT_EQ(cmd_schedule_status().state, "absent");
  EXPECT_EQ(h.calls(), Calls{kShow});

  ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 9, 5)));
  std::vector<std::map<std::string, std::string>> envs;
  EXPECT_EQ(h.calls(&envs), (Calls{kReload, kEnable}));
  for (const auto& env : envs) {
    // Only what systemctl needs to find the user manager, and untranslated messages.
    EXPECT_EQ(env, (std::map<std::string, std::string>{{"LC_ALL", "C"},
                                                       {"HOME", (h.root.path / "home").string()},
                                                       {"XDG_RUNTIME_DIR", h.runtime.string()},
                                                       {"XDG_CONFIG_HOME", h.config.string()}}));
  }
  auto timer = slurp(h.timer()).value();
  EXPECT_NE(timer.find("\nOnCalendar=*-*-* 09:05:00\n"), std::string::npos) << timer;
  for (const char* line : {"\nPersistent=true\n", "\nAccuracySec=1min\n", "\n[Install]\n",
                           "\nWantedBy=timers.target\n"})
    EXPECT_NE(timer.find(line), std::string::npos) << line;
  EXPECT_EQ(timer.find("OnUnitActiveSec"), std::string::npos);
  auto service = slurp(h.service()).value();
  for (std::string line :
       {std::string("\nType=oneshot\n"), "\nExecStart=\"" + self_exe() + "\" --runner\n",
        std::string("\nTimeoutStartSec=15min\n"), std::string("\nAfter=graphical-session.target\n"),
        "\nEnvironment=\"APPDATA=" + h.appdata.string() + "\"\n",
        "\nEnvironment=\"XDG_CONFIG_HOME=" + h.config.string() + "\"\n"})
    EXPECT_NE(service.find(line), std::string::npos) << line << "\n" << service;
  EXPECT_EQ(service.find("XDG_DATA_HOME"), std::string::npos) << "unset variables stay out";
  struct stat st {};
  ASSERT_EQ(::stat(h.timer().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto status = cmd_schedule_status();
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.state, "installed");
  EXPECT_EQ(status.next_run, "Fri 2026-12-18 09:00:00 UTC");
  EXPECT_EQ(status.cadence_hours, std::nullopt);
  h.calls();

  // Replacing notes how the timer stands, then restarts it so the new calendar takes effect at
  // once.
  ASSERT_TRUE(cmd_schedule_set_autostake(args(8, 1, 0)));
  EXPECT_EQ(h.calls(), (Calls{kShowState, kReload, kEnable, kRestart}));
  EXPECT_NE(slurp(h.timer())->find("OnCalendar=*-*-* 01,09,17:00:00"), std::string::npos);

  ASSERT_TRUE(cmd_schedule_clear_autostake());
  EXPECT_EQ(h.calls(), (Calls{kDisable, kReload}));
  EXPECT_FALSE(fs::exists(h.timer()));
  EXPECT_FALSE(fs::exists(h.service()));
  EXPECT_EQ(cmd_schedule_status().state, "absent");
  h.calls();

  // Nothing to clear: success without asking the manager anything.
  ASSERT_TRUE(cmd_schedule_clear_autostake());
  EXPECT_EQ(h.calls(), Calls{});
}

TEST(ScheduleCommands, StatusTable) {
  struct Case {
    const char* name;
    bool units;          // write the units first (through a successful set)
    const char* mode;    // fake mode while asking
    const char* state;   // fake state JSON, or nullptr
    bool strip_install;  // timer without [Install]: enable leaves it "static"
    const char* want;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {"no units", false, "ok", nullptr, false, "absent", std::nullopt},
      {"no user manager", true, "no-manager", nullptr, false, "no-user-manager", std::nullopt},
      {"no user manager (systemd 254 words)", true, "no-user-bus", nullptr, false,
       "no-user-manager", std::nullopt},
      {"no user manager, no units", false, "no-manager", nullptr, false, "no-user-manager",
       std::nullopt},
      {"manager refuses the question", true, "show-denied", nullptr, false, "unknown",
       std::nullopt},
      {"garbage answer", true, "garbage", nullptr, false, "unknown", std::nullopt},
      {"enabled and active", true, "ok", nullptr, false, "installed",
       "Fri 2026-12-18 09:00:00 UTC"},
      {"next elapse n/a", true, "ok", R"({"enabled":true,"active":true,"next":"n/a"})", false,
       "installed", std::nullopt},
      {"disabled", true, "ok", R"({"enabled":false,"active":false})", false, "disabled",
       std::nullopt},
      {"enabled, not active", true, "ok", R"({"enabled":true,"active":false})", false, "disabled",
       std::nullopt},
      {"static timer", true, "ok", nullptr, true, "disabled", std::nullopt},
      {"bad setting", true, "bad-setting", nullptr, false, "unknown", std::nullopt},
      {"installed elsewhere, no files here", false, "installed", nullptr, false, "absent",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHome h;
    if (c.units) {
      ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 9, 0)));
      if (c.strip_install) {
        // As a timer without an install section: enabling it leaves it "static".
        auto t = slurp(h.timer()).value();
        put(h.timer(), t.substr(0, t.find("[Install]")));
      }
    }
    if (c.state) h.state(c.state);
    h.mode(c.mode);
    auto s = cmd_schedule_status();
    EXPECT_EQ(s.state, c.want);
    EXPECT_EQ(s.installed, std::string(c.want) == "installed");
    EXPECT_EQ(s.next_run, c.next);
    EXPECT_EQ(s.cadence_hours, std::nullopt);
  }
}

TEST(ScheduleCommands, FailedSetLeavesEarlierFilesAndStateAsTheyWere) {
  struct Case {
    const char* name;
    bool prior;
    const char* prior_state;  // the fake's state before the failing call (nullptr: as set left it)
    const char* mode;         // nullptr: systemctl missing
    const char* error;
    Calls calls;
  };
  const std::string reload_denied =
      "systemctl failed (exit code: 1): Failed to reload daemon: Access denied";
  const std::string enable_masked =
      "systemctl failed (exit code: 1): Failed to enable unit: Unit file is masked.";
  const std::string restart_failed =
      "systemctl failed (exit code: 1): Job for varnholm-autostake.timer failed.";
  const char* kOff = R"({"enabled":false,"active":false})";
  const char* kEnabledStopped = R"({"enabled":true,"active":false})";
  const Case cases[] = {
      {"reload fails, nothing before",
       false,
       nullptr,
       "fail-reload",
       reload_denied.c_str(),
       {kReload, kReload}},
      // A new timer the manager may have enabled is disabled before its file goes.
      {"enable fails, nothing before",
       false,
       nullptr,
       "fail-enable",
       enable_masked.c_str(),
       {kReload, kEnable, kDisable, kReload}},
      {"reload fails, replacing",
       true,
       nullptr,
       "fail-reload",
       reload_denied.c_str(),
       {kShowState, kReload, kReload}},
      {"enable fails, replacing",
       true,
       nullptr,
       "fail-enable",
       enable_masked.c_str(),
       {kShowState, kReload, kEnable, kReload, kStart}},
      {"restart fails, replacing",
       true,
       nullptr,
       "fail-restart",
       restart_failed.c_str(),
       {kShowState, kReload, kEnable, kRestart, kReload, kStart}},
      // Switched off by hand: the failed replace must not leave it enabled and running.
      {"restart fails, replacing a disabled, stopped timer",
       true,
       kOff,
       "fail-restart",
       restart_failed.c_str(),
       {kShowState, kReload, kEnable, kRestart, kReload, kDisableOnly, kStop}},
      {"restart fails, replacing an enabled, stopped timer",
       true,
       kEnabledStopped,
       "fail-restart",
       restart_failed.c_str(),
       {kShowState, kReload, kEnable, kRestart, kReload, kStop}},
      // Without a manager nothing is written at all.
      {"no user manager, replacing",
       true,
       nullptr,
       "no-manager",
       "systemctl failed (exit code: 1): Failed to connect to bus: No medium found",
       {kShowState}},
      {"systemctl missing",
       true,
       nullptr,
       nullptr,
       "systemctl invocation failed: No such file or directory",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHome h;
    if (c.prior) {
      ASSERT_TRUE(cmd_schedule_set_autostake(args(8, 1, 0)));
    }
    if (c.prior_state) h.state(c.prior_state);
    const auto before = h.files();
    const auto state_before = h.timer_state();
    h.calls();
    std::optional<EnvGuard> missing;
    if (c.mode)
      h.mode(c.mode);
    else
      missing.emplace("VARNHOLM_TEST_SYSTEMCTL", (h.root.path / "no-such-tool").c_str());
    auto r = cmd_schedule_set_autostake(args(48, 9, 30));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_EQ(h.files(), before);
    EXPECT_EQ(h.timer_state(), state_before) << "enabled/active as before the call";
    if (!c.prior) {
      EXPECT_FALSE(fs::exists(h.timer()) || fs::exists(h.service()));
    }
  }
}

TEST(ScheduleCommands, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    const char* var;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"APPDATA", "/tmp/with\"quote", "unsupported character in environment value: APPDATA"},
      {"APPDATA", "/tmp/with'apostrophe", "unsupported character in environment value: APPDATA"},
      {"XDG_DATA_HOME", "/tmp/back\\slash",
       "unsupported character in environment value: XDG_DATA_HOME"},
      {"XDG_DATA_HOME", "/tmp/new\nline",
       "unsupported character in environment value: XDG_DATA_HOME"},
      {"APPDATA", "/tmp/\xff\xfe", "unsupported character in environment value: APPDATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FakeHome h;
    EnvGuard bad(c.var, c.value);
    auto r = cmd_schedule_set_autostake(args(24, 9, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(h.units()));
    EXPECT_FALSE(fs::exists(h.record()));
    EXPECT_EQ(h.calls(), Calls{});
  }

  // A unit folder that cannot be made.
  FakeHome h;
  put(h.units(), "not a folder");
  auto r = cmd_schedule_set_autostake(args(24, 9, 0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("could not write unit file: ", 0), 0u) << r.error();
  EXPECT_EQ(h.calls(), Calls{});
}

TEST(ScheduleCommands, ClearTable) {
  struct Case {
    const char* name;
    bool timer, service;
    const char* mode;
    std::optional<std::string> error;
    Calls calls;
  };
  const Case cases[] = {
      {"both units", true, true, "ok", std::nullopt, {kDisable, kReload}},
      {"disable fails: files go anyway",
       true,
       true,
       "fail-disable",
       "systemctl failed (exit code: 1): Failed to disable unit: Access denied",
       {kDisable, kReload}},
      {"reload fails",
       true,
       true,
       "fail-reload",
       "systemctl failed (exit code: 1): Failed to reload daemon: Access denied",
       {kDisable, kReload}},
      {"no user manager",
       true,
       true,
       "no-manager",
       "systemctl failed (exit code: 1): Failed to connect to bus: No medium found",
       {kDisable, kReload}},
      {"only the service left", false, true, "ok", std::nullopt, {kReload}},
      {"nothing there, manager down", false, false, "no-manager", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHome h;
    ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 9, 0)));
    if (!c.timer) fs::remove(h.timer());
    if (!c.service) fs::remove(h.service());
    h.calls();
    h.mode(c.mode);
    auto r = cmd_schedule_clear_autostake();
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.has_value()) << r.error();
    }
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_FALSE(fs::exists(h.timer()));
    EXPECT_FALSE(fs::exists(h.service()));
  }
}

TEST(ScheduleCommands, HungSystemctlIsKilledAfterTenSeconds) {
  FakeHome h;
  h.mode("hang");
  auto s = cmd_schedule_status();
  EXPECT_EQ(s.state, "unknown");
  EXPECT_FALSE(s.installed);
  auto r = cmd_schedule_set_autostake(args(24, 9, 0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "systemctl invocation failed: timed out after 10 seconds");
  // The reload that timed out is not tried again while undoing.
  EXPECT_EQ(h.calls(), (Calls{kShow, kReload}));
  EXPECT_FALSE(fs::exists(h.timer()));
  EXPECT_FALSE(fs::exists(h.record()));
}

TEST(ScheduleCommands, DispatcherRowsAnswerThroughTheBridge) {
  FakeHome h;
  bridge::AppHandle app;
  auto call = [&](const char* name, nlohmann::json payload)
      -> std::pair<std::optional<std::string>, std::optional<std::string>> {
    struct Capture : bridge::Responder {
      std::optional<std::string> ok, err;
      void success(nlohmann::json value) override { ok = value.dump(); }
      void success_text(const std::string& text) override { ok = text; }
      void failure(std::string text) override { err = std::move(text); }
    } responder;
    bridge::dispatch_invoke(name, payload, responder, app);
    return {responder.ok, responder.err};
  };
  auto set = call("schedule_set_autostake",
                  {{"args", {{"cadence_hours", 0}, {"time_hh", 30}, {"time_mm", 75}}}});
  EXPECT_EQ(set.first, "null");
  // 0 hours is every hour; 30:75 is 23:59.
  EXPECT_NE(slurp(h.timer())->find("OnCalendar=*-*-* *:59:00"), std::string::npos);
  auto status = call("schedule_status", nlohmann::json::object());
  EXPECT_EQ(status.first, R"({"installed":true,"state":"installed",)"
                          R"("next_run":"Fri 2026-12-18 09:00:00 UTC","cadence_hours":null})");
  EXPECT_EQ(call("schedule_clear_autostake", nlohmann::json::object()).first, "null");
}

// ---------------------------------------------------------------------------------------------
// Executable paths and systemd's own reading of the units

TEST(ScheduleUnits, ExecutablePathTable) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {"/opt/my app/varnholm", true},        {"/opt/100%/varnholm", true},
      {"/opt/$HOME/varnholm", true},         {"/opt/caf\xc3\xa9/varnholm", true},
      {"/opt/a\"b/varnholm", false},         {"/opt/a'b/varnholm", false},
      {"/opt/a\\b/varnholm", false},         {"/opt/a\nb/varnholm", false},
      {"/opt/a\tb/varnholm", false},         {"/opt/\xff/varnholm", false},
      {"/opt/\xc3/varnholm", false},         {"/opt/\xc0\xaf/varnholm", false},  // overlong "/"
      {"/opt/\xed\xa0\x80/varnholm", false},                                     // a surrogate
      {"/opt/\xc2\x85/varnholm", false},                                         // C1 control
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = check_executable(c.path);
    EXPECT_EQ(r.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(r.error(), "could not resolve exe path: unsupported character in path");
    }
  }

  // Resolving: a link to nothing, something that is no link, and a deleted executable.
  TempDir dir;
  fs::create_symlink(dir.path / "gone", dir.path / "dangling");
  EXPECT_EQ(resolve_executable(dir.path / "dangling").error(),
            "could not resolve exe path: No such file or directory");
  put(dir.path / "plain", "x");
  EXPECT_EQ(resolve_executable(dir.path / "plain").error(),
            "could not resolve exe path: Invalid argument");
  put(dir.path / "a\"b", "x");
  fs::create_symlink(dir.path / "a\"b", dir.path / "quoted");
  EXPECT_EQ(resolve_executable(dir.path / "quoted").error(),
            "could not resolve exe path: unsupported character in path");
  EXPECT_EQ(resolve_executable().value(), self_exe());
}

TEST(ScheduleUnits, SystemdVerifiesTheWrittenUnits) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir dir;
  fs::path run = dir.path / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  // Executables whose paths need the unit's quoting and % doubling to be found.
  for (std::string name :
       {"plain", "my app", "100%", "$HOME", "caf\xc3\xa9", "50% $x y", "a%hb%%n"}) {
    SCOPED_TRACE(name);
    fs::path bin = dir.path / name / "varnholm";
    fs::create_directories(bin.parent_path());
    fs::copy_file("/bin/true", bin);
    fs::path units = dir.path / "config" / "systemd" / "user";
    fs::create_directories(units);
    put(units / "varnholm-autostake.service",
        service_text(check_executable(bin.string()).value(),
                     {{"APPDATA", (dir.path / name).string()}, {"XDG_DATA_HOME", "/tmp/d 5%"}}));
    put(units / "varnholm-autostake.timer", timer_text(on_calendar({48, 9, 30}, 0)));
    auto r =
        tool({"/usr/bin/systemd-analyze", "verify", "--user",
              (units / "varnholm-autostake.timer").string(),
              (units / "varnholm-autostake.service").string()},
             {"XDG_RUNTIME_DIR=" + run.string(),
              "XDG_CONFIG_HOME=" + (dir.path / "config").string(), "HOME=" + dir.path.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("varnholm-autostake"), std::string::npos) << r.out;
  }
}

TEST(ScheduleUnits, CalendarsFireWhereSystemdSaysTheyDo) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  struct Case {
    const char* tz;
    const char* base;  // local time the schedule is armed at
    Slot slot;
    const char* calendar;
    std::vector<std::string> fires;  // systemd's next elapses, local time
  };
  const Case cases[] = {
      // Spring forward in Berlin (29 March 2026, 02:00 -> 03:00): the 02:30 slot is skipped.
      {"Europe/Berlin",
       "2026-03-28 12:00:00",
       {8, 2, 30},
       "*-*-* 02,10,18:30:00",
       {"Sat 2026-03-28 18:30:00 CET", "Sun 2026-03-29 10:30:00 CEST",
        "Sun 2026-03-29 18:30:00 CEST", "Mon 2026-03-30 02:30:00 CEST"}},
      // Fall back in Berlin (25 October 2026, 03:00 -> 02:00): the first 02:30 is taken.
      {"Europe/Berlin",
       "2026-10-24 12:00:00",
       {24, 2, 30},
       "*-*-* 02:30:00",
       {"Sun 2026-10-25 02:30:00 CEST", "Mon 2026-10-26 02:30:00 CET",
        "Tue 2026-10-27 02:30:00 CET"}},
      {"Europe/Berlin",
       "2026-03-26 12:00:00",
       {168, 9, 0},
       "Fri *-*-* 09:00:00",
       {"Fri 2026-03-27 09:00:00 CET", "Fri 2026-04-03 09:00:00 CEST",
        "Fri 2026-04-10 09:00:00 CEST"}},
      // Every two days wakes daily; the runner's gate skips every other wake.
      {"Europe/Berlin",
       "2026-10-24 12:00:00",
       {48, 9, 0},
       "*-*-* 09:00:00",
       {"Sun 2026-10-25 09:00:00 CET", "Mon 2026-10-26 09:00:00 CET"}},
      {"Europe/Berlin",
       "2026-10-24 12:00:00",
       {30, 9, 0},
       "*-*-* 09:00:00",
       {"Sun 2026-10-25 09:00:00 CET"}},
      // Fall back in New York (1 November 2026, 02:00 -> 01:00).
      {"America/New_York",
       "2026-11-01 00:00:00",
       {6, 1, 30},
       "*-*-* 01,07,13,19:30:00",
       {"Sun 2026-11-01 01:30:00 EDT", "Sun 2026-11-01 07:30:00 EST", "Sun 2026-11-01 13:30:00 EST",
        "Sun 2026-11-01 19:30:00 EST"}},
      {"America/New_York",
       "2026-11-01 00:00:00",
       {12, 14, 0},
       "*-*-* 02,14:00:00",
       {"Sun 2026-11-01 02:00:00 EST", "Sun 2026-11-01 14:00:00 EST",
        "Mon 2026-11-02 02:00:00 EST"}},
      // Spring forward in New York (8 March 2026, 02:00 -> 03:00).
      {"America/New_York",
       "2026-03-08 00:00:00",
       {5, 0, 15},
       "*-*-* 00,04,08,12,16,20:15:00",
       {"Sun 2026-03-08 00:15:00 EST", "Sun 2026-03-08 04:15:00 EDT",
        "Sun 2026-03-08 08:15:00 EDT"}},
      {"America/New_York",
       "2026-03-08 01:00:00",
       {1, 5, 45},
       "*-*-* *:45:00",
       {"Sun 2026-03-08 01:45:00 EST", "Sun 2026-03-08 03:45:00 EDT",
        "Sun 2026-03-08 04:45:00 EDT"}},
      // The weekday of the next 02:30 is a Sunday whose 02:30 does not exist.
      {"America/New_York",
       "2026-03-07 12:00:00",
       {168, 2, 30},
       "Sun *-*-* 02:30:00",
       {"Sun 2026-03-15 02:30:00 EDT", "Sun 2026-03-22 02:30:00 EDT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.base + " every " +
                 std::to_string(c.slot.cadence_hours));
    EnvGuard tz("TZ", c.tz);
    ::tzset();
    std::tm tm{};
    ASSERT_NE(::strptime(c.base, "%Y-%m-%d %H:%M:%S", &tm), nullptr);
    tm.tm_isdst = -1;
    std::string calendar = on_calendar(c.slot, std::mktime(&tm));
    EXPECT_EQ(calendar, c.calendar);
    auto r = tool({"/usr/bin/systemd-analyze", "calendar", std::string("--base-time=") + c.base,
                   "--iterations=" + std::to_string(c.fires.size()), calendar},
                  {std::string("TZ=") + c.tz});
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> fires;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      for (const char* label : {"Next elapse: ", "Iter. #"}) {
        auto at = line.find(label);
        if (at == std::string::npos) continue;
        auto colon = line.find(": ", at);
        fires.push_back(line.substr(colon + 2));
      }
    }
    EXPECT_EQ(fires, c.fires) << r.out;
  }
  ::tzset();
}

TEST(ScheduleUnits, NormalisingTheArguments) {
  struct Case {
    std::uint32_t c, hh, mm;
    Slot want;
  };
  const Case cases[] = {{0, 0, 0, {1, 0, 0}},
                        {500, 30, 75, {168, 23, 59}},
                        {24, 23, 59, {24, 23, 59}},
                        {168, 24, 60, {168, 23, 59}},
                        {48, 9, 30, {48, 9, 30}}};
  for (const auto& c : cases) {
    Slot s = normalise(c.c, c.hh, c.mm);
    EXPECT_EQ(s.cadence_hours, c.want.cadence_hours);
    EXPECT_EQ(s.hh, c.want.hh);
    EXPECT_EQ(s.mm, c.want.mm);
  }
}

// ---------------------------------------------------------------------------------------------
// The runner's not-due gate

TEST(ScheduleGate, NotDueTable) {
  const std::int64_t now = 1'800'000'000;
  for (std::uint32_t c : {8u, 24u, 48u, 168u}) {
    SCOPED_TRACE("every " + std::to_string(c) + " hours");
    const std::int64_t gate = now - static_cast<std::int64_t>(c - 1) * kHour;
    struct Case {
      std::optional<std::int64_t> last;
      bool due;
    };
    const Case cases[] = {
        {gate + 1, false},         // one second short of the cadence less an hour
        {gate, true},              // exactly there
        {gate - 1, true},          // past it
        {std::nullopt, true},      // never ran
        {now + kHour / 2, false},  // this slot was taken by a wake an hour early
        {now + 2 * kHour, true},   // the clock went back
    };
    for (const auto& k : cases) {
      RunnerRecord r{c, now - 10 * c * kHour, k.last, {}, {}};
      EXPECT_EQ(is_due(r, now), k.due) << (k.last ? *k.last - now : 0);
    }
  }
}

TEST(ScheduleGate, EveryTwoDaysFromDailyWakes) {
  // A 48-hour cadence armed for F; the timer wakes daily. Each row: a wake (hours after F) and
  // whether it runs. A late catch-up at login keeps the grid; a wake an hour early (a
  // daylight-saving day) still counts for its slot.
  const std::int64_t F = 1'800'000'000;
  RunnerRecord r{48, F, std::nullopt, {}, {}};
  struct Wake {
    double at_hours;
    bool runs;
  };
  const Wake wakes[] = {{0, true},    {24, false}, {53, true},   {72, false}, {96, true},
                        {120, false}, {143, true}, {167, false}, {191, true}, {215, false}};
  for (const auto& w : wakes) {
    const auto now = F + static_cast<std::int64_t>(w.at_hours * kHour);
    SCOPED_TRACE("wake at F+" + std::to_string(w.at_hours) + "h");
    ASSERT_EQ(is_due(r, now), w.runs);
    if (w.runs) r.last_due_start = due_start(r, now);
  }
  EXPECT_EQ(due_start(r, F + 53 * kHour), F + 48 * kHour);
  EXPECT_EQ(due_start(r, F + 47 * kHour), F + 48 * kHour);
  EXPECT_EQ(due_start(r, F - 5 * kHour), F - 48 * kHour);
}

TEST(ScheduleGate, TheGateReadsAndTheStartRecords) {
  FakeHome h;
  const std::int64_t now = 1'800'000'000;
  log::Capture capture;
  EXPECT_TRUE(runner_gate(now)) << "no record: the run goes on";
  record_runner_start(now);
  EXPECT_FALSE(fs::exists(h.record()));

  ASSERT_TRUE(write_runner_record({48, now - 24 * kHour, now - 24 * kHour, 9, 0}));
  const auto before = slurp(h.record());
  EXPECT_FALSE(runner_gate(now));
  EXPECT_EQ(slurp(h.record()), before);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Info);
  EXPECT_EQ(records[0].target, "varnholm_lib::schedule");
  EXPECT_EQ(records[0].message, "auto-stake background run: not due \xe2\x80\x94 exiting");

  // A due wake only reads: a run that ends before it has the instance and a display (no display,
  // a normal start arriving) keeps its slot for the next wake.
  EXPECT_TRUE(runner_gate(now + 23 * kHour));
  EXPECT_EQ(slurp(h.record()), before);
  EXPECT_TRUE(runner_gate(now + 23 * kHour)) << "still due at the next try";
  // The run that really starts takes the slot.
  record_runner_start(now + 23 * kHour);
  auto taken = read_runner_record().value();
  EXPECT_EQ(taken.last_due_start, now + 24 * kHour);
  EXPECT_EQ(taken.hh, 9u);
  EXPECT_EQ(taken.mm, 0u);
  EXPECT_FALSE(runner_gate(now + 25 * kHour));

  put(h.record(), "{not json");
  EXPECT_TRUE(runner_gate(now));
}

TEST(ScheduleGate, RearmingKeepsTheSlotOnlyWhenItIsTheSame) {
  // Each row: the schedule armed and run once, the schedule armed next, and whether the next
  // run's last due start survives. A new time or cadence is due at its first wake.
  struct Case {
    const char* name;
    Slot from, to;
    bool old_record_without_time;
    bool kept;
  };
  const Case cases[] = {
      {"same slot again", {24, 9, 0}, {24, 9, 0}, false, true},
      {"same slot, every 48 hours", {48, 9, 30}, {48, 9, 30}, false, true},
      {"new time of day", {24, 9, 0}, {24, 21, 0}, false, false},
      {"new minute", {24, 9, 0}, {24, 9, 1}, false, false},
      {"new cadence", {24, 9, 0}, {48, 9, 0}, false, false},
      {"record from before times were kept", {24, 9, 0}, {24, 9, 0}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHome h;
    ASSERT_TRUE(cmd_schedule_set_autostake(args(c.from.cadence_hours, c.from.hh, c.from.mm)));
    // A run an hour ago took its slot.
    const std::int64_t t = std::time(nullptr);
    auto ran = read_runner_record().value();
    ran.last_due_start = t - kHour;
    if (c.old_record_without_time) ran.hh = ran.mm = std::nullopt;
    ASSERT_TRUE(write_runner_record(ran));

    ASSERT_TRUE(cmd_schedule_set_autostake(args(c.to.cadence_hours, c.to.hh, c.to.mm)));
    auto after = read_runner_record().value();
    EXPECT_EQ(after.cadence_hours, c.to.cadence_hours);
    EXPECT_EQ(after.hh, c.to.hh);
    EXPECT_EQ(after.mm, c.to.mm);
    EXPECT_EQ(after.first_slot, next_slot(c.to, std::time(nullptr)));
    EXPECT_EQ(after.last_due_start.has_value(), c.kept);
    // The first wake on the new grid, eleven hours after that run: due exactly when the grid is
    // new (the same daily slot eleven hours later is not).
    EXPECT_EQ(runner_gate(t + 11 * kHour), !c.kept);
  }

  // The case as a user meets it: daily at 09:00, run at 09:00, changed at 10:00 to 21:00. The
  // 21:00 wake runs (before, it read "not due" and the next run came 36 hours after the last).
  FakeHome h;
  const std::int64_t ten = std::time(nullptr);
  ASSERT_TRUE(write_runner_record({24, ten - kHour, ten - kHour, 9, 0}));
  ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 21, 0)));
  EXPECT_TRUE(runner_gate(ten + 11 * kHour));
}

TEST(ScheduleGate, CraftedRecordsReadAsNone) {
  // Run under UBSan too: none of these may reach the gate's arithmetic.
  const std::string cases[] = {
      R"({"cadence_hours":24,"first_slot":9223372036854775807,"last_due_start":null})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":9223372036854775807})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":-9223372036854775808})",
      R"({"cadence_hours":24,"first_slot":-9223372036854775808,"last_due_start":0})",
      R"({"cadence_hours":24,"first_slot":18446744073709551615,"last_due_start":0})",
      R"({"cadence_hours":24,"first_slot":-1,"last_due_start":null})",
      R"({"cadence_hours":24,"first_slot":253402300800,"last_due_start":null})",
      R"({"cadence_hours":24,"first_slot":1.8e9,"last_due_start":null})",
      R"({"cadence_hours":24,"first_slot":1e300,"last_due_start":null})",
      R"({"cadence_hours":0,"first_slot":1800000000,"last_due_start":null})",
      R"({"cadence_hours":169,"first_slot":1800000000,"last_due_start":null})",
      R"({"cadence_hours":4294967296,"first_slot":1800000000,"last_due_start":null})",
      R"({"cadence_hours":-24,"first_slot":1800000000,"last_due_start":null})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":"1800000000"})",
      R"({"cadence_hours":24,"first_slot":1800000000})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":null,"hh":24,"mm":0})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":null,"hh":9,"mm":60})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":null,"hh":9})",
      R"({"cadence_hours":24,"first_slot":1800000000,"last_due_start":null,"hh":-1,"mm":0})",
      R"([24, 1800000000, null])",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    FakeHome h;
    put(h.record(), text);
    EXPECT_FALSE(read_runner_record().has_value());
    for (std::int64_t now :
         {std::int64_t{0}, std::int64_t{1'800'000'000}, kLatestRecordTime,
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
      EXPECT_TRUE(runner_gate(now));
      record_runner_start(now);
    }
    EXPECT_EQ(slurp(h.record()), text) << "an unreadable record is left alone";
  }

  // The extremes a record may hold still compute, with any clock.
  FakeHome h;
  for (std::int64_t first : {std::int64_t{0}, kLatestRecordTime}) {
    for (std::int64_t last : {std::int64_t{0}, kLatestRecordTime}) {
      for (std::uint32_t cadence : {1u, 168u}) {
        ASSERT_TRUE(write_runner_record({cadence, first, last, 23, 59}));
        for (std::int64_t now :
             {std::int64_t{0}, kLatestRecordTime, std::numeric_limits<std::int64_t>::max(),
              std::numeric_limits<std::int64_t>::min()}) {
          (void)runner_gate(now);
          record_runner_start(now);
        }
      }
    }
  }
}

TEST(ScheduleCommands, TheRealSystemctlWithoutAUserBus) {
  if (!fs::exists("/usr/bin/systemctl")) GTEST_SKIP() << "systemctl is not installed";
  // A runtime folder with no bus in it, and none at all: how systemd answers both.
  for (bool runtime_dir : {true, false}) {
    SCOPED_TRACE(runtime_dir ? "empty runtime folder" : "no runtime folder");
    FakeHome h;
    EnvGuard real("VARNHOLM_TEST_SYSTEMCTL", "/usr/bin/systemctl");
    std::optional<EnvGuard> no_runtime;
    if (!runtime_dir) no_runtime.emplace("XDG_RUNTIME_DIR", nullptr);
    auto s = cmd_schedule_status();
    EXPECT_EQ(s.state, "no-user-manager");
    EXPECT_FALSE(s.installed);
    EXPECT_EQ(s.next_run, std::nullopt);
    // Setting up fails plainly and leaves nothing behind.
    auto r = cmd_schedule_set_autostake(args(24, 9, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().rfind("systemctl failed (exit code: 1): Failed to connect to ", 0), 0u)
        << r.error();
    EXPECT_FALSE(fs::exists(h.timer()));
    EXPECT_FALSE(fs::exists(h.record()));
  }
}

// ---------------------------------------------------------------------------------------------
// A real user manager: set -> status -> the service runs this binary with "--runner" -> clear

namespace {

constexpr const char* kInsideVar = "VARNHOLM_TEST_USER_MANAGER";

// Run inside the private mount namespace that the outer test sets up.
void real_manager_round_trip() {
  TempDir dir;
  // Specifiers and a dollar in the data folder: Environment= must carry them unchanged.
  fs::path run = dir.path / "run", config = dir.path / "config",
           appdata = dir.path / "app $x 5%h data";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  EnvGuard home("HOME", dir.path.c_str());
  EnvGuard r("XDG_RUNTIME_DIR", run.c_str());
  EnvGuard c("XDG_CONFIG_HOME", config.c_str());
  EnvGuard a("APPDATA", appdata.c_str());
  EnvGuard d("XDG_DATA_HOME", nullptr);
  EnvGuard fake("VARNHOLM_TEST_SYSTEMCTL", nullptr);

  std::vector<std::string> env_text{"HOME=" + dir.path.string(), "XDG_RUNTIME_DIR=" + run.string(),
                                    "XDG_CONFIG_HOME=" + config.string(),
                                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char manager_path[] = "/lib/systemd/systemd";
  char user_flag[] = "--user";
  char* argv[] = {manager_path, user_flag, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string manager_log = (dir.path / "manager.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, manager_log.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t manager = -1;
  ASSERT_EQ(posix_spawn(&manager, manager_path, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  } stop{manager};

  auto ctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--user");
    platform::SpawnRequest req;
    req.program = "/usr/bin/systemctl";
    req.args = args;
    return platform::spawn_captured(req);
  };
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    auto probe = ctl({"is-system-running"});
    up = probe && (probe->out.starts_with("running") || probe->out.starts_with("degraded"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(up) << slurp(manager_log).value_or("");

  ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 9, 0)));
  auto status = cmd_schedule_status();
  EXPECT_EQ(status.state, "installed");
  EXPECT_TRUE(status.installed);
  ASSERT_TRUE(status.next_run.has_value());
  EXPECT_NE(status.next_run->find(" 09:00:00"), std::string::npos) << *status.next_run;
  auto shown = ctl({"show", "varnholm-autostake.timer", "--property=UnitFileState"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->out, "UnitFileState=enabled\n");

  // The service started by hand runs this very binary with "--runner" in the arming environment.
  auto started = ctl({"start", "varnholm-autostake.service"});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->exit_code, 0) << started->err;
  auto marker = slurp(appdata / "Varnholm" / "runner-ran");
  ASSERT_TRUE(marker.has_value()) << "the service did not run the runner";
  EXPECT_EQ(*marker, "--runner due\n");
  EXPECT_TRUE(read_runner_record().value().last_due_start.has_value());

  // Started again at once it is not due: that slot is taken.
  auto again = ctl({"start", "varnholm-autostake.service"});
  ASSERT_TRUE(again && again->exit_code == 0);
  EXPECT_EQ(slurp(appdata / "Varnholm" / "runner-ran"), "--runner not due\n");

  // A new time of day: the manager wakes the timer at it, and that first wake runs although the
  // last run was moments ago. Arming the same time again then keeps the slot.
  ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 21, 30)));
  status = cmd_schedule_status();
  EXPECT_EQ(status.state, "installed");
  ASSERT_TRUE(status.next_run.has_value());
  EXPECT_NE(status.next_run->find(" 21:30:00"), std::string::npos) << *status.next_run;
  auto woke = ctl({"start", "varnholm-autostake.service"});
  ASSERT_TRUE(woke && woke->exit_code == 0);
  EXPECT_EQ(slurp(appdata / "Varnholm" / "runner-ran"), "--runner due\n");
  ASSERT_TRUE(cmd_schedule_set_autostake(args(24, 21, 30)));
  auto same = ctl({"start", "varnholm-autostake.service"});
  ASSERT_TRUE(same && same->exit_code == 0);
  EXPECT_EQ(slurp(appdata / "Varnholm" / "runner-ran"), "--runner not due\n");

  ASSERT_TRUE(cmd_schedule_clear_autostake());
  EXPECT_EQ(cmd_schedule_status().state, "absent");
  EXPECT_FALSE(fs::exists(config / "systemd" / "user" / "varnholm-autostake.timer"));
}

}  // namespace

// Started only by the test below, inside its namespace.
TEST(ScheduleRealManager, DISABLED_InsideNamespace) {
  if (!std::getenv(kInsideVar)) GTEST_SKIP() << "started by ScheduleRealManager.SetStatusRunClear";
  real_manager_round_trip();
}

TEST(ScheduleRealManager, SetStatusRunClear) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  for (const char* need : {"/lib/systemd/systemd", "/usr/bin/systemctl", "/usr/bin/unshare"})
    if (!fs::exists(need)) GTEST_SKIP() << need << " is not installed";
  // A hard link of this binary under a folder whose name needs quoting and % doubling, so the
  // manager only finds it when the unit says the path right.
  TempDir dir("vh-um");
  fs::path odd = dir.path / "bin dir 5%h $x caf\xc3\xa9";
  fs::create_directories(odd);
  fs::path self = odd / "schedule_test";
  std::error_code ec;
  fs::create_hard_link(self_exe(), self, ec);
  if (ec) fs::copy_file(self_exe(), self);
  // systemd --user wants /run/systemd/system to exist: a private tmpfs provides it.
  const std::string script =
      "mkdir -p /run/systemd 2>/dev/null; "
      "mount -t tmpfs tmpfs /run/systemd || { echo 'cannot mount a private /run/systemd' >&2; "
      "exit 77; }; mkdir /run/systemd/system && exec \"$0\" "
      "--gtest_filter=ScheduleRealManager.DISABLED_InsideNamespace --gtest_also_run_disabled_tests";
  platform::SpawnRequest req;
  req.program = "/usr/bin/unshare";
  req.args = {"-m", "--propagation", "private", "/bin/sh", "-c", script, self.string()};
  req.extra_env = {std::string(kInsideVar) + "=1", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  req.timeout = std::chrono::seconds(120);
  auto r = platform::spawn_captured(req);
  ASSERT_TRUE(r) << r.error().message;
  if (r->exit_code == 77 || (r->exit_code != 0 && r->err.find("unshare:") != std::string::npos))
    GTEST_SKIP() << "no private mount namespace here: " << r->err;
  EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
}

// The units start this binary with "--runner": answer as the app's first step does, and leave a
// mark the test above can read.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--runner") continue;
    bool due = runner_gate(std::time(nullptr));
    // The app records the slot once it holds the instance and a display; nothing stands in
    // between here.
    if (due) record_runner_start(std::time(nullptr));
    std::string mark = std::string("--runner ") + (due ? "due" : "not due") + "\n";
    (void)platform::ensure_private_dir(platform::data_dir());
    put(platform::data_dir() / "runner-ran", mark);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
