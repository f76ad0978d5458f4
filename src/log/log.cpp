/*
 * Carries log events from emit() to captures, to a daily file of JSON lines and to standard
 * output. The installed Logger is a shared pointer swapped under g_logger_mu; callers take a copy,
 * so a replaced logger stays alive until the last event using it is done. File lines pass through
 * a bounded queue to a writer thread, so callers do not wait for the disk, while standard output
 * is written in the caller's own thread. A LogGuard ends the logging that init_logging began,
 * matched by id, and GLib messages are fed into the same emit().
 */
#include "log/log.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/paths.h"

namespace varnholm::log {
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// ---------------------------------------------------------------------------------------------
// Thread identifiers: small numbers handed out in the order threads first log.
std::atomic<std::uint64_t> g_next_thread_id{1};
std::uint64_t this_thread_id() {
  // The initialiser runs once per thread, on its first call, so a thread keeps its number for life
  // and the atomic add keeps two threads from sharing one.
  thread_local const std::uint64_t id = g_next_thread_id.fetch_add(1);
  return id;
}

std::string json_text(std::string_view text) {
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw, and emit() would then lose the whole event.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string date_text(Clock::time_point time) {
  const std::time_t secs = Clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// The writer: a bounded queue of finished lines drained by one thread that alone touches the file.
// Its state is shared with that thread, so a writer stuck in the kernel (a hung disk) can be left
// behind at exit instead of being waited for.
class Writer {
 public:
  Writer(fs::path dir, std::size_t capacity, std::function<Clock::time_point()> clock,
         std::chrono::milliseconds stop_wait)
      : state_(std::make_shared<State>(std::move(dir), capacity, std::move(clock))),
        stop_wait_(stop_wait) {
    // The thread holds its own reference to State, so the queue, mutexes and file descriptor stay
    // valid after a detach, even once the Writer itself is gone.
    thread_ = std::thread([state = state_] { state->run(); });
  }
  ~Writer() { stop(); }

  void push(std::string line) { state_->push(std::move(line)); }
  void flush() { state_->flush(); }
  bool flush_for(std::chrono::milliseconds limit) { return state_->flush_for(limit); }
  std::size_t dropped() const { return state_->dropped(); }

  // Asks the thread to write what is queued and end, and waits for it at most the stop bound
  // (not at all when an earlier bounded flush found it stuck and it has written nothing since);
  // a thread still busy then is left to finish on its own.
  void stop() {
    // Makes a second call harmless: init_logging and ~LogGuard call stop() explicitly, and the
    // destructor then calls it again.
    if (!thread_.joinable()) return;
    if (state_->stop_and_wait(stop_wait_)) {
      thread_.join();
    } else {
      // Destroying a thread object that is still joinable would end the process, so a stuck thread
      // has to be detached.
      thread_.detach();
    }
  }

 private:
  class State {
   public:
    State(fs::path dir, std::size_t capacity, std::function<Clock::time_point()> clock)
        : dir_(std::move(dir)), capacity_(capacity), clock_(std::move(clock)) {}
    ~State() {
      if (fd_ >= 0) ::close(fd_);
    }

    void push(std::string line) {
      std::lock_guard lock(mu_);
      // A full queue or a stopping writer costs the line, not the caller's time. Such lines are
      // counted in dropped_ only.
      if (stopping_ || queue_.size() >= capacity_) {
        ++dropped_;
        return;
      }
      queue_.push_back(std::move(line));
      // Counts accepted lines only, so it can be compared with written_ and a dropped line cannot
      // keep a flush waiting.
      ++pushed_;
      wake_.notify_one();
    }

    void flush() {
      std::unique_lock lock(mu_);
      // The target is fixed on entry, so lines pushed later do not prolong the wait. With 7 pushed
      // and 5 written, the flush ends once written_ reaches 7, whatever arrives meanwhile.
      const std::uint64_t target = pushed_;
      done_.wait(lock, [&] { return written_ >= target || finished_; });
    }

    bool flush_for(std::chrono::milliseconds limit) {
      std::unique_lock lock(mu_);
      const std::uint64_t target = pushed_;
      const bool done =
          done_.wait_for(lock, limit, [&] { return written_ >= target || finished_; });
      // Remembers how far the writer had got, so that stop_and_wait can tell a stuck thread from a
      // slow one.
      if (!done) stalled_at_ = written_;
      return done;
    }

    std::size_t dropped() const {
      std::lock_guard lock(mu_);
      return dropped_;
    }

    // True when the thread has ended within the wait.
    bool stop_and_wait(std::chrono::milliseconds wait) {
      std::unique_lock lock(mu_);
      stopping_ = true;
      wake_.notify_all();
      // If written_ has not moved since a bounded flush gave up, a second wait would only add
      // delay, so the thread gets no further time. Any progress since then restores the full wait.
      if (stalled_at_ && *stalled_at_ == written_) wait = std::chrono::milliseconds(0);
      return done_.wait_for(lock, wait, [&] { return finished_; });
    }

    void run() {
      std::deque<std::string> batch;
      for (;;) {
        {
          std::unique_lock lock(mu_);
          wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
          // Ending only on an empty queue means lines accepted before the stop are still written.
          // push() refuses new ones by then, so the queue cannot refill.
          if (queue_.empty() && stopping_) {
            finished_ = true;
            done_.notify_all();
            return;
          }
          // Taking the whole queue at once makes room for new pushes and lets the slow writes
          // below run without the lock. With a capacity of 100, up to 100 lines can therefore wait
          // while an earlier batch is being written.
          batch.swap(queue_);
        }
        for (const std::string& line : batch) write_line(line);
        const std::size_t n = batch.size();
        batch.clear();
        std::lock_guard lock(mu_);
        // Progress is counted per batch, after its last line. A bounded flush that times out in
        // the middle of a batch sees the count from before that batch.
        written_ += n;
        done_.notify_all();
      }
    }

   private:
    // Opens the day's file the way the data files are read: without following a link and
    // without blocking (a FIFO without a reader, a device), keeping it only when it is a regular
    // file. Anything else sends the day's lines to standard error instead, said there once.
    void open_file(const std::string& name) {
      const fs::path path = dir_ / name;
      const int fd = ::open(
          path.c_str(),
          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
      std::string reason;
      if (fd < 0) {
        // With these open flags, the three codes mean a symbolic link, a folder and a FIFO without
        // a reader. Other failures keep the system's own text.
        reason = (errno == ELOOP || errno == EISDIR || errno == ENXIO) ? "not a regular file"
                                                                       : std::strerror(errno);
      } else {
        struct stat st {};
        // The check uses the open descriptor, not the path, so the file examined is the very one
        // that will be written to.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
          reason = "not a regular file";
          ::close(fd);
        } else {
          fd_ = fd;
          return;
        }
      }
      if (!told_) {
        told_ = true;
        const std::string note = "#varnholm: cannot log to " + path.string() + ": " + reason +
                                 "; logging to standard error only\n";
        write_all(STDERR_FILENO, note);
      }
    }

    void write_line(const std::string& line) {
      // The day comes from the moment of writing, not from the event's timestamp, so a line queued
      // just before midnight UTC can land in the next day's file.
      const std::string name = log_file_name(clock_());
      if (name != current_name_) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // Set before the open and kept when it fails, so a bad file is not retried for each line;
        // lines go to standard error until the name changes.
        current_name_ = name;
        open_file(name);
      }
      write_all(fd_ >= 0 ? fd_ : STDERR_FILENO, line);
    }

    static void write_all(int fd, const std::string& text) {
      const char* p = text.data();
      std::size_t left = text.size();
      while (left > 0) {
        // A write may take only part of the text; the loop then goes on from the first byte not
        // yet written.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
          if (errno == EINTR) continue;
          return;  // the line is lost
        }
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }

    const fs::path dir_;
    const std::size_t capacity_;
    const std::function<Clock::time_point()> clock_;
    // Guards the queue, counters and flags below, down to finished_. The fields after those belong
    // to the writer thread and are used without it.
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t written_ = 0;
    std::optional<std::uint64_t> stalled_at_;  // written_ when a bounded flush last gave up
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    // The writer thread's own:
    int fd_ = -1;
    std::string current_name_;
    bool told_ = false;
  };

  std::shared_ptr<State> state_;
  const std::chrono::milliseconds stop_wait_;
  std::thread thread_;
};

// One installed configuration. It is filled in before it becomes g_logger and its members are not
// reassigned afterwards, so threads holding a reference read them without a lock.
struct Logger {
  std::uint64_t id = 0;
  Filter filter = Filter::info_default();
  std::unique_ptr<Writer> writer;  // null when the folder could not be made
  bool to_stdout = true;
  bool color = true;
  std::function<Clock::time_point()> clock;
};

std::mutex g_logger_mu;
std::shared_ptr<Logger> g_logger;
// Starts at 1 because id 0 marks a LogGuard that owns nothing.
std::uint64_t g_next_logger_id = 1;

std::shared_ptr<Logger> current_logger() {
  std::lock_guard lock(g_logger_mu);
  return g_logger;
}

std::mutex g_capture_mu;
std::vector<std::shared_ptr<Capture::State>> g_captures;
// Mirrors whether g_captures is non-empty, so emit() can skip the capture mutex when no Capture is
// alive.
std::atomic<bool> g_any_capture{false};

std::mutex g_stdout_mu;

}  // namespace

struct Capture::State {
  mutable std::mutex mu;
  std::vector<Record> records;
};

namespace {

std::string field_value_text(const nlohmann::json& value) {
  const auto replace = nlohmann::json::error_handler_t::replace;
  // Arrays and objects are stored as a JSON string holding their text, so {"a":1} becomes
  // "{\"a\":1}" and a field's value in the file is never nested. The first dump has already
  // replaced invalid UTF-8, so the second needs no handler.
  if (value.is_structured()) return nlohmann::json(value.dump(-1, ' ', false, replace)).dump();
  return value.dump(-1, ' ', false, replace);
}

std::string file_line(Clock::time_point now, Level level, std::string_view target,
                      std::string_view message, const std::vector<Field>& fields) {
  // Only the fixed parts are joined by hand; message, names, values and target go through the JSON
  // helpers, which escape quotes and newlines. One event therefore stays one line.
  std::string line;
  line.reserve(128 + message.size());
  line += "{\"timestamp\":\"";
  line += format_timestamp(now);
  line += "\",\"level\":\"";
  line += level_name(level);
  line += "\",\"fields\":{\"message\":";
  line += json_text(message);
  for (const Field& f : fields) {
    line += ',';
    line += json_text(f.name);
    line += ':';
    line += field_value_text(f.value);
  }
  line += "},\"target\":";
  line += json_text(target);
  line += ",\"threadId\":\"ThreadId(";
  line += std::to_string(this_thread_id());
  line += ")\"}\n";
  return line;
}

// Control characters are shown escaped so a message cannot drive the terminal.
void append_printable(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // A newline becomes \x0a and an escape byte \x1b, so an event keeps to one line. Bytes from
    // 0x80 up pass unchanged, which leaves UTF-8 text readable.
    if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
}

std::string stdout_line(Clock::time_point now, Level level, std::string_view target,
                        std::string_view message, const std::vector<Field>& fields, bool color) {
  // Both tables are indexed by the level's number, so their order must match the Level enum from
  // Trace to Error.
  static constexpr const char* kColors[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                            "\x1b[31m"};
  static constexpr const char* kPadded[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
  const int li = static_cast<int>(level);
  std::string line;
  if (color) line += "\x1b[2m";
  line += format_timestamp(now);
  if (color) line += "\x1b[0m";
  line += ' ';
  if (color) line += kColors[li];
  line += kPadded[li];
  if (color) line += "\x1b[0m";
  line += ' ';
  if (color) line += "\x1b[2m";
  append_printable(line, target);
  line += ':';
  if (color) line += "\x1b[0m";
  line += ' ';
  append_printable(line, message);
  for (const Field& f : fields) {
    line += ' ';
    append_printable(line, f.name);
    line += '=';
    // Strings are shown bare, without JSON quotes; other values appear as JSON. Either way the
    // text is escaped for the terminal.
    append_printable(line,
                     f.value.is_string()
                         ? f.value.get_ref<const std::string&>()
                         : f.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  line += '\n';
  return line;
}

void to_captures(Level level, std::string_view target, std::string_view message,
                 const std::vector<Field>& fields) {
  std::vector<std::shared_ptr<Capture::State>> captures;
  {
    std::lock_guard lock(g_capture_mu);
    // Copying the list lets the records be added without holding g_capture_mu. A Capture destroyed
    // meanwhile does no harm, because the copied pointer keeps its State alive.
    captures = g_captures;
  }
  for (const auto& c : captures) {
    std::lock_guard lock(c->mu);
    c->records.push_back(Record{level, std::string(target), std::string(message), fields});
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

void emit(Level level, std::string_view target, std::string_view message,
          std::vector<Field> fields) {
  try {
    // Captures come before the filter and need no installed logger, so they also receive events
    // that the filter would discard.
    if (g_any_capture.load(std::memory_order_relaxed)) to_captures(level, target, message, fields);
    const std::shared_ptr<Logger> logger = current_logger();
    if (!logger || !logger->filter.enabled(level, target)) return;
    // One reading of the clock serves both outputs, so the file and standard output show the same
    // timestamp for an event.
    const Clock::time_point now = logger->clock();
    if (logger->writer) logger->writer->push(file_line(now, level, target, message, fields));
    if (logger->to_stdout) {
      const std::string line = stdout_line(now, level, target, message, fields, logger->color);
      // The line is built before the lock is taken, and the lock keeps lines from different
      // threads from mixing.
      std::lock_guard lock(g_stdout_mu);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  } catch (...) {
    // Logging never takes the caller down; the event is lost.
  }
}

bool enabled(Level level, std::string_view target) {
  const std::shared_ptr<Logger> logger = current_logger();
  return logger && logger->filter.enabled(level, target);
}

// ---------------------------------------------------------------------------------------------
// Filter

namespace {

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The numbers are compared with the level's own number in Filter::enabled. "off" is 5, one above
// error at 4, so no event reaches it.
std::optional<int> parse_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "trace") return 0;
  if (lower == "debug") return 1;
  if (lower == "info") return 2;
  if (lower == "warn") return 3;
  if (lower == "error") return 4;
  if (lower == "off") return 5;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    // Refusing brackets and quotes makes a directive such as net[io]=debug fail the parse instead
    // of becoming a target that matches nothing.
    if (u <= 0x20 || c == '[' || c == ']' || c == '{' || c == '}' || c == '=' || c == '"')
      return false;
  }
  return true;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing comma is handled as one more empty item: for
  // "info," start becomes 5, the item is empty and is skipped. After the last item start is size +
  // 1, which ends the loop.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string_view item =
        trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is first tried as a level, which then applies to all targets through the empty
      // prefix. Otherwise it is a target let through at every level.
      if (auto lvl = parse_level(item)) {
        f.directives_.push_back({"", *lvl});
      } else if (valid_target(item)) {
        f.directives_.push_back({std::string(item), 0});
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim(item.substr(0, eq));
    const auto lvl = parse_level(trim(item.substr(eq + 1)));
    // One bad directive rejects the whole text rather than being skipped, so the caller falls back
    // to its default.
    if (!valid_target(target) || !lvl) return std::nullopt;
    f.directives_.push_back({std::string(target), *lvl});
  }
  if (f.directives_.empty()) return std::nullopt;
  return f;
}

Filter Filter::info_default() {
  Filter f;
  f.directives_.push_back({"", 2});
  return f;
}

Filter Filter::from_env() {
  const char* v = std::getenv("VARNHOLM_LOG");
  if (v == nullptr) return info_default();
  if (auto f = parse(v)) return *f;
  return info_default();
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (target.substr(0, d.target.size()) != d.target) continue;
    // The longest matching prefix wins, and >= lets a later directive replace an earlier one of
    // equal length. With "info,keys=debug", a debug event from keys passes (1 >= 1) while one from
    // log does not (1 < 2).
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // A target that no directive matches is off, so "keys=debug" alone silences everything else.
  return best != nullptr && static_cast<int>(level) >= best->min_level;
}

// ---------------------------------------------------------------------------------------------
// Formats, sweep

std::string log_file_name(Clock::time_point time) { return "varnholm.log." + date_text(time); }

std::string format_timestamp(Clock::time_point time) {
  // Rounding down, not towards zero, keeps the fraction positive before 1970 too: -0.25 s splits
  // into second -1 and 750000 microseconds.
  const auto us = std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch());
  const auto secs = std::chrono::floor<std::chrono::seconds>(us);
  const long long micros = (us - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[128];  // room for any int the compiler cannot rule out
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  return buf;
}

std::size_t sweep_old_logs(const fs::path& dir, Clock::time_point now) {
  // The limit is 7 days. Only entries strictly older go, so one exactly 7 days old stays.
  const auto cutoff = now - std::chrono::seconds(604800);
  const auto cutoff_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(cutoff.time_since_epoch()).count();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::size_t deleted = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    struct stat st {};
    // lstat judges a symbolic link by its own age, not its target's, and unlink then removes only
    // the link. Entries that cannot be examined are passed over.
    if (::lstat(p.c_str(), &st) != 0) continue;
    const long long mtime_ns =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (mtime_ns >= cutoff_ns) continue;
    // unlink refuses folders, so a sub-folder is never removed.
    if (::unlink(p.c_str()) == 0) ++deleted;
  }
  return deleted;
}

// ---------------------------------------------------------------------------------------------
// GLib messages

namespace {

Level glib_level(GLogLevelFlags flags) {
  // Several bits can be set at once, so the most severe are tested first. Whatever matches none of
  // the tests is logged as debug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
  return Level::Debug;
}

std::string_view glib_field_text(const GLogField& f) {
  if (f.value == nullptr) return {};
  const char* s = static_cast<const char*>(f.value);
  // GLib marks a zero-terminated string with a negative length; otherwise the value has the given
  // number of bytes and need not end in a zero.
  if (f.length < 0) return std::string_view(s);
  return std::string_view(s, static_cast<std::size_t>(f.length));
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                             gpointer user_data) {
  // The writer function stays installed after logging ends, so without a logger the message is
  // handed back to GLib's default output.
  if (!current_logger()) return g_log_writer_default(flags, fields, n_fields, user_data);
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      // An empty domain is ignored, which leaves "glib" as the target for the filter to match.
      if (auto d = glib_field_text(fields[i]); !d.empty()) domain = d;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = glib_field_text(fields[i]);
    }
  }
  emit(glib_level(flags), domain, message);
  // GLib ends the process after a fatal message: write the line out before that happens.
  if (flags & G_LOG_FLAG_FATAL) {
    // The wait is bounded, so a hung disk can delay the end of the process but not prevent it.
    if (const auto logger = current_logger(); logger && logger->writer)
      logger->writer->flush_for(kExitFlushBound);
  }
  return G_LOG_WRITER_HANDLED;
}

void install_glib_writer() {
  // GLib allows one writer per process; it stays and follows whatever logging is installed.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Installation

LogOptions default_log_options() {
  LogOptions options;
  options.dir = platform::logs_dir();
  if (const char* v = std::getenv("VARNHOLM_LOG")) options.filter = v;
  const char* no_color = std::getenv("NO_COLOR");
  // Colour goes off only for a non-empty NO_COLOR; a variable set to nothing counts as unset.
  options.color = no_color == nullptr || *no_color == '\0';
  return options;
}

LogGuard init_logging() { return init_logging(default_log_options()); }

LogGuard init_logging(const LogOptions& options) {
  auto logger = std::make_shared<Logger>();
  // This clock is called both by logging threads and by the writer thread, so one supplied in the
  // options must allow concurrent calls.
  logger->clock = options.clock ? options.clock : [] { return Clock::now(); };
  logger->to_stdout = options.to_stdout;
  logger->color = options.color;
  if (options.filter) {
    // A filter text that does not parse is ignored without a message, and the logger keeps its
    // info default.
    if (auto f = Filter::parse(*options.filter)) logger->filter = *f;
  }
  // Without a folder there is no file; standard output still carries every event.
  if (auto made = platform::ensure_private_dir(options.dir); !made) {
    std::fprintf(stderr, "#varnholm: failed to create log dir %s: %s\n", options.dir.c_str(),
                 made.error().c_str());
  } else {
    logger->writer = std::make_unique<Writer>(options.dir, options.queue_capacity, logger->clock,
                                              options.stop_wait);
  }
  std::shared_ptr<Logger> previous;
  {
    // The new logger is installed before the old one stops, so events arriving meanwhile go to the
    // new one. Stopping may wait for the disk and is left until the lock is released, because
    // emit() needs that lock for each event.
    std::lock_guard lock(g_logger_mu);
    logger->id = g_next_logger_id++;
    previous = std::move(g_logger);
    g_logger = logger;
  }
  // An event that took the old logger just before the swap may push after this stop; its file line
  // is then counted as dropped.
  if (previous && previous->writer) previous->writer->stop();
  if (options.capture_glib) install_glib_writer();
  if (options.sweep) sweep_old_logs(options.dir, logger->clock());
  return LogGuard(logger->id);
}

LogGuard::~LogGuard() {
  if (id_ == 0) return;
  std::shared_ptr<Logger> mine;
  {
    std::lock_guard lock(g_logger_mu);
    // The id test keeps a guard from ending logging that a later init_logging installed. Moving
    // out of g_logger leaves it null, so later events find no logger.
    if (g_logger && g_logger->id == id_) mine = std::move(g_logger);
  }
  // Events already holding the logger finish their push before the writer goes.
  if (mine && mine->writer) mine->writer->stop();
}

LogGuard::LogGuard(LogGuard&& other) noexcept : id_(other.id_) { other.id_ = 0; }

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    // Takes over the current id and, when the block ends, shuts down the logging this guard held.
    // If other's logger has already replaced that one, the ids differ and nothing is stopped.
    LogGuard old(std::move(*this));
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void LogGuard::flush() {
  const std::shared_ptr<Logger> logger = current_logger();
  // A guard whose logger has been replaced must not wait on the new logger's writer, so this does
  // nothing then.
  if (logger && logger->id == id_ && logger->writer) logger->writer->flush();
}

bool LogGuard::flush_for(std::chrono::milliseconds limit) {
  const std::shared_ptr<Logger> logger = current_logger();
  if (logger && logger->id == id_ && logger->writer) return logger->writer->flush_for(limit);
  // With no writer of its own to wait for, the guard reports success, as nothing is pending.
  return true;
}

std::size_t LogGuard::dropped() const {
  const std::shared_ptr<Logger> logger = current_logger();
  if (logger && logger->id == id_ && logger->writer) return logger->writer->dropped();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Captures

Capture::Capture() : state_(std::make_shared<State>()) {
  std::lock_guard lock(g_capture_mu);
  g_captures.push_back(state_);
  // Updated under g_capture_mu together with the list, here and in the destructor, so the flag
  // cannot end up disagreeing with it.
  g_any_capture = true;
}

Capture::~Capture() {
  std::lock_guard lock(g_capture_mu);
  std::erase(g_captures, state_);
  g_any_capture = !g_captures.empty();
}

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy made under the lock, so the caller can read it while other threads go on
  // logging.
  return state_->records;
}

void Capture::clear() {
  std::lock_guard lock(state_->mu);
  state_->records.clear();
}

}  // namespace varnholm::log
