/*
 * Decides what the shell may do without touching a window: which addresses belong to the app,
 * which links may leave it, how a download is named and what a second start leads to. These rules
 * are plain functions of their arguments. The last two functions block their caller and are two
 * sides of one exchange: wait_for_display ends when a normal start knocks, and start_after_runner
 * is that start, knocking until the lock is free or someone accepts it. Both measure with the
 * steady clock, so setting the system time does not move a deadline.
 */
#include "app/app_core.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace varnholm::app {

bool has_runner_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--runner") != args.end();
}

bool is_app_origin_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_blob_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) &&
         uri.substr(kBlob.size()).starts_with(std::string(kAppOrigin) + "/");
}

bool external_link_allowed(std::string_view uri) {
  auto starts_ci = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(uri[i])) != prefix[i]) return false;
    return true;
  };
  if (starts_ci("https://")) return uri.size() > 8;
  return (starts_ci("mailto:") && uri.size() > 7) || (starts_ci("tel:") && uri.size() > 4);
}

std::string safe_download_name(std::string_view suggested) {
  // Both kinds of slash count, and leading dots go further down: "../../.profile" becomes
  // ".profile" and then "profile", so no hidden file and no parent folder can be named.
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) name.push_back(static_cast<char>(c));
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  if (name.size() > 200) name.resize(200);
  return name.empty() ? "download" : name;
}

std::string ok_envelope(std::string_view value_text) {
  constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
  // An empty value would leave nothing after "value": and make the envelope invalid JSON, so it is
  // sent as null.
  const std::string_view value = value_text.empty() ? std::string_view("null") : value_text;
  std::string envelope;
  envelope.reserve(kHead.size() + value.size() + 1);
  envelope.append(kHead).append(value).push_back('}');
  return envelope;
}

SecondStartPlan plan_second_start(const platform::SecondStart& start, bool tray_registered) {
  SecondStartPlan plan;
  if (has_runner_flag(start.args)) {
    plan.runner = true;
    plan.event = "run-autostake-now";
    plan.payload = nullptr;
    plan.log_message = "second instance is --runner -- triggering in-app background auto-stake";
    return plan;
  }
  plan.event = "single-instance";
  plan.payload = nlohmann::ordered_json::object();
  plan.payload["args"] = start.args;
  plan.payload["cwd"] = start.cwd;
  plan.log_message = "second instance attempted — focusing main";
  plan.show_window = !tray_registered;
  return plan;
}

std::vector<std::pair<std::string, std::string>> session_display_env(std::string_view listing) {
  std::vector<std::pair<std::string, std::string>> found;
  bool display = false;
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    // Without a final newline, substr(0, npos) above took the whole rest, so the listing becomes
    // empty and the loop ends after this line.
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    // systemd quotes values with special characters as $'...': no display name needs that.
    if (value.empty() || value.starts_with("$'")) continue;
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") display = true;
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "XAUTHORITY")
      found.emplace_back(std::string(name), std::string(value));
  }
  if (!display) found.clear();
  return found;
}

DisplayWait wait_for_display(const platform::InstanceLock& instance,
                             const std::function<bool()>& probe, std::chrono::milliseconds limit,
                             std::chrono::milliseconds probe_every) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const auto deadline = Clock::now() + limit;
  const auto normal = [](const platform::SecondStart& s) { return !has_runner_flag(s.args); };
  for (;;) {
    if (probe()) return DisplayWait::Found;
    // Capped at the deadline: with a limit of 5 s and a probe every 2 s, probes run at about 0, 2
    // and 4 s and the wait ends at 5 s without another.
    const auto next_probe = std::min(Clock::now() + probe_every, deadline);
    for (auto now = Clock::now(); now < next_probe; now = Clock::now()) {
      // Rounded up, since a remainder below one millisecond would become a wait of 0 and make the
      // loop spin.
      const auto left = std::chrono::ceil<milliseconds>(next_probe - now);
      if (!instance.primary()) {
        std::this_thread::sleep_for(left);
        continue;
      }
      if (!instance.wait_for_peer(left)) continue;
      auto start = instance.accept_one(normal);
      if (start && normal(*start)) return DisplayWait::NormalStart;
    }
    if (Clock::now() >= deadline) return DisplayWait::TimedOut;
  }
}

tl::expected<std::optional<platform::InstanceLock>, std::string> start_after_runner(
    const std::filesystem::path& dir, std::string_view app_id, const platform::SecondStart& start,
    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // A failed hand-over is treated like "busy", because the holder may be just ending; the next
    // round's acquire finds out. The deadline is checked after the attempt, so even a limit of
    // zero gets one try.
    auto lock = platform::InstanceLock::acquire(dir, app_id);
    if (!lock) return tl::make_unexpected(lock.error());
    if (lock->primary()) return std::optional<platform::InstanceLock>(std::move(*lock));
    // Still the run ("busy"), or whoever took its place: that one takes this start over.
    auto answer = lock->hand_over(start);
    if (answer && *answer == platform::HandOverAnswer::Accepted)
      return std::optional<platform::InstanceLock>();
    if (Clock::now() >= deadline)
      return tl::make_unexpected(std::string("a background auto-stake run did not end in time"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace varnholm::app
