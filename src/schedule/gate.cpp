#include "schedule/gate.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "log/log.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace varnholm::schedule {
namespace {

constexpr std::string_view kTarget = "varnholm_lib::schedule";
constexpr std::int64_t kHour = 3600;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::filesystem::path runner_record_path() {
  return platform::data_dir() / "autostake-schedule.json";
}

std::optional<RunnerRecord> read_runner_record() {
  auto bytes = platform::read_file(runner_record_path());
  if (!bytes) return std::nullopt;
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto cadence = doc.find("cadence_hours");
  auto first = doc.find("first_slot");
  auto last = doc.find("last_due_start");
  if (cadence == doc.end() || !cadence->is_number_unsigned() || first == doc.end() ||
      !first->is_number_integer() || last == doc.end() ||
      !(last->is_null() || last->is_number_integer()))
    return std::nullopt;
  RunnerRecord record;
  auto c = cadence->get<std::uint64_t>();
  if (c < 1 || c > 168) return std::nullopt;
  record.cadence_hours = static_cast<std::uint32_t>(c);
  record.first_slot = first->get<std::int64_t>();
  if (!last->is_null()) record.last_due_start = last->get<std::int64_t>();
  return record;
}

tl::expected<void, std::string> write_runner_record(const RunnerRecord& record) {
  nlohmann::ordered_json doc;
  doc["cadence_hours"] = record.cadence_hours;
  doc["first_slot"] = record.first_slot;
  doc["last_due_start"] =
      record.last_due_start ? nlohmann::ordered_json(*record.last_due_start) : nullptr;
  auto dir = platform::data_dir();
  if (auto made = platform::ensure_private_dir(dir); !made)
    return tl::make_unexpected(made.error());
  std::string text = doc.dump() + "\n";
  auto written = platform::write_file_atomic(
      runner_record_path(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!written) return tl::make_unexpected(written.error().message);
  return {};
}

bool is_due(const RunnerRecord& record, std::int64_t now) {
  if (!record.last_due_start) return true;
  std::int64_t elapsed = now - *record.last_due_start;
  if (elapsed < -kHour) return true;
  return elapsed >= static_cast<std::int64_t>(record.cadence_hours - 1) * kHour;
}

std::int64_t due_start(const RunnerRecord& record, std::int64_t now) {
  std::int64_t period = static_cast<std::int64_t>(record.cadence_hours) * kHour;
  std::int64_t early = std::min(kHour, period / 2);
  return record.first_slot + floor_div(now + early - record.first_slot, period) * period;
}

bool runner_gate(std::int64_t now) {
  auto record = read_runner_record();
  if (!record) return true;
  if (!is_due(*record, now)) {
    log::info(kTarget, "auto-stake background run: not due — exiting");
    return false;
  }
  record->last_due_start = due_start(*record, now);
  if (auto written = write_runner_record(*record); !written)
    log::warn(kTarget, "auto-stake background run: could not record the start",
              {{"error", written.error()}});
  return true;
}

}  // namespace varnholm::schedule
