/*
 * Turns a cadence and a time of day into the text of a systemd timer and service. normalise brings
 * the request into range, and next_slot and on_calendar turn the resulting slot into the calendar
 * line for timer_text. resolve_executable and runner_environment gather what service_text puts
 * between quotes; both pass it through unit_safe first, and service_text relies on that because it
 * escapes nothing but percent signs. The files themselves are written by the caller.
 */
#include "schedule/units.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/paths.h"
#include "schedule/gate.h"

namespace varnholm::schedule {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string two_digits(std::uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

// Decodes one UTF-8 sequence at `i`; nullopt for anything but the shortest form of a scalar.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length, 0 for a byte that cannot start a sequence. For C3 A9
  // the length is 2 and the value (0x03 << 6) | 0x29 = 0xE9. On failure `i` stays put, so the
  // caller chooses where to resume.
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 0x2) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest value for each length, indexed by `len`: C0 80 decodes to 0, below 0x80, and is
  // refused as an overlong form.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

std::string double_char(std::string_view text, char c) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == c) out += c;
  }
  return out;
}

}  // namespace

// Out-of-range input is clamped, not refused: cadence 0 becomes 1 and hour 30 becomes 23.
// on_calendar needs this, as a step of 0 would divide by zero.
Slot normalise(std::uint32_t cadence_hours, std::uint32_t time_hh, std::uint32_t time_mm) {
  return Slot{std::clamp<std::uint32_t>(cadence_hours, 1, 168),
              std::min<std::uint32_t>(time_hh, 23), std::min<std::uint32_t>(time_mm, 59)};
}

std::time_t next_slot(const Slot& slot, std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  // mktime carries a day past the month's end into the next month, and tm_isdst = -1 lets it work
  // out daylight saving for that date. A slot equal to `now` does not count, so the search moves
  // on to the next day.
  for (int day = 0; day < 3; ++day) {
    std::tm at = tm;
    at.tm_mday += day;
    at.tm_hour = static_cast<int>(slot.hh);
    at.tm_min = static_cast<int>(slot.mm);
    at.tm_sec = 0;
    at.tm_isdst = -1;
    std::time_t t = std::mktime(&at);
    if (t > now) return t;
  }
  return now + 86400;
}

std::string on_calendar(const Slot& slot, std::time_t now) {
  const std::string minute = two_digits(slot.mm) + ":00";
  if (slot.cadence_hours == 168) {
    std::time_t first = next_slot(slot, now);
    std::tm tm{};
    localtime_r(&first, &tm);
    return std::string(kWeekdays[tm.tm_wday]) + " *-*-* " + two_digits(slot.hh) + ":" + minute;
  }
  // The hour list starts afresh at midnight, so the step must divide 24: a cadence of 10 goes down
  // to 8. Cadences from 24 to 167 wake daily, and the gate in gate.cpp ends the wakes that come
  // too early.
  std::uint32_t step = 24;
  if (slot.cadence_hours < 24) {
    step = slot.cadence_hours;
    while (24 % step != 0) --step;
  }
  if (step == 24) return "*-*-* " + two_digits(slot.hh) + ":" + minute;
  if (step == 1) return "*-*-* *:" + minute;
  std::vector<std::uint32_t> hours;
  // Starting at the remainder keeps the chosen hour in the list: hour 14 with step 8 gives
  // 06,14,22.
  for (std::uint32_t h = slot.hh % step; h < 24; h += step) hours.push_back(h);
  std::string list;
  for (auto h : hours) {
    if (!list.empty()) list += ',';
    list += two_digits(h);
  }
  return "*-*-* " + list + ":" + minute;
}

std::filesystem::path unit_dir() {
  // config_dir() is <XDG_CONFIG_HOME or ~/.config>/varnholm: the same rule systemd follows.
  return platform::config_dir().parent_path() / "systemd" / "user";
}

// Texts end up inside double quotes on one unit line, so a quote or backslash could change where
// the value ends and a line break could start a new directive. Percent signs pass, since
// service_text doubles them.
bool unit_safe(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto cp = next_code_point(text, i);
    if (!cp) return false;
    if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return false;
    if (*cp == '"' || *cp == '\'' || *cp == '\\') return false;
  }
  return true;
}

tl::expected<std::string, std::string> check_executable(std::string path) {
  if (!unit_safe(path))
    return tl::make_unexpected(
        std::string("could not resolve exe path: unsupported character in path"));
  return path;
}

tl::expected<std::string, std::string> resolve_executable(const std::filesystem::path& proc_exe) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(proc_exe, ec);
  if (ec) return tl::make_unexpected("could not resolve exe path: " + ec.message());
  std::string text = exe.string();
  // Linux adds this suffix to the link's target once the running file is unlinked. A file whose
  // real name ends this way is refused too.
  constexpr std::string_view kDeleted = " (deleted)";
  struct stat st {};
  if ((text.size() > kDeleted.size() && text.ends_with(kDeleted)) ||
      ::stat(text.c_str(), &st) != 0 || !exe.is_absolute()) {
    // The file we run from is gone (replaced or removed): a unit naming it could not start.
    return tl::make_unexpected(
        "could not resolve exe path: " +
        std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  return check_executable(std::move(text));
}

// A user service gets the manager's environment, not this process's, so the variables that choose
// directories are copied into the unit. An empty value counts as unset.
tl::expected<std::vector<std::pair<std::string, std::string>>, std::string> runner_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    if (!unit_safe(value))
      return tl::make_unexpected(std::string("unsupported character in environment value: ") +
                                 name);
    env.emplace_back(name, value);
  }
  return env;
}

std::string replace_invalid_utf8(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t start = i;
    if (next_code_point(raw, i)) {
      out.append(raw.substr(start, i - start));
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text right after a bad byte survives; a three-byte
      // sequence cut after two bytes gives two replacement marks.
      i = start + 1;
    }
  }
  return out;
}

std::string timer_text(const std::string& calendar) {
  return "[Unit]\n"
         "Description=Varnholm background auto-staking schedule\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=" +
         calendar +
         "\n"
         "Persistent=true\n"
         "AccuracySec=1min\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::string service_text(const std::string& executable,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  // Specifiers (%) are expanded everywhere in a unit; the executable's path is not subject to
  // variable expansion, so a "$" in it stays as it is.
  std::string exec = double_char(executable, '%');
  // The time-out sits above the run's display wait and its own deadline (gate.h), so the manager
  // never ends a run in the middle of a broadcast.
  std::string text =
      "[Unit]\n"
      "Description=Varnholm background auto-staking run\n"
      "After=graphical-session.target\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart=\"" +
      exec +
      "\" --runner\n"
      "TimeoutStartSec=" +
      std::to_string(kServiceTimeout.count()) + "min\n";
  // The quotes keep a value with spaces in one piece, and a value such as "a%b" is written as
  // "a%%b" so that systemd reads back the single sign.
  for (const auto& [name, value] : env)
    text += "Environment=\"" + name + "=" + double_char(value, '%') + "\"\n";
  return text;
}

}  // namespace varnholm::schedule
