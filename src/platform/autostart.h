// The per-user launch-at-login entry: an XDG autostart desktop file that starts the executable
// with the given arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::platform {

struct AutostartEntry {
  std::string app_id;                // file name stem: <app_id>.desktop
  std::string name;                  // shown by session managers
  std::filesystem::path executable;  // absolute path
  std::vector<std::string> args;     // e.g. {"--autostart"}
};

// $XDG_CONFIG_HOME/autostart/<app_id>.desktop (~/.config when XDG_CONFIG_HOME is unset).
std::filesystem::path autostart_path(std::string_view app_id);

// The desktop file's text for the entry (Exec quoted as the desktop-entry rules require).
std::string autostart_file_text(const AutostartEntry& entry);

// True when the file exists, starts this entry's command line and is not switched off
// (Hidden=true or X-GNOME-Autostart-enabled=false).
tl::expected<bool, std::string> autostart_is_enabled(const AutostartEntry& entry);

// Writes the file (atomically; the folder is created when missing).
tl::expected<void, std::string> autostart_enable(const AutostartEntry& entry);

}  // namespace varnholm::platform
