#include "schedule/cmd.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "schedule/gate.h"
#include "schedule/units.h"

namespace varnholm::schedule {
namespace {

namespace fs = std::filesystem;
using bridge::AutoStakeStatus;
using bridge::Null;
using Fail = tl::unexpected<std::string>;

const std::string kTimerUnit(kTimerFile);

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string trim(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

struct CtlError {
  bool ran = true;  // false: the tool could not run or timed out (another call would not help)
  std::string text;
  bool no_bus = false;  // the tool ran but found no user manager to talk to
};

// What systemctl says when this session has no user bus: "Failed to connect to bus: ..." (up to
// systemd 253) or "Failed to connect to user scope bus via local transport: ..." (254 and later),
// in the untranslated messages we ask for.
bool cannot_reach_user_bus(std::string_view detail) {
  return detail.starts_with("Failed to connect to bus") ||
         detail.starts_with("Failed to connect to user scope bus");
}

// One systemctl --user call: its output, or the command's error text.
tl::expected<std::string, CtlError> systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "--user");
  platform::SpawnRequest request;
  request.program = platform::systemctl_path();
  request.args = std::move(args);
  auto run = platform::spawn_captured(request);
  if (!run)
    return tl::unexpected(CtlError{false, "systemctl invocation failed: " + run.error().message});
  if (run->exit_code != 0) {
    std::string detail = trim(replace_invalid_utf8(run->err));
    if (detail.empty()) detail = trim(replace_invalid_utf8(run->out));
    const bool no_bus = cannot_reach_user_bus(detail);
    return tl::unexpected(CtlError{
        true, "systemctl failed (exit code: " + std::to_string(run->exit_code) + "): " + detail,
        no_bus});
  }
  return std::move(run->out);
}

// A file as it was before a change, to be put back byte for byte.
struct Snapshot {
  fs::path path;
  std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: there was no file

  static tl::expected<Snapshot, std::string> take(fs::path path) {
    auto read = platform::read_file(path);
    if (read) return Snapshot{std::move(path), std::move(*read)};
    if (read.error().kind == platform::FileError::Kind::NotFound)
      return Snapshot{std::move(path), std::nullopt};
    return Fail(read.error().message);
  }

  void restore() const {
    if (bytes) {
      (void)platform::write_file_atomic(path, *bytes);
    } else {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
};

// KEY=value lines of `systemctl show`; the first value of each key wins.
std::map<std::string, std::string, std::less<>> properties(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.try_emplace(std::string(line.substr(0, eq)),
                    trim(replace_invalid_utf8(line.substr(eq + 1))));
  }
  return out;
}

// Whether the timer is enabled and running, as the manager has it before a change.
struct TimerState {
  bool enabled = false;
  bool active = false;
};

AutoStakeStatus status_of(std::string state, std::optional<std::string> next_run = std::nullopt) {
  AutoStakeStatus s;
  s.installed = state == "installed";
  s.state = std::move(state);
  s.next_run = std::move(next_run);
  return s;
}

}  // namespace

tl::expected<Null, std::string> cmd_schedule_set_autostake(const bridge::SetAutoStakeArgs& args) {
  const Slot slot = normalise(args.cadence_hours, args.time_hh, args.time_mm);
  auto exe = resolve_executable();
  if (!exe) return Fail(exe.error());
  auto env = runner_environment();
  if (!env) return Fail(env.error());

  const fs::path dir = unit_dir();
  if (auto made = platform::ensure_private_dir(dir); !made)
    return Fail("could not write unit file: " + made.error());
  const std::time_t now = std::time(nullptr);

  std::vector<Snapshot> before;
  for (const fs::path& p : {dir / kServiceFile, dir / kTimerFile, runner_record_path()}) {
    auto snap = Snapshot::take(p);
    if (!snap) return Fail("could not write unit file: " + snap.error());
    before.push_back(std::move(*snap));
  }
  const bool replacing = before[1].bytes.has_value();

  // A timer being replaced may have been switched off by hand: a failure must leave it as it is
  // now, not enabled and running while the answer is an error.
  TimerState was;
  if (replacing) {
    auto shown = systemctl({"show", kTimerUnit, "--property=UnitFileState,ActiveState"});
    if (!shown) return Fail(std::move(shown.error().text));
    auto props = properties(*shown);
    was.enabled = props["UnitFileState"] == "enabled";
    was.active = props["ActiveState"] == "active";
  }
  bool asked_manager = false;  // enable or restart was tried: the timer's state may have moved
  auto undo = [&](CtlError error) -> tl::expected<Null, std::string> {
    // A new timer the manager may have enabled is disabled while its file still says how.
    if (asked_manager && !replacing && error.ran) (void)systemctl({"disable", "--now", kTimerUnit});
    for (const auto& snap : before) snap.restore();
    if (error.ran) {
      (void)systemctl({"daemon-reload"});
      if (asked_manager && replacing) {
        if (!was.enabled) (void)systemctl({"disable", kTimerUnit});
        (void)systemctl({was.active ? "start" : "stop", kTimerUnit});
      }
    }
    return Fail(std::move(error.text));
  };

  const std::string service = service_text(*exe, *env);
  const std::string timer = timer_text(on_calendar(slot, now));
  for (const auto& [path, text] :
       {std::pair{dir / kServiceFile, &service}, std::pair{dir / kTimerFile, &timer}}) {
    if (auto written = platform::write_file_atomic(path, as_bytes(*text)); !written) {
      for (const auto& snap : before) snap.restore();
      return Fail("could not write unit file: " + written.error().message);
    }
  }
  // Re-arming the same slot keeps the last due start, so arming at every unlock does not make a
  // run due. A new time of day or cadence is a new grid: its first wake is due.
  RunnerRecord record{slot.cadence_hours, static_cast<std::int64_t>(next_slot(slot, now)),
                      std::nullopt, slot.hh, slot.mm};
  if (auto old = read_runner_record();
      old && old->cadence_hours == slot.cadence_hours && old->hh == slot.hh && old->mm == slot.mm)
    record.last_due_start = old->last_due_start;
  if (auto written = write_runner_record(record); !written) {
    for (const auto& snap : before) snap.restore();
    return Fail("could not write schedule record: " + written.error());
  }

  if (auto r = systemctl({"daemon-reload"}); !r) return undo(r.error());
  asked_manager = true;
  if (auto r = systemctl({"enable", "--now", kTimerUnit}); !r) return undo(r.error());
  if (replacing) {
    if (auto r = systemctl({"restart", kTimerUnit}); !r) return undo(r.error());
  }
  return Null{};
}

AutoStakeStatus cmd_schedule_status() {
  auto out = systemctl({"show", kTimerUnit,
                        "--property=LoadState,UnitFileState,ActiveState,NextElapseUSecRealtime"});
  if (!out) return status_of(out.error().no_bus ? "no-user-manager" : "unknown");
  auto props = properties(*out);
  auto value = [&](std::string_view key) -> std::optional<std::string> {
    auto it = props.find(key);
    if (it == props.end()) return std::nullopt;
    return it->second;
  };
  auto load = value("LoadState");
  auto file_state = value("UnitFileState");
  auto active = value("ActiveState");
  auto next = value("NextElapseUSecRealtime");
  if (!load) return status_of("unknown");
  auto present = platform::file_exists(unit_dir() / kTimerFile);
  if (!present) return status_of("unknown");
  if (!*present || *load == "not-found") return status_of("absent");
  if (*load == "bad-setting" || *load == "error") return status_of("unknown");
  if (file_state != "enabled" || active != "active") return status_of("disabled");
  if (next && (next->empty() || *next == "n/a")) next.reset();
  return status_of("installed", std::move(next));
}

tl::expected<Null, std::string> cmd_schedule_clear_autostake() {
  const fs::path dir = unit_dir();
  auto timer = platform::file_exists(dir / kTimerFile);
  if (!timer) return Fail("could not remove unit file: " + timer.error().message);
  auto service = platform::file_exists(dir / kServiceFile);
  if (!service) return Fail("could not remove unit file: " + service.error().message);
  if (!*timer && !*service) return Null{};

  tl::expected<std::string, CtlError> disabled;
  if (*timer) disabled = systemctl({"disable", "--now", kTimerUnit});
  for (const fs::path& p : {dir / kTimerFile, dir / kServiceFile}) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) return Fail("could not remove unit file: " + ec.message());
  }
  if (!disabled && !disabled.error().ran) return Fail(disabled.error().text);
  auto reloaded = systemctl({"daemon-reload"});
  if (!disabled) return Fail(disabled.error().text);
  if (!reloaded) return Fail(reloaded.error().text);
  return Null{};
}

}  // namespace varnholm::schedule
