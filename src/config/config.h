// The configuration record the desktop shell starts from. It is part of the program: nothing
// here reads a file or the environment at run time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "config/assets.h"

namespace varnholm::config {

inline constexpr int kIconSize = 16;
using IconRgba = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // straight RGBA

struct WindowConfig {
  std::string label = "main";
  std::string title = "Varnholm";
  std::string entry = "index.html";
  int width = 1280, height = 800;
  int min_width = 960, min_height = 640;
  bool visible_at_start = false;  // the page shows the window (not in runner mode)
  bool centered = true;
  bool resizable = true;
  bool decorations = true;
  bool file_drop = true;
  std::string theme = "dark";
  std::array<std::uint8_t, 3> background = {4, 4, 6};
};

struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};

// What the page may call of the shell's plug-ins. The page's own core commands are not
// subject to it.
struct Capability {
  std::string id = "default";
  std::vector<std::string> windows = {"main"};
  std::span<const PluginCommand> commands;

  bool allows(std::string_view plugin, std::string_view command) const noexcept;
};

// Self-update settings; the endpoint and the public key are build settings and never logged.
struct UpdateConfig {
  std::string endpoint;
  std::string pubkey;
  std::string ca_file;
  std::string install_mode = "passive";
};

struct AppConfig {
  std::string identifier = "com.varnholm.wallet";
  std::string product_name = "Varnholm";
  std::string version = "0.0.29";
  IconRgba icon{};
  WindowConfig window;
  std::string csp;
  Capability capability;
  UpdateConfig update;
  // Scripts the shell injects into the page, and their CSP hashes ('sha256-…').
  std::vector<std::string_view> injected_scripts;
  std::vector<std::string_view> injected_script_hashes;
  const AssetTable* assets = nullptr;
};

// The 31 outside origins the page may connect to, in the policy's order.
std::span<const std::string_view> outside_origins() noexcept;

// The granted plug-in commands (113 entries).
std::span<const PluginCommand> granted_plugin_commands() noexcept;

// The content-security policy: ten directives, connect-src carrying 'self', ipc:, the local
// IPC origin and the outside origins; script-src carrying the hashes of injected scripts.
// `extra_connect` follows the outside origins (the loopback fixture sources of test builds).
std::string build_csp(std::span<const std::string_view> origins,
                      std::span<const std::string_view> script_hashes,
                      std::span<const std::string_view> extra_connect = {});

// Loopback sources that test builds add to connect-src so the real window can reach fixture
// chain servers; empty in every other build.
std::span<const std::string_view> loopback_connect_sources() noexcept;

// The refusal text for a plug-in command outside the capability.
std::string plugin_refusal_text(std::string_view plugin, std::string_view command);

// The application icon (16 × 16 RGBA), also used by the tray.
IconRgba default_icon() noexcept;

AppConfig build_app_config();

// Builds the record on its own thread with an 8 MiB stack and waits for it. Errors:
// "unable to create thread with 8MiB stack" when the thread cannot be started, or
// kConfigPanicked when building failed inside the thread.
inline constexpr std::string_view kConfigPanicked = "configuration panicked during its creation";
tl::expected<AppConfig, std::string> build_app_config_on_thread();

}  // namespace varnholm::config
