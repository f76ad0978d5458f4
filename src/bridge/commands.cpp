#include "bridge/commands.h"

#include <algorithm>

#include "clipboard/clipboard.h"
#include "log/log.h"
#include "platform/text.h"

namespace varnholm::bridge {

Null debug_log(const DebugLogArgs& args) {
  log::Level level = log::Level::Info;
  if (args.level == "warn") level = log::Level::Warn;
  if (args.level == "error") level = log::Level::Error;
  // Redacted first (a phrase split by line breaks still reads as a phrase), then cleaned of
  // characters that could hide or reorder what a reader of the log sees.
  log::emit(level, "frontend", platform::remove_control_and_bidi(log::redact_log_text(args.msg)));
  return Null{};
}

bool app_launch_is_runner(const AppHandle& app) {
  return std::any_of(app.args.begin(), app.args.end(),
                     [](const std::string& a) { return a == "--runner"; });
}

tl::expected<Null, std::string> clipboard_write_with_autoclear(AutoclearArgs&& args,
                                                               AppHandle& app) {
  if (app.clipboard == nullptr) return tl::make_unexpected(std::string("clipboard unavailable"));
  auto written = clipboard::clipboard_write_with_autoclear(*app.clipboard, std::move(args.text),
                                                           args.ttl_secs);
  if (!written) return tl::make_unexpected(std::move(written.error()));
  return Null{};
}

}  // namespace varnholm::bridge
