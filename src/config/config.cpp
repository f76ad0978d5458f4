/*
 * Assembles the settings the app starts from: the page's security policy, the plugin commands it
 * may call, the injected script, an icon drawn in code, the update source and the embedded page.
 * build_app_config() gathers them from constants, generated data and build-time macros, and
 * build_csp() joins the source lists into one policy string. build_app_config_on_thread() runs the
 * same assembly on a thread with a stack of known size and turns a failed start or an exception
 * into an error text. The grant table here is what ends up in the config's capability.
 */
#include "config/config.h"

#include <pthread.h>

#include <cmath>
#include <exception>
#include <optional>

#include "config/config_generated.h"

#ifndef VARNHOLM_UPDATE_ENDPOINT
#error "VARNHOLM_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef VARNHOLM_UPDATE_PUBKEY
#error "VARNHOLM_UPDATE_PUBKEY must be set by the build"
#endif
#ifndef VARNHOLM_UPDATE_CAFILE
// Optional, unlike the two settings above: the build goes on without it.
#define VARNHOLM_UPDATE_CAFILE ""
#endif

namespace varnholm::config {

namespace {

// Each entry grants one exact plugin and command pair. The same command name under two plugins
// needs two entries, as "set_icon" has for menu and tray. Adding a line widens what
// Capability::allows() accepts once the table is in the config.
constexpr PluginCommand kGranted[] = {
    // application
    {"app", "bundle_type"},
    {"app", "identifier"},
    {"app", "name"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"app", "supports_multiple_windows"},
    {"app", "version"},
    {"app", "shell_version"},
    // events
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    // images
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "new"},
    {"image", "rgba"},
    {"image", "size"},
    // menus
    {"menu", "append"},
    {"menu", "create_default"},
    {"menu", "get"},
    {"menu", "insert"},
    {"menu", "is_checked"},
    {"menu", "is_enabled"},
    {"menu", "items"},
    {"menu", "new"},
    {"menu", "popup"},
    {"menu", "prepend"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"},
    {"menu", "set_enabled"},
    {"menu", "set_icon"},
    {"menu", "set_text"},
    {"menu", "text"},
    // paths
    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},
    // resources
    {"resources", "close"},
    // tray
    {"tray", "get_by_id"},
    {"tray", "new"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_icon_with_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_title"},
    {"tray", "set_tooltip"},
    {"tray", "set_visible"},
    // web view
    {"webview", "get_all_webviews"},
    {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    // window (no hide, no unminimize: the page can show its window but not hide it)
    {"window", "activity_name"},
    {"window", "available_monitors"},
    {"window", "close"},
    {"window", "current_monitor"},
    {"window", "cursor_position"},
    {"window", "get_all_windows"},
    {"window", "inner_position"},
    {"window", "inner_size"},
    {"window", "internal_toggle_maximize"},
    {"window", "is_always_on_top"},
    {"window", "is_closable"},
    {"window", "is_decorated"},
    {"window", "is_enabled"},
    {"window", "is_focused"},
    {"window", "is_fullscreen"},
    {"window", "is_maximizable"},
    {"window", "is_maximized"},
    {"window", "is_minimizable"},
    {"window", "is_minimized"},
    {"window", "is_resizable"},
    {"window", "is_visible"},
    {"window", "minimize"},
    {"window", "monitor_from_point"},
    {"window", "outer_position"},
    {"window", "outer_size"},
    {"window", "primary_monitor"},
    {"window", "scale_factor"},
    {"window", "scene_identifier"},
    {"window", "set_focus"},
    {"window", "set_title"},
    {"window", "show"},
    {"window", "theme"},
    {"window", "title"},
    {"window", "toggle_maximize"},
    // clipboard
    {"clipboard", "clear"},
    {"clipboard", "read_text"},
    {"clipboard", "write_text"},
    // dialogs
    {"dialog", "message"},
    {"dialog", "open"},
    {"dialog", "save"},
    // operating-system information
    {"os", "platform"},
    {"os", "version"},
    // process
    {"process", "exit"},
    {"process", "restart"},
    // self-update
    {"updater", "check"},
    {"updater", "download"},
    {"updater", "download_and_install"},
    {"updater", "install"},
    // opening links
    {"opener", "open"},
};

}  // namespace

// Both names must match exactly, including case; there are no wildcards, and an empty list refuses
// everything. With the table above, "window" and "show" pass while "window" and "hide" do not.
bool Capability::allows(std::string_view plugin, std::string_view command) const noexcept {
  for (const PluginCommand& granted : commands)
    if (granted.plugin == plugin && granted.command == command) return true;
  return false;
}

std::span<const std::string_view> outside_origins() noexcept { return generated::kOutsideOrigins; }

std::span<const PluginCommand> granted_plugin_commands() noexcept { return kGranted; }

std::span<const std::string_view> loopback_connect_sources() noexcept {
#ifdef VARNHOLM_LOOPBACK_CSP
  // Static, because the returned span only points at the array; a local array would be gone once
  // the function returned.
  static constexpr std::string_view kLoopback[] = {"http://127.0.0.1:*", "ws://127.0.0.1:*"};
  return kLoopback;
#else
  return {};
#endif
}

// Origins, hashes and extra sources are inserted as given, without quoting or checking. A hash
// must therefore arrive with its single quotes, and no entry may contain a space or semicolon,
// since those separate sources and directives.
std::string build_csp(std::span<const std::string_view> origins,
                      std::span<const std::string_view> script_hashes,
                      std::span<const std::string_view> extra_connect) {
  std::string script_src = "'self'";
  for (std::string_view hash : script_hashes) (script_src += ' ') += hash;
  // WebKit's own IPC origin stands in for the framework's local IPC origin. No http origin of
  // this machine: the bridge never uses one, and it would let the page reach local servers.
  std::string connect_src = "'self' ipc:";
  for (std::string_view origin : origins) (connect_src += ' ') += origin;
  for (std::string_view source : extra_connect) (connect_src += ' ') += source;
  // The pairs copy script_src and connect_src, so both strings must be complete before this point.
  // The frame-ancestors, base-uri and form-action directives are spelled out because default-src
  // does not cover them.
  const std::pair<std::string_view, std::string> directives[] = {
      {"default-src", "'self'"},
      {"img-src", "'self' data: blob: https:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"script-src", script_src},
      {"connect-src", connect_src},
      {"font-src", "'self' data:"},
      {"object-src", "'none'"},
      {"frame-ancestors", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'none'"},
  };
  std::string csp;
  for (const auto& [name, sources] : directives) {
    // The separator goes before every directive but the first, so the policy starts "default-src
    // 'self'; img-src" and has no trailing semicolon.
    if (!csp.empty()) csp += "; ";
    ((csp += name) += ' ') += sources;
  }
  return csp;
}

// For "window" and "hide" the text is "plugin command not allowed: window.hide".
std::string plugin_refusal_text(std::string_view plugin, std::string_view command) {
  std::string text = "plugin command not allowed: ";
  ((text += plugin) += '.') += command;
  return text;
}

IconRgba default_icon() noexcept {
  // A rounded dark tile with a light ring, drawn so the tray has something recognisable
  // without shipping an image file.
  IconRgba icon{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // 7.5 is the midpoint of pixel indices 0 to 15. This centre and the radii below are fixed
      // numbers, so they have to change together with kIconSize.
      const double dx = x - 7.5, dy = y - 7.5;
      const double r = std::sqrt(dx * dx + dy * dy);
      // Rows follow each other from the top, four bytes per pixel: at 16 pixels a row, x 7 and y 2
      // start at byte (2 * 16 + 7) * 4 = 156.
      std::uint8_t* p = &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      // Skipped pixels stay transparent only because the icon starts zeroed. Pixel (0, 0) has r of
      // about 10.6 and is skipped, while (0, 7), at about 7.5, is painted.
      if (r > 7.9) continue;  // transparent corner
      // Pixel (7, 2) lies about 5.5 from the centre and gets the ring colour; (7, 7), at about
      // 0.7, gets the tile colour.
      const bool ring = r > 4.2 && r < 6.4;
      p[0] = ring ? 0x7c : 0x10;
      p[1] = ring ? 0xc4 : 0x14;
      p[2] = ring ? 0xff : 0x1c;
      p[3] = 0xff;
    }
  }
  return icon;
}

AppConfig build_app_config() {
  AppConfig config;
  config.icon = default_icon();
  config.injected_scripts = {generated::kBridgeScript};
  config.injected_script_hashes.assign(generated::kInjectedScriptHashes.begin(),
                                       generated::kInjectedScriptHashes.end());
  // Has to follow the hash assignment: built earlier, the policy would list no script hashes.
  config.csp =
      build_csp(outside_origins(), config.injected_script_hashes, loopback_connect_sources());
  config.capability.commands = granted_plugin_commands();
  config.update.endpoint = VARNHOLM_UPDATE_ENDPOINT;
  config.update.pubkey = VARNHOLM_UPDATE_PUBKEY;
  config.update.ca_file = VARNHOLM_UPDATE_CAFILE;
  // A borrowed pointer: the table must outlive every copy of the config.
  config.assets = &embedded_assets();
  return config;
}

namespace {

// Lives in the waiting caller's stack frame and is written by the worker. The config stays empty
// until the build has finished without throwing.
struct ThreadResult {
  std::optional<AppConfig> config;
  bool panicked = false;
};

void* config_thread_main(void* arg) {
  auto* result = static_cast<ThreadResult*>(arg);
  // An exception leaving a thread's start function would end the whole process, so it becomes a
  // flag here. Its message is dropped and the caller reports a fixed text.
  try {
    result->config = build_app_config();
  } catch (...) {
    result->panicked = true;
  }
  return nullptr;
}

}  // namespace

// The caller blocks until the worker is done, so the thread provides stack space, not parallel
// work.
tl::expected<AppConfig, std::string> build_app_config_on_thread() {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  ThreadResult result;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return tl::make_unexpected(std::string("unable to create thread with 8MiB stack"));
  pthread_t thread;
  // The size must be set before the thread is created; if setting it fails, no thread is started.
  const bool started = pthread_attr_setstacksize(&attr, kStack) == 0 &&
                       pthread_create(&thread, &attr, config_thread_main, &result) == 0;
  // Released before the early return so both outcomes free it; a thread already created no longer
  // needs its attributes.
  pthread_attr_destroy(&attr);
  if (!started) return tl::make_unexpected(std::string("unable to create thread with 8MiB stack"));
  // Linux limits thread names to 15 characters, and this one has 13. The handle stays valid until
  // the join even if the worker has already finished.
  pthread_setname_np(thread, "config-create");
  // No return may come before this join, because the worker writes into this frame. It also makes
  // those writes visible to the checks below.
  pthread_join(thread, nullptr);
  if (result.panicked || !result.config) return tl::make_unexpected(std::string(kConfigPanicked));
  return std::move(*result.config);
}

}  // namespace varnholm::config
