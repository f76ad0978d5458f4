/*
 * Starts a program at login through a desktop-entry file in the user's autostart folder. Enabling
 * builds the file's text from the entry and writes it atomically. The enabled check builds the
 * same Exec line again and looks for it in the file on disk, so both directions depend on one
 * quoting routine.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"

namespace varnholm::platform {

namespace {

// One argument of an Exec line: always quoted, with the characters the desktop-entry rules
// reserve inside quotes escaped, and "%" doubled so it is not read as a field code.
std::string quote_exec_arg(std::string_view arg) {
  // For example, 50% becomes "50%%" and a$b becomes "a\$b", quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// The file format's own escaping of string values (a backslash becomes two).
std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Two layers, and the order matters: arguments are quoted first, then the whole line is escaped as
// a file value. One backslash in an argument therefore ends up as four in the file.
std::string exec_line(const AutostartEntry& entry) {
  std::string exec = quote_exec_arg(entry.executable.string());
  for (const auto& arg : entry.args) (exec += ' ') += quote_exec_arg(arg);
  return escape_value(exec);
}

std::filesystem::path config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and ~/.config is used.
  if (xdg && *xdg == '/') return xdg;
  return home_dir() / ".config";
}

}  // namespace

std::filesystem::path autostart_path(std::string_view app_id) {
  return config_home() / "autostart" / (std::string(app_id) + ".desktop");
}

std::string autostart_file_text(const AutostartEntry& entry) {
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=" << escape_value(entry.name) << "\n"
      << "Exec=" << exec_line(entry) << "\n"
      << "Terminal=false\n"
      << "NoDisplay=true\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

// A missing file means disabled, while other read errors are passed on. A file that starts another
// path or other arguments also counts as disabled.
tl::expected<bool, std::string> autostart_is_enabled(const AutostartEntry& entry) {
  auto bytes = read_file(autostart_path(entry.app_id));
  if (!bytes) {
    if (bytes.error().kind == FileError::Kind::NotFound) return false;
    return tl::make_unexpected(bytes.error().message);
  }
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  const std::string want_exec = "Exec=" + exec_line(entry);
  bool exec_matches = false;
  for (std::string line; std::getline(in, line);) {
    if (line == want_exec) exec_matches = true;
    // Either line switches the entry off, even when the Exec line matched earlier.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return exec_matches;
}

tl::expected<void, std::string> autostart_enable(const AutostartEntry& entry) {
  const auto path = autostart_path(entry.app_id);
  if (auto made = ensure_private_dir(path.parent_path()); !made)
    return tl::make_unexpected(made.error());
  const std::string text = autostart_file_text(entry);
  auto written =
      write_file_atomic(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!written) return tl::make_unexpected(written.error().message);
  return {};
}

}  // namespace varnholm::platform
