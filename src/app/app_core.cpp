#include "app/app_core.h"

#include <algorithm>
#include <cctype>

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

}  // namespace varnholm::app
