// The runner's not-due gate. Calendars cannot say every cadence (every 48 hours has no calendar
// form), so the timer may wake more often than the cadence; a small record written at arming
// (cadence, time of day, first slot, last due start) lets the started runner tell a due wake from
// an early one and end before doing anything else.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace varnholm::schedule {

// How long a background run may last, limit inside limit:
//   the page's watchdog stops starting fires after kPageWatchdog;
//   the fire in flight then ends within its own bounded steps (kOneFireBound);
//   the run's last writes and log lines need kRunnerExitFlush;
//   the core ends a run that is still going at kRunnerDeadline after its window was set up;
//   before that window a run may wait kRunnerDisplayWait for the desktop's display;
//   the service's time-out sits above all of it, so systemd never kills a run mid-broadcast.
// The page keeps the first two as RUNNER_WATCHDOG_MS and FIRE_BOUNDS (a page test reads these).
inline constexpr std::chrono::seconds kPageWatchdog{300};
inline constexpr std::chrono::seconds kOneFireBound{350};
inline constexpr std::chrono::seconds kRunnerExitFlush{15};
inline constexpr std::chrono::seconds kRunnerDeadline{720};
inline constexpr std::chrono::seconds kRunnerDisplayWait{120};
inline constexpr std::chrono::minutes kServiceTimeout{15};
static_assert(kRunnerDeadline >= kPageWatchdog + kOneFireBound + kRunnerExitFlush);
static_assert(kServiceTimeout > kRunnerDisplayWait + kRunnerDeadline + kRunnerExitFlush);

struct RunnerRecord {
  std::uint32_t cadence_hours = 1;
  std::int64_t first_slot = 0;                 // Unix seconds of the first slot after arming
  std::optional<std::int64_t> last_due_start;  // the slot the last run stood for
  // The slot's time of day as armed; absent in records written before it was kept.
  std::optional<std::uint32_t> hh, mm;
};

// Times a record may hold: from the epoch to the end of the year 9999. Anything else is not a
// record this program wrote, and reads as no record.
inline constexpr std::int64_t kLatestRecordTime = 253'402'300'799;

// data_dir()/autostake-schedule.json
std::filesystem::path runner_record_path();

// Missing, unreadable, malformed or out-of-range records read as nullopt (the run then goes on).
std::optional<RunnerRecord> read_runner_record();
tl::expected<void, std::string> write_runner_record(const RunnerRecord& record);

// Not due while less than the cadence less one hour (the slack of a daylight-saving day) has
// passed since the last due start. A last due start more than an hour ahead means the clock
// went back: due.
bool is_due(const RunnerRecord& record, std::int64_t now);

// The slot a run at `now` stands for: the latest first_slot + k * cadence at or before
// now + 1 hour (half an hour for an hourly cadence), so a wake an hour early on a daylight-saving
// day and a late catch-up at login both keep the grid.
std::int64_t due_start(const RunnerRecord& record, std::int64_t now);

// Called first by a process started with "--runner": false (after logging "auto-stake background
// run: not due — exiting") when this wake is not due; true otherwise. Writes nothing: the slot is
// taken by record_runner_start once the run has really begun. Without a readable record the run
// goes on.
bool runner_gate(std::int64_t now);

// Called once the run holds the single-instance lock and has a display: records the slot this
// run stands for, so a run that ended before that does not use up its slot.
void record_runner_start(std::int64_t now);

}  // namespace varnholm::schedule
