/*
 * Keeps the armed schedule in a small JSON record and decides from it whether a wake should go on
 * to a real run. At start runner_gate reads the record and asks is_due; once the run has begun,
 * record_runner_start reads it again, maps the time to a slot with due_start and writes that slot
 * back. The order matters: recording first would make the gate see its own slot as already taken.
 */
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

// An unsigned integer field within [lo, hi]; nullopt for anything else (a float, a negative or
// huge number, another type).
std::optional<std::uint64_t> unsigned_in(const nlohmann::json& doc, const char* key,
                                         std::uint64_t lo, std::uint64_t hi) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// A time field within [0, kLatestRecordTime]: the gate's arithmetic stays far from overflow.
std::optional<std::int64_t> time_in(const nlohmann::json& doc, const char* key) {
  auto v = unsigned_in(doc, key, 0, static_cast<std::uint64_t>(kLatestRecordTime));
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

// Rounds towards minus infinity, where C++ division rounds towards zero. It matters for a time
// before first_slot: with a daily cadence and a wake 5000 seconds early, -5000 + 3600 = -1400 over
// 86400 must give -1, the slot before, because 0 would mark the first slot as taken.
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
  auto cadence = unsigned_in(doc, "cadence_hours", 1, 168);
  auto first = time_in(doc, "first_slot");
  auto last = doc.find("last_due_start");
  // last_due_start must be present even when it is null: null says no slot was taken yet, a
  // missing key makes the record malformed.
  if (!cadence || !first || last == doc.end()) return std::nullopt;
  RunnerRecord record;
  record.cadence_hours = static_cast<std::uint32_t>(*cadence);
  record.first_slot = *first;
  if (!last->is_null()) {
    auto value = time_in(doc, "last_due_start");
    if (!value) return std::nullopt;
    record.last_due_start = *value;
  }
  // The time of day comes as a pair or not at all.
  const bool has_hh = doc.contains("hh"), has_mm = doc.contains("mm");
  if (has_hh != has_mm) return std::nullopt;
  if (has_hh) {
    auto hh = unsigned_in(doc, "hh", 0, 23);
    auto mm = unsigned_in(doc, "mm", 0, 59);
    if (!hh || !mm) return std::nullopt;
    record.hh = static_cast<std::uint32_t>(*hh);
    record.mm = static_cast<std::uint32_t>(*mm);
  }
  return record;
}

tl::expected<void, std::string> write_runner_record(const RunnerRecord& record) {
  nlohmann::ordered_json doc;
  doc["cadence_hours"] = record.cadence_hours;
  doc["first_slot"] = record.first_slot;
  // Null is written out rather than left off, because the reader refuses a record without this
  // key.
  doc["last_due_start"] =
      record.last_due_start ? nlohmann::ordered_json(*record.last_due_start) : nullptr;
  if (record.hh && record.mm) {
    doc["hh"] = *record.hh;
    doc["mm"] = *record.mm;
  }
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
  if (!record.last_due_start || now < 0 || now > kLatestRecordTime) return true;
  std::int64_t elapsed = now - *record.last_due_start;
  if (elapsed < -kHour) return true;
  // The threshold is 23 hours for a daily cadence and 0 for an hourly one. The subtraction is
  // unsigned, so cadence_hours must be at least 1, which read_runner_record ensures.
  return elapsed >= static_cast<std::int64_t>(record.cadence_hours - 1) * kHour;
}

std::int64_t due_start(const RunnerRecord& record, std::int64_t now) {
  std::int64_t period = static_cast<std::int64_t>(record.cadence_hours) * kHour;
  // For an hourly cadence this is 1800 seconds; a full hour would move a run that starts exactly
  // on its slot to the next one.
  std::int64_t early = std::min(kHour, period / 2);
  return record.first_slot + floor_div(now + early - record.first_slot, period) * period;
}

bool runner_gate(std::int64_t now) {
  auto record = read_runner_record();
  if (!record || is_due(*record, now)) return true;
  log::info(kTarget, "auto-stake background run: not due — exiting");
  return false;
}

void record_runner_start(std::int64_t now) {
  auto record = read_runner_record();
  // A clock outside the years a record can hold: nothing sensible to record.
  if (!record || now < 0 || now > kLatestRecordTime) return;
  record->last_due_start = due_start(*record, now);
  // A failed write is only logged: the next wake is then judged by the older start.
  if (auto written = write_runner_record(*record); !written)
    log::warn(kTarget, "auto-stake background run: could not record the start",
              {{"error", written.error()}});
}

}  // namespace varnholm::schedule
