// Where the wallet keeps its files. One helper computes every folder so no module can
// drift into a shared temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace varnholm::platform {

// $APPDATA/Varnholm when APPDATA is set, else $XDG_DATA_HOME/Varnholm, else
// ~/.local/share/Varnholm. Not created here.
std::filesystem::path data_dir();
// data_dir()/logs
std::filesystem::path logs_dir();
// data_dir()/vaults
std::filesystem::path vaults_dir();
// $XDG_CONFIG_HOME/varnholm, else ~/.config/varnholm (holds the user-scope protection key).
std::filesystem::path config_dir();
// $XDG_RUNTIME_DIR when set, else data_dir()/run (private, for the single-instance socket).
std::filesystem::path runtime_dir();
// The user's home folder ($HOME, else the password database).
std::filesystem::path home_dir();

// Creates the folder and its missing parents; new folders get mode 0700.
tl::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace varnholm::platform
