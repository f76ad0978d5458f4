/*
 * Runs the logger end to end and checks what reaches the day's file, standard output or standard
 * error. A test fills in LogOptions, gets a LogGuard from init_logging and sends events, which are
 * queued for a writer thread; it must flush or end the guard before it reads the output. The
 * injected clock fixes both the time stamps and the name of the day's file. Logger state and
 * environment variables belong to the process, so the tests keep them to a scope. The redaction
 * tests call redact_log_text directly and need no guard.
 */
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace varnholm::log;
using varnholm::test::EnvGuard;
using varnholm::test::TempDir;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

namespace {

// Seconds and microseconds are added before the cast to the clock's own tick, so the fraction
// survives wherever that tick is a microsecond or finer.
Clock::time_point at(long long unix_seconds, long long micros = 0) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(unix_seconds) + std::chrono::microseconds(micros)));
}

// A missing file gives an empty list, not an error; the wait for the stuck writer polls on that. A
// last line without a newline still counts.
std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Switches off the two side effects, output to the terminal and the clean-up of old files, so that
// a test turns on just what it examines. The clock captures the time by value, so it may run on
// another thread after this function has returned.
LogOptions quiet_options(const fs::path& dir, Clock::time_point now) {
  LogOptions o;
  o.dir = dir;
  o.to_stdout = false;
  o.sweep = false;
  o.clock = [now] { return now; };
  return o;
}

// Needs ordered_json: the plain json type sorts its keys and would hide a change in the order
// written.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The file record

TEST(logFile, JsonLinesCarryTheKeysInTheirFixedOrder) {
  TempDir dir;
  const auto now = at(1797415200, 123456);  // 2026-12-16T10:00:00.123456Z
  {
    LogGuard guard = init_logging(quiet_options(dir.path, now));
    info("varnholm_lib::clipboard::cmd", "clipboard write",
         {{"ttl_secs", 30}, {"label", "zeta"}, {"ok", true}, {"detail", {{"b", 1}, {"a", 2}}}});
    warn("frontend", "line with \"quotes\" and \n newline");
    guard.flush();
  }
  const fs::path file = dir.path / "varnholm.log.2026-12-16";
  ASSERT_TRUE(fs::exists(file));
  const auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);

  const auto first = nlohmann::ordered_json::parse(lines[0]);
  EXPECT_EQ(keys_of(first),
            (std::vector<std::string>{"timestamp", "level", "fields", "target", "threadId"}));
  // The stamp has six decimals and matches the injected microseconds, so it comes from the
  // options' clock and not from the system's.
  EXPECT_EQ(first["timestamp"], "2026-12-16T10:00:00.123456Z");
  EXPECT_EQ(first["level"], "INFO");
  EXPECT_EQ(first["target"], "varnholm_lib::clipboard::cmd");
  EXPECT_TRUE(
      std::regex_match(first["threadId"].get<std::string>(), std::regex(R"(ThreadId\(\d+\))")));
  // "message" first, then the fields in the order the event declares them (not sorted).
  EXPECT_EQ(keys_of(first["fields"]),
            (std::vector<std::string>{"message", "ttl_secs", "label", "ok", "detail"}));
  EXPECT_EQ(first["fields"]["message"], "clipboard write");
  EXPECT_EQ(first["fields"]["ttl_secs"], 30);
  EXPECT_EQ(first["fields"]["label"], "zeta");
  EXPECT_EQ(first["fields"]["ok"], true);
  // Structured values are written as their text.
  EXPECT_EQ(first["fields"]["detail"], R"({"a":2,"b":1})");

  const auto second = nlohmann::ordered_json::parse(lines[1]);
  EXPECT_EQ(second["level"], "WARN");
  // The parsed text equals the input, so quotes and line feeds are escaped in the file. An
  // unescaped line feed would also break the count of two lines above.
  EXPECT_EQ(second["fields"]["message"], "line with \"quotes\" and \n newline");
  // Nothing else: no thread names, file names, line numbers or spans.
  EXPECT_EQ(second.size(), 5u);
}

TEST(logFile, TimestampsAndFileNamesUseUtc) {
  struct Case {
    long long secs;
    long long micros;
    const char* stamp;
    const char* file;
  };
  // The second and third cases are two microseconds apart across the end of a leap day, so the
  // stamp and the file name must roll over together. The microsecond value 1 checks padding to six
  // digits.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000000Z", "varnholm.log.1970-01-01"},
      {1709251199, 999999, "2024-02-29T23:59:59.999999Z", "varnholm.log.2024-02-29"},
      {1709251200, 1, "2024-03-01T00:00:00.000001Z", "varnholm.log.2024-03-01"},
      {1797415200, 123456, "2026-12-16T10:00:00.123456Z", "varnholm.log.2026-12-16"},
  };
  // At +14:00 the last case, 10:00 on the 16th, is midnight on the 17th local time, so a slip
  // would change the file name as well as the stamp.
  EnvGuard tz("TZ", "Pacific/Kiritimati");  // +14:00: a local-time slip would show
  // Makes the C library read TZ again; without it a zone cached earlier could stay in force.
  tzset();
  for (const Case& c : cases) {
    EXPECT_EQ(format_timestamp(at(c.secs, c.micros)), c.stamp) << c.secs;
    EXPECT_EQ(log_file_name(at(c.secs, c.micros)), c.file) << c.secs;
  }
}

TEST(logFile, MovesToTheNextDayAtTheFirstLineAfterMidnight) {
  TempDir dir;
  // Atomic because the writer thread may call the clock while the test changes it. Declared before
  // the guard, so it outlives the thread that reads it by reference.
  std::atomic<long long> now{1797465599};  // 2026-12-16T23:59:59Z
  LogOptions o = quiet_options(dir.path, at(0));
  o.clock = [&now] { return at(now.load()); };
  LogGuard guard = init_logging(o);
  info("varnholm_lib", "before midnight");
  // Puts the first line on disk before the clock moves, whichever thread reads the time. Otherwise
  // it could still be queued at midnight and land in the next day's file.
  guard.flush();
  now = 1797465600;  // 2026-12-17T00:00:00Z
  info("varnholm_lib", "after midnight");
  guard.flush();
  EXPECT_EQ(read_lines(dir.path / "varnholm.log.2026-12-16").size(), 1u);
  ASSERT_EQ(read_lines(dir.path / "varnholm.log.2026-12-17").size(), 1u);
  EXPECT_NE(read_lines(dir.path / "varnholm.log.2026-12-17")[0].find("after midnight"),
            std::string::npos);
}

TEST(logFile, ThreadsAreTold) {
  TempDir dir;
  LogGuard guard = init_logging(quiet_options(dir.path, at(1797415200)));
  info("varnholm_lib", "main");
  // The join guarantees that the worker's line is queued before the flush below asks for
  // everything so far.
  std::thread([] { info("varnholm_lib", "worker"); }).join();
  guard.flush();
  const auto lines = read_lines(dir.path / "varnholm.log.2026-12-16");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(nlohmann::json::parse(lines[0])["threadId"],
            nlohmann::json::parse(lines[1])["threadId"]);
}

TEST(logFile, FilesArePrivateAndAppended) {
  TempDir dir;
  const fs::path logs = dir.path / "Varnholm" / "logs";
  // Two runs on the same day: the second must add to the file and not truncate it, which gives two
  // lines. Both levels of the log folder are missing at first, so the logger has to create them.
  for (int start = 0; start < 2; ++start) {
    LogGuard guard = init_logging(quiet_options(logs, at(1797415200)));
    info("varnholm_lib", "start");
    guard.flush();
  }
  const fs::path file = logs / "varnholm.log.2026-12-16";
  EXPECT_EQ(read_lines(file).size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. Only the owner may read or write
  // the file, and only the owner may enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(logs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// ---------------------------------------------------------------------------------------------
// The filter

TEST(logFilter, VarnholmLogDecidesWhatIsWritten) {
  // For each value: the most verbose level written per target ("-" for none).
  const std::vector<std::string> targets = {"varnholm_lib", "varnholm_lib::clipboard::cmd",
                                            "varnholm_lib::wallets::cmd", "frontend"};
  // The entries of lowest match targets by position, so a new target needs a new entry in each
  // case.
  struct Case {
    const char* value;  // nullptr: unset
    std::vector<std::string> lowest;
  };
  // A bare level is the default for all targets, and name=level covers that target and those below
  // it. The longest match wins: with "warn,varnholm_lib=error,varnholm_lib::wallets=trace" the
  // clipboard target inherits ERROR, the wallets one gets TRACE and frontend falls back to WARN.
  // Without a default, unnamed targets are silent, and a name without a level means TRACE. Spaces
  // and empty entries are skipped, but a value with a malformed entry, or with no entry at all,
  // falls back to INFO.
  const Case cases[] = {
      {nullptr, {"INFO", "INFO", "INFO", "INFO"}},
      {"", {"INFO", "INFO", "INFO", "INFO"}},
      {"debug", {"DEBUG", "DEBUG", "DEBUG", "DEBUG"}},
      {"TRACE", {"TRACE", "TRACE", "TRACE", "TRACE"}},
      {"warn", {"WARN", "WARN", "WARN", "WARN"}},
      {"error", {"ERROR", "ERROR", "ERROR", "ERROR"}},
      {"off", {"-", "-", "-", "-"}},
      {"info,varnholm_lib::clipboard=debug", {"INFO", "DEBUG", "INFO", "INFO"}},
      {"varnholm_lib::clipboard=debug", {"-", "DEBUG", "-", "-"}},
      {"frontend", {"-", "-", "-", "TRACE"}},
      {"warn,varnholm_lib=error,varnholm_lib::wallets=trace", {"ERROR", "ERROR", "TRACE", "WARN"}},
      {" debug , frontend=off ,", {"DEBUG", "DEBUG", "DEBUG", "-"}},
      {"varnholm_lib=verbose", {"INFO", "INFO", "INFO", "INFO"}},
      {"varnholm_lib[span]=debug", {"INFO", "INFO", "INFO", "INFO"}},
      {"=debug", {"INFO", "INFO", "INFO", "INFO"}},
      {",,,", {"INFO", "INFO", "INFO", "INFO"}},
  };
  const std::vector<std::string> levels = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("VARNHOLM_LOG=\"") + c.value + "\"" : "unset");
    TempDir dir;
    EnvGuard appdata("APPDATA", dir.path.c_str());
    EnvGuard filter("VARNHOLM_LOG", c.value);
    {
      // The folder is taken from APPDATA, so both environment guards have to be in place before
      // this call.
      LogOptions o = default_log_options();
      EXPECT_EQ(o.dir, dir.path / "Varnholm" / "logs");
      o.to_stdout = false;
      o.sweep = false;
      LogGuard guard = init_logging(o);
      // One event per level and target, with the level as its text, so the set of lines written
      // shows exactly where the filter cuts.
      for (const auto& t : targets) {
        trace(t, "TRACE");
        debug(t, "DEBUG");
        info(t, "INFO");
        warn(t, "WARN");
        error(t, "ERROR");
      }
      guard.flush();
    }
    std::set<std::string> written;
    // No clock is fixed here, so the file name depends on the day of the run and the whole folder
    // is read. The iterator throws if the folder is missing, so it must exist even when the value
    // is "off".
    for (const auto& entry : fs::directory_iterator(dir.path / "Varnholm" / "logs")) {
      for (const auto& line : read_lines(entry.path())) {
        const auto j = nlohmann::json::parse(line);
        written.insert(j["target"].get<std::string>() + " " + j["level"].get<std::string>());
      }
    }
    std::set<std::string> expected;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (c.lowest[i] == "-") continue;
      bool on = false;
      for (const auto& l : levels) {
        // Once the lowest level is met, on stays true: "INFO" expects INFO, WARN and ERROR but not
        // TRACE or DEBUG.
        on = on || l == c.lowest[i];
        if (on) expected.insert(targets[i] + " " + l);
      }
    }
    EXPECT_EQ(written, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Retention

TEST(logRetention, EntriesOlderThanSevenDaysGoAtStart) {
  TempDir dir;
  const auto now = at(1797415200);
  struct Entry {
    const char* name;
    std::chrono::nanoseconds age;
    bool folder;
    bool kept;
  };
  // Age is taken from the modification time, not from the date in the name, and the limit is
  // exclusive: seven days exactly stays while one millisecond more goes. The age rule covers files
  // of any name but leaves folders alone.
  const Entry entries[] = {
      {"varnholm.log.2026-12-09", 7 * 24h + 1s, false, false},
      {"varnholm.log.2026-12-10", 6 * 24h, false, true},
      {"varnholm.log.2026-12-01", 15 * 24h, false, false},
      {"notes.txt", 30 * 24h, false, false},  // whatever its name
      {"exactly-seven-days", 7 * 24h, false, true},
      {"just-over", 7 * 24h + 1ms, false, false},
      {"old-folder", 30 * 24h, true, true},  // never removed
      {"fresh", 0s, false, true},
  };
  for (const Entry& e : entries) {
    const fs::path p = dir.path / e.name;
    if (e.folder) {
      fs::create_directory(p);
    } else {
      std::ofstream(p) << "x";
    }
    // Splits the time into whole seconds and the rest, as timespec wants them. For "just-over"
    // this is 1797415200 - 604800 s less 1 ms, giving 1796810399 seconds and 999000000
    // nanoseconds, so the file system has to store fractions of a second.
    const auto mtime = (now - e.age).time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(mtime);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(mtime - secs).count();
    // Comes after the file has been written and closed, since a later write would reset its time.
    // The call works on folders too.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << e.name;
  }
  LogOptions o = quiet_options(dir.path, now);
  // The sweep runs as part of the start, so a guard that lives for one statement and logs nothing
  // is enough to trigger it.
  o.sweep = true;
  { LogGuard guard = init_logging(o); }
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.path / e.name), e.kept) << e.name;
}

TEST(logRetention, MissingFolderIsNoError) {
  // The return value is the number of entries removed; a folder that can't be listed counts as
  // nothing to do.
  EXPECT_EQ(sweep_old_logs("/nonexistent/varnholm-logs", Clock::now()), 0u);
}

// ---------------------------------------------------------------------------------------------
// Writer queue, outputs, failures

TEST(logWriter, FullQueueDropsLinesAndNeverTearsOne) {
  struct Case {
    std::size_t capacity;
    int lines;
  };
  // Capacity 0 has to drop each line, and 128000 holds all 5000 so it may drop none. With 16 the
  // number lost depends on how fast the writer runs, so only the total is checked there.
  for (const Case c : {Case{0, 50}, Case{16, 5000}, Case{128000, 5000}}) {
    SCOPED_TRACE(c.capacity);
    TempDir dir;
    LogOptions o = quiet_options(dir.path, at(1797415200));
    o.queue_capacity = c.capacity;
    LogGuard guard = init_logging(o);
    const std::string payload(200, 'q');
    for (int i = 0; i < c.lines; ++i) info("varnholm_lib", payload, {{"i", i}});
    guard.flush();
    const auto lines = read_lines(dir.path / "varnholm.log.2026-12-16");
    for (const auto& line : lines) {
      // With exceptions off, parse returns a discarded value for bad input, so a torn line is
      // reported with its text and the loop goes on.
      EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    }
    // Each line sent is either in the file or counted as dropped, never both and never lost
    // silently. The flush above has to come first, or lines still queued would be missing from
    // both numbers.
    EXPECT_EQ(lines.size() + guard.dropped(), static_cast<std::size_t>(c.lines));
    if (c.capacity == 0) {
      EXPECT_EQ(guard.dropped(), static_cast<std::size_t>(c.lines));
    }
    if (c.capacity == 128000) {
      EXPECT_EQ(guard.dropped(), 0u);
    }
  }
}

TEST(logStdout, HumanReadableCopyHonoursNoColor) {
  struct Case {
    const char* no_color;
    bool escapes;
  };
  // An empty NO_COLOR counts as unset, and any other value turns colour off, not just "1".
  for (const Case c : {Case{nullptr, true}, Case{"", true}, Case{"1", false}, Case{"yes", false}}) {
    SCOPED_TRACE(c.no_color ? c.no_color : "(unset)");
    TempDir dir;
    EnvGuard appdata("APPDATA", dir.path.c_str());
    EnvGuard no_color("NO_COLOR", c.no_color);
    EnvGuard filter("VARNHOLM_LOG", nullptr);
    // Capture starts before the logger and ends after the guard is gone, so the writer's last
    // output falls inside it.
    testing::internal::CaptureStdout();
    {
      // Called without options, so this also covers the defaults: the copy on standard output is
      // on and the filter is at INFO. APPDATA points at the temporary folder to keep the file out
      // of the user's own logs.
      LogGuard guard = init_logging();
      warn("varnholm_lib::vault::cmd", "vault locked", {{"reason", "idle"}, {"n", 3}});
      debug("varnholm_lib", "filtered out");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find('\x1b') != std::string::npos, c.escapes) << out;
    EXPECT_NE(out.find("WARN"), std::string::npos);
    EXPECT_NE(out.find("varnholm_lib::vault::cmd"), std::string::npos);
    EXPECT_NE(out.find("vault locked"), std::string::npos);
    EXPECT_NE(out.find("reason=idle"), std::string::npos);
    EXPECT_NE(out.find("n=3"), std::string::npos);
    EXPECT_EQ(out.find("filtered out"), std::string::npos);
    // The warning takes one line and the filtered debug event adds none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  }
}

TEST(logStdout, ControlCharactersCannotDriveTheTerminal) {
  TempDir dir;
  LogOptions o = quiet_options(dir.path, at(1797415200));
  o.to_stdout = true;
  o.color = false;
  testing::internal::CaptureStdout();
  {
    LogGuard guard = init_logging(o);
    // The text holds the sequence that clears a terminal screen and a line feed that could fake a
    // second log line. Neither may come through raw, so the one newline counted below is the
    // line's own ending.
    info("frontend", "a\x1b[2Jb\nc");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(logInit, UncreatableFolderIsReportedAndStdoutGoesOn) {
  TempDir dir;
  // A regular file where a parent folder is needed makes creation fail for any user, whereas a
  // folder without write permission would not stop root.
  std::ofstream(dir.path / "plain-file") << "x";
  const fs::path logs = dir.path / "plain-file" / "logs";
  LogOptions o = quiet_options(logs, at(1797415200));
  o.to_stdout = true;
  o.color = false;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    LogGuard guard = init_logging(o);
    info("varnholm_lib", "still here");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix. The rest is the system's error text, which varies
  // and is left uncompared.
  EXPECT_EQ(err.rfind("#varnholm: failed to create log dir " + logs.string() + ": ", 0), 0u) << err;
  EXPECT_NE(out.find("still here"), std::string::npos);
}

// Whatever sits at the day's log path that is not a regular file (a FIFO with or without a
// reader, a folder, a link to a file or to nothing) is never opened in a way that blocks nor
// written through: start and end stay prompt, and the day's lines go to standard error, which
// says so once.
TEST(logInit, HostileEntriesAtTheDaysPathSendLinesToStderr) {
  struct Case {
    const char* kind;
    // Puts the entry at the day's path before the logger starts. The parameter named at hides the
    // helper function of that name inside these lambdas.
    std::function<void(const fs::path& at, const fs::path& elsewhere)> plant;
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
      {"fifo with a reader that never reads",
       [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
      {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"link to a file",
       [](const fs::path& at, const fs::path& elsewhere) {
         std::ofstream(elsewhere).flush();
         fs::create_symlink(elsewhere, at);
       }},
      {"dangling link",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    const fs::path logs = dir.path / "logs";
    // The folder has to exist first, both for planting the entry and so that the start itself
    // succeeds and the failure is about the day's file.
    fs::create_directories(logs);
    const fs::path day = logs / "varnholm.log.2026-12-16";
    const fs::path elsewhere = dir.path / "elsewhere.txt";
    c.plant(day, elsewhere);
    int reader = -1;
    // The word "reader" in the kind switches this step on, so rewording that case would change
    // what it tests.
    if (std::string(c.kind).find("reader") != std::string::npos) {
      // O_NONBLOCK lets this end open at once; a plain open for reading waits until a writer
      // appears. With a reader present, a non-blocking open for writing would succeed instead of
      // failing, so the logger can't rely on that failure to recognise a FIFO.
      reader = ::open(day.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
      // The guard ends inside the timed part, so the bound covers start, both lines and shutdown
      // together.
      LogGuard guard = init_logging(quiet_options(logs, at(1797415200)));
      info("varnholm_lib", "first line");
      info("varnholm_lib", "second line");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(took, kExitFlushBound);
    const std::string note = "#varnholm: cannot log to " + day.string() + ": not a regular file";
    // Position 0 means that the note comes before the diverted lines.
    EXPECT_EQ(err.find(note), 0u) << err;
    // Searching from position 1 steps over the note already found, so a second one would show up
    // here.
    EXPECT_EQ(err.find("#varnholm:", 1), std::string::npos) << err;  // said once
    EXPECT_NE(err.find("\"message\":\"first line\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"message\":\"second line\""), std::string::npos) << err;
    if (reader >= 0) {
      char buf[16];
      // Reading gives 0 when no writer holds the pipe and -1 when one does but has sent nothing.
      // Only a positive count would mean that bytes arrived.
      EXPECT_LE(::read(reader, buf, sizeof buf), 0);  // nothing went into the pipe
      ::close(reader);
    }
    // Nothing written through a link, nor a file made at its target.
    if (std::string(c.kind) == "link to a file") {
      EXPECT_EQ(fs::file_size(elsewhere), 0u);
    } else {
      // In the other cases nothing created this file, so its existence would mean that the logger
      // followed the dangling link.
      EXPECT_FALSE(fs::exists(elsewhere));
    }
  }
}

// A writer stuck in the kernel (here: on its clock) never keeps the process from ending: the
// guard waits for it at most its bound, and not at all once a bounded flush has found it stuck.
TEST(logWriter, EndingWaitsForAStuckWriterAtMostTheBound) {
  for (const bool flushed_first : {false, true}) {
    SCOPED_TRACE(flushed_first ? "after a bounded flush gave up" : "at once");
    TempDir dir;
    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      bool open = false;
    };
    // Shared ownership, because a writer that has been left behind can still be waiting on the
    // gate after the guard is gone. The clock holds its own reference and keeps the gate alive.
    auto gate = std::make_shared<Gate>();
    const auto caller = std::this_thread::get_id();
    LogOptions o = quiet_options(dir.path, at(1797415200));
    o.clock = [gate, caller] {
      // Calls from the test's own thread return at once, so sending the event can't hang even if
      // it asks for the time. Any other thread waits until the gate opens.
      if (std::this_thread::get_id() != caller) {  // the writer thread
        std::unique_lock lock(gate->mu);
        gate->cv.wait(lock, [&] { return gate->open; });
      }
      return at(1797415200);
    };
    o.stop_wait = std::chrono::milliseconds(400);
    std::chrono::steady_clock::duration took{};
    {
      LogGuard guard = init_logging(o);
      info("varnholm_lib", "stuck line");
      if (flushed_first) {
        // The line can't be written while the gate is shut, so the flush has to give up after 50
        // ms and say so by returning false.
        EXPECT_FALSE(guard.flush_for(std::chrono::milliseconds(50)));
      }
      const auto start = std::chrono::steady_clock::now();
      // Assigning an empty guard ends the running one here, inside the timing. When the variable
      // goes out of scope there is nothing left to stop.
      guard = LogGuard();  // the guard's end
      took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_LT(took, std::chrono::seconds(2));
    if (!flushed_first) {
      // The guard must really wait, for 400 ms less a margin of 50. After a failed flush it need
      // not wait, so the lower limit applies only to the first case.
      EXPECT_GE(took, std::chrono::milliseconds(350));
    }
    // Let the writer left behind finish its line.
    {
      // The flag is set under the mutex so that the writer can't test it, miss the notification
      // and then sleep for good.
      std::lock_guard lock(gate->mu);
      gate->open = true;
    }
    gate->cv.notify_all();
    const fs::path file = dir.path / "varnholm.log.2026-12-16";
    // Polls for at most 200 x 10 ms, or two seconds, because there is no guard left to flush. It
    // also keeps the temporary folder in scope until the late line is written.
    for (int i = 0; i < 200 && read_lines(file).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_lines(file).size(), 1u);
  }
}

TEST(logInit, NothingIsWrittenAfterTheGuardIsGone) {
  TempDir dir;
  { LogGuard guard = init_logging(quiet_options(dir.path, at(1797415200))); }
  // Sending without a guard must be harmless: the event is dropped without an error.
  info("varnholm_lib", "late");
  // The guard above had logged nothing, so this also shows that the day's file is made at the
  // first line and not at the start.
  EXPECT_FALSE(fs::exists(dir.path / "varnholm.log.2026-12-16"));
  EXPECT_FALSE(enabled(Level::Error, "varnholm_lib"));
}

// GLib, GTK and WebKit report through GLib's structured log; those messages land in the same
// outputs under their own domains as targets.
TEST(logGlib, GlibMessagesJoinTheSameFile) {
  TempDir dir;
  LogGuard guard = init_logging(quiet_options(dir.path, at(1797415200)));
  // GLib expands the format before the logger sees the message. Its warning, message and critical
  // levels map to WARN, INFO and ERROR. G_LOG_LEVEL_ERROR can't be sent from here, since GLib ends
  // the process on it.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s misbehaved", "button");
  g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "plain message");
  g_log("WebKit", G_LOG_LEVEL_DEBUG, "filtered at the default level");
  // A message without a domain is filed under the target "glib", as an empty target could not be
  // named in a filter.
  g_log(nullptr, G_LOG_LEVEL_CRITICAL, "no domain");
  guard.flush();
  std::map<std::string, std::string> seen;  // target -> level
  for (const auto& line : read_lines(dir.path / "varnholm.log.2026-12-16")) {
    const auto j = nlohmann::json::parse(line);
    // Keyed by target, so each domain may send only one message that passes the filter; a second
    // would overwrite the first. The missing WebKit key shows that its debug message was held
    // back.
    seen[j["target"]] =
        j["level"].get<std::string>() + " " + j["fields"]["message"].get<std::string>();
  }
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"Gtk", "WARN widget button misbehaved"},
                                                      {"GLib-GIO", "INFO plain message"},
                                                      {"glib", "ERROR no domain"}}));
}

TEST(logCapture, SeesEveryEventWhateverTheFilter) {
  // No logger is started in this test, so a debug event is recorded even though it has no file or
  // terminal to go to.
  Capture capture;
  debug("varnholm_lib::clipboard::cmd", "scheduled", {{"ttl_secs", 30}});
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::Debug);
  EXPECT_EQ(records[0].target, "varnholm_lib::clipboard::cmd");
  EXPECT_EQ(records[0].message, "scheduled");
  ASSERT_EQ(records[0].fields.size(), 1u);
  EXPECT_EQ(records[0].fields[0].name, "ttl_secs");
}

// ---------------------------------------------------------------------------------------------
// Redaction of the page's messages

namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Steps through the 22 digits by 7, which shares no factor with 22, so each digit comes up once
// before the pattern repeats: "07eF6" and so on. A shorter result is the start of a longer one,
// which the last redaction case depends on.
std::string hex_digits(int n) {
  static const char* digits = "0123456789abcdefABCDEF";
  std::string out;
  for (int i = 0; i < n; ++i) out += digits[(i * 7) % 22];
  return out;
}

}  // namespace

TEST(logRedact, Cases) {
  const std::string g8 = "deadBEEF";
  // Seven groups with a space and one without: 64 digits in 71 characters, and no single run
  // longer than 8.
  const std::string eight_groups = repeat(g8 + " ", 7) + g8;  // 64 digits, single spaces
  // Exactly twelve words, with brackets, commas and a semicolon between them to show that
  // punctuation doesn't break the sequence.
  const std::string twelve =
      "(abandon ability, able about above absent; absorb abstract absurd "
      "abuse access accident";
  const std::string eleven =
      "ability able about above absent absorb abstract absurd abuse "
      "access accident";
  // 1,500 bytes whose 1,024th and 1,025th bytes are one two-byte character (é).
  const std::string long_text = std::string(1023, 'z') + "\xc3\xa9" + std::string(475, 'z');
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // A run of 32 or more hex digits is replaced where it stands. Text that ends in 64 or more
  // digits, adding up groups split by spaces, tabs or line feeds, is replaced whole, as are twelve
  // words in a row of three to eight lower-case letters. So three groups of 21 pass at 63 digits,
  // and a full stop after the last group saves the text. Cutting comes first: 1,000 letters and a
  // space leave room for 23 digits, below the limit of 32.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain text", "wallet created", "wallet created"},
      {"31 hex digits pass", hex_digits(31), hex_digits(31)},
      {"32 hex digits go", "key " + hex_digits(32), "key <hex-redacted>"},
      {"zero, x, 40 digits", "0x" + hex_digits(40), "0x<hex-redacted>"},
      {"hex inside text", "id=" + hex_digits(40) + " end", "id=<hex-redacted> end"},
      {"eight groups of eight at the end", "sig " + eight_groups, "<hex-spillover-redacted>"},
      {"the same groups then a full stop", "sig " + eight_groups + ".",
       "sig " + eight_groups + "."},
      {"groups split by tabs and line feeds add up",
       repeat(g8 + "\t", 4) + repeat(g8 + "\n", 3) + g8, "<hex-spillover-redacted>"},
      {"a carriage return resets", repeat(g8 + " ", 4) + "\r" + repeat(g8 + " ", 3) + g8,
       repeat(g8 + " ", 4) + "\r" + repeat(g8 + " ", 3) + g8},
      {"63 digits at the end pass", repeat(hex_digits(21) + " ", 2) + hex_digits(21),
       repeat(hex_digits(21) + " ", 2) + hex_digits(21)},
      {"one 64-digit run at the end", "x " + hex_digits(64), "<hex-spillover-redacted>"},
      {"twelve phrase-shaped words", twelve, "<mnemonic-shaped-redacted>"},
      {"eleven pass", eleven, eleven},
      {"a capitalised word interrupts",
       "abandon ability able about above Absent absorb abstract "
       "absurd abuse access accident",
       "abandon ability able about above Absent absorb abstract absurd abuse access accident"},
      {"a two-letter word interrupts",
       "abandon ability able about above ab absorb abstract "
       "absurd abuse access accident",
       "abandon ability able about above ab absorb abstract absurd abuse access accident"},
      {"a nine-letter word interrupts",
       "abandon ability able about above abcdefghi absorb "
       "abstract absurd abuse access accident",
       "abandon ability able about above abcdefghi absorb abstract absurd abuse access accident"},
      {"a digit interrupts",
       "abandon ability able about above absent2 absorb abstract absurd "
       "abuse access accident",
       "abandon ability able about above absent2 absorb abstract absurd abuse access accident"},
      {"words split by Unicode spaces",
       "zoo\u3000zoo\u00a0zoo\u2003zoo zoo zoo zoo zoo zoo zoo zoo zoo",
       "<mnemonic-shaped-redacted>"},
      {"twelve words after other text", "phrase: " + eleven + " zoo", "<mnemonic-shaped-redacted>"},
      {"non-ASCII passes", "saved — ok ✓ 日本", "saved — ok ✓ 日本"},
      {"cut before a split character", long_text, std::string(1023, 'z')},
      {"cut at 1,024 bytes", std::string(2000, 'z'), std::string(1024, 'z')},
      {"hex past the cut is not seen", std::string(1000, 'z') + " " + hex_digits(100),
       std::string(1000, 'z') + " " + hex_digits(23)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_log_text(c.in), c.out) << c.what;
  }
}

// Published BIP-39 vectors: every phrase, entropy and seed is caught.
TEST(logRedact, PublishedPhrasesAndSeedsAreCaught) {
  std::ifstream in(std::string(VARNHOLM_FIXTURES) + "/vectors/bip39-english.json");
  // The array is copied out of the temporary document; a reference to it would dangle after this
  // statement.
  const auto vectors = nlohmann::json::parse(in)["vectors"];
  ASSERT_EQ(vectors.size(), 24u);
  for (const auto& v : vectors) {
    const std::string phrase = v["mnemonic"];
    EXPECT_EQ(redact_log_text(phrase), "<mnemonic-shaped-redacted>") << phrase;
    // A closing full stop doesn't spare a phrase as it does grouped digits, and the words around
    // it are lost with it.
    EXPECT_EQ(redact_log_text("restore: " + phrase + "."), "<mnemonic-shaped-redacted>");
    // A seed is 64 bytes, or 128 digits. Alone it ends the text and the whole is replaced; with a
    // word after it, as in the next check, only the run goes and the rest stays readable.
    EXPECT_EQ(redact_log_text(v["seed_hex"].get<std::string>()), "<hex-spillover-redacted>");
    EXPECT_EQ(redact_log_text("seed " + v["seed_hex"].get<std::string>() + " done"),
              "seed <hex-redacted> done");
  }
}
