// The background task's systemd user units: the schedule a cadence and a first slot become, the
// checks and escaping of the values written into the units, and the units' texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::schedule {

inline constexpr std::string_view kUnitName = "varnholm-autostake";
inline constexpr std::string_view kTimerFile = "varnholm-autostake.timer";
inline constexpr std::string_view kServiceFile = "varnholm-autostake.service";

struct Slot {
  std::uint32_t cadence_hours = 1;  // 1..168
  std::uint32_t hh = 0;             // 0..23
  std::uint32_t mm = 0;             // 0..59
};

// 0 becomes 1 and values above 168 become 168; hours above 23 become 23, minutes above 59
// become 59.
Slot normalise(std::uint32_t cadence_hours, std::uint32_t time_hh, std::uint32_t time_mm);

// The calendar the timer wakes on. A cadence dividing 24 gives the slots HH:MM + k * cadence each
// day; 168 gives the weekday of the next HH:MM after `now`; any other cadence the nearest finer
// schedule a calendar can say (the largest divisor of 24 below it under a day, daily above), the
// runner's gate skipping the wakes that are not due. Local time.
std::string on_calendar(const Slot& slot, std::time_t now);

// The first HH:MM strictly after `now` in local time (a slot a daylight-saving gap removes moves
// to the next day that has it).
std::time_t next_slot(const Slot& slot, std::time_t now);

// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::filesystem::path unit_dir();

// The running executable's absolute path, checked for what a unit can carry. Errors are the
// command's texts ("could not resolve exe path: ...").
tl::expected<std::string, std::string> resolve_executable(
    const std::filesystem::path& proc_exe = "/proc/self/exe");
// Refuses paths that are not valid UTF-8 or hold a control character, a double quote, an
// apostrophe or a backslash (systemd cannot run such an executable).
tl::expected<std::string, std::string> check_executable(std::string path);

// APPDATA, XDG_DATA_HOME and XDG_CONFIG_HOME as this process has them (only those set and not
// empty), in that order; "unsupported character in environment value: NAME" when one cannot be
// written into a unit.
tl::expected<std::vector<std::pair<std::string, std::string>>, std::string> runner_environment();

// True when the text can stand inside a double-quoted unit value unchanged (after % doubling).
bool unit_safe(std::string_view text);

// Tool output is shown to the user: invalid UTF-8 becomes U+FFFD so the answer stays valid text.
std::string replace_invalid_utf8(std::string_view raw);

std::string timer_text(const std::string& calendar);
std::string service_text(const std::string& executable,
                         const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace varnholm::schedule
