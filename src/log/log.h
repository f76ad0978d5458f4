// Structured logging for the whole core: events with a level, a target, a message and named
// fields go to the daily JSON-line file in the logs folder and, as a human-readable line, to
// standard output. Nothing here blocks on the disk and nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnholm::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// One named field of an event. Texts, numbers, booleans and null are written as JSON values;
// arrays and objects as their compact JSON text.
struct Field {
  std::string name;
  nlohmann::json value;
};

// Emits one structured event if the filter lets it through; never blocks on disk; never throws.
// Before init_logging (or after its guard is gone) events reach only active captures.
void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields = {});

inline void trace(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  emit(Level::Trace, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  emit(Level::Debug, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message,
                 std::vector<Field> fields = {}) {
  emit(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message,
                 std::vector<Field> fields = {}) {
  emit(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  emit(Level::Error, target, message, std::move(fields));
}

// Whether an event of this level and target would be written by the installed logging.
bool enabled(Level level, std::string_view target);

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// ---------------------------------------------------------------------------------------------
// Filter: a comma-separated list of directives, each a level ("debug") or a target prefix with a
// level ("varnholm_lib::wallets=trace"); a bare target enables every level for it. Levels are
// trace, debug, info, warn, error and off, in any case. The longest matching target prefix wins;
// a bare level is the default for every other target; without one, unmatched targets are off.
class Filter {
 public:
  // nullopt when the text is not a valid filter (callers then use "info").
  static std::optional<Filter> parse(std::string_view text);
  // The filter named by VARNHOLM_LOG, "info" when unset or invalid.
  static Filter from_env();
  static Filter info_default();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: the default directive
    int min_level;       // the most verbose level let through (0 = trace … 4 = error, 5 = off)
  };
  std::vector<Directive> directives_;
};

// ---------------------------------------------------------------------------------------------
// Installation.

// The longest an ending process waits for the log writer: lines still queued after it (a hung
// disk) are given up rather than keeping the process alive.
inline constexpr std::chrono::milliseconds kExitFlushBound{3000};

struct LogOptions {
  std::filesystem::path dir;            // the logs folder (created 0700 if missing)
  std::optional<std::string> filter;    // directive text; nullopt or invalid: "info"
  bool to_stdout = true;                // human-readable copy on standard output
  bool color = true;                    // terminal colours on that copy
  std::size_t queue_capacity = 128000;  // lines waiting for the writer; further lines dropped
  bool sweep = true;                    // delete entries older than seven days at start
  bool capture_glib = true;             // route GLib/GTK/WebKit messages into the same outputs
  // Time source for timestamps, the daily file name and the sweep (tests move it).
  std::function<std::chrono::system_clock::time_point()> clock;
  // How long the guard's end waits for the writer to write out its queue.
  std::chrono::milliseconds stop_wait = kExitFlushBound;
};

// Stops the writer thread when it goes away, after writing out every queued line, waiting for it
// at most LogOptions::stop_wait; and removes the installed outputs. Held by the run routine for
// the life of the process.
//
// The daily file is opened as the data files are read: a link, FIFO, folder or device at its
// path (or a file that cannot be opened) is never written through nor waited on; that day's lines
// then go to standard error, which says so once.
class LogGuard {
 public:
  LogGuard() = default;
  ~LogGuard();
  LogGuard(LogGuard&& other) noexcept;
  LogGuard& operator=(LogGuard&& other) noexcept;
  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;

  // Waits until every line queued so far is written (tests read the file afterwards).
  void flush();
  // The same, waiting at most `limit` (a process about to end must not hang on a stuck disk);
  // true when everything was written.
  bool flush_for(std::chrono::milliseconds limit);
  // Lines refused because the queue was full.
  std::size_t dropped() const;
  bool active() const { return id_ != 0; }

 private:
  friend LogGuard init_logging(const LogOptions&);
  explicit LogGuard(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// The options init_logging() uses: folder platform::logs_dir(), filter from VARNHOLM_LOG, colour
// unless NO_COLOR is set to a non-empty value.
LogOptions default_log_options();

// The process logging: folder platform::logs_dir(), filter from VARNHOLM_LOG, stdout coloured
// unless NO_COLOR is set to a non-empty value, GLib messages captured, seven-day sweep.
[[nodiscard]] LogGuard init_logging();
// The same with explicit options (tests). A second installation replaces the first.
[[nodiscard]] LogGuard init_logging(const LogOptions& options);

// ---------------------------------------------------------------------------------------------
// Pieces of the format, exposed for tests and tools.

// "varnholm.log.YYYY-MM-DD" for the UTC day of the time.
std::string log_file_name(std::chrono::system_clock::time_point time);
// RFC 3339 UTC with microseconds: "2026-12-16T10:00:00.123456Z".
std::string format_timestamp(std::chrono::system_clock::time_point time);
// Deletes every entry of the folder whose last modification is more than 604,800 seconds before
// now; sub-folders and failures are left alone. Returns the number of entries deleted.
std::size_t sweep_old_logs(const std::filesystem::path& dir,
                           std::chrono::system_clock::time_point now);

// Cuts the page's message to 1,024 bytes of whole UTF-8 characters and replaces secret-shaped
// text (long hex runs, hex spill-over, phrase-shaped word runs). Pure; never fails.
std::string redact_log_text(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Test support: every event emitted while a capture lives is recorded, whatever the filter.
struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;
  void clear();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace varnholm::log
