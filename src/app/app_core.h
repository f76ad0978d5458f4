// The parts of the desktop shell that are plain rules, kept free of GTK so they can be tested
// without a display.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/single_instance.h"

namespace varnholm::app {

inline constexpr std::string_view kLogTarget = "varnholm_lib";
inline constexpr std::string_view kAppOrigin = "varnholm://app";
inline constexpr std::string_view kEntryUri = "varnholm://app/";

// True when an argument equals "--runner" exactly (the program path included).
bool has_runner_flag(const std::vector<std::string>& args);

// The app's own origin: scheme "varnholm", host "app", no port, no user part.
bool is_app_origin_uri(std::string_view uri);
// A blob: URL created by the app's own page ("blob:varnholm://app/<uuid>").
bool is_app_blob_uri(std::string_view uri);
// Links the system's handler may open: https, mailto and tel only.
bool external_link_allowed(std::string_view uri);

// A file name for a download: the last path component of the suggestion with control
// characters and separators removed; "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The success answer to a page request, {"ok":true,"value":<value_text>}, built in one buffer
// of its final size: a growing string would leave earlier copies of a secret answer (a phrase)
// in freed memory. The caller wipes the result after sending it.
std::string ok_envelope(std::string_view value_text);

// What the running instance does with a second start.
struct SecondStartPlan {
  bool runner = false;             // send "run-autostake-now", nothing else
  std::string event;               // "run-autostake-now" or "single-instance"
  nlohmann::ordered_json payload;  // null, or {"args": [...], "cwd": "..."}
  std::string log_message;
  bool show_window = false;  // only while no tray item can bring the window back
};
SecondStartPlan plan_second_start(const platform::SecondStart& start, bool tray_registered);

// The desktop session's display from the user manager's environment (the output of
// `systemctl --user show-environment`, one NAME=value per line): DISPLAY, WAYLAND_DISPLAY and
// XAUTHORITY as given there. Empty unless DISPLAY or WAYLAND_DISPLAY has a value.
std::vector<std::pair<std::string, std::string>> session_display_env(std::string_view listing);

// A background run waiting for the desktop's display still answers second starts: a "--runner"
// start is acknowledged and dropped (this run is that run); a normal start is answered "busy" and
// ends the wait, so the run makes way for the app at once. `probe` asks for the display (and
// takes it when found); it runs at once and then every `probe_every` until `limit` has passed.
enum class DisplayWait { Found, NormalStart, TimedOut };
DisplayWait wait_for_display(const platform::InstanceLock& instance,
                             const std::function<bool()>& probe, std::chrono::milliseconds limit,
                             std::chrono::milliseconds probe_every);

// A normal start that a background run answered "busy": waits for the run to end and becomes the
// instance, or, when another start became it meanwhile, hands this start over to that one as any
// second start does. Answers the lock (this start is the instance now) or nullopt (handed over and
// accepted); an error when neither happened within `limit`.
tl::expected<std::optional<platform::InstanceLock>, std::string> start_after_runner(
    const std::filesystem::path& dir, std::string_view app_id, const platform::SecondStart& start,
    std::chrono::milliseconds limit);

}  // namespace varnholm::app
