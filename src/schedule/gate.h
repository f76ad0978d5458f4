// The runner's not-due gate. Calendars cannot say every cadence (every 48 hours has no calendar
// form), so the timer may wake more often than the cadence; a small record written at arming
// (cadence, first slot, last due start) lets the started runner tell a due wake from an early
// one and end before doing anything else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace varnholm::schedule {

struct RunnerRecord {
  std::uint32_t cadence_hours = 1;
  std::int64_t first_slot = 0;                 // Unix seconds of the first slot after arming
  std::optional<std::int64_t> last_due_start;  // the slot the last run stood for
};

// data_dir()/autostake-schedule.json
std::filesystem::path runner_record_path();

// Missing, unreadable or malformed records read as nullopt (the run then goes on).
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
// run: not due — exiting") when this wake is not due; otherwise records the start and answers
// true. Without a readable record the run goes on.
bool runner_gate(std::int64_t now);

}  // namespace varnholm::schedule
