// Self-update: the release manifest over HTTPS, a strict version comparison, the download of the
// new executable, its minisign signature checked against the built-in public key, and the
// installation by atomic replacement of the executable, followed by a relaunch.
//
// check_for_update and download_and_install block (network); run them on a worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::update {

struct UpdateSettings {
  std::string endpoint;  // https address of the release manifest
  std::string pubkey;    // minisign public key: the bare Base64 key, the key file's text, or
                         // the Base64 of the key file's text
  std::string
      ca_file;  // extra CA bundle to trust instead of the system's (test builds); "" = system
  std::string platform_key = "linux-x86_64";
  // The executable an update would replace; empty means the running one (/proc/self/exe).
  std::filesystem::path executable = {};
};

// Settings from the build (endpoint, public key, CA file); the platform key of this machine.
UpdateSettings default_settings();

struct UpdateInfo {
  std::string version, current_version, date, body, url, signature;
};

// Fetches the manifest and answers the offered update when its version is strictly newer than
// `current_version` (nullopt otherwise). An error text when the manifest cannot be fetched or
// read, when it offers nothing for this platform, or when the executable cannot be replaced by
// this user (no update can be installed).
tl::expected<std::optional<UpdateInfo>, std::string> check_for_update(
    const UpdateSettings& settings, std::string_view current_version);

// Downloads the package, verifies its signature against settings.pubkey, and replaces
// `executable` with it atomically (written beside it, synced, given the old file's mode,
// renamed over it). On any error the executable is left untouched. `progress` (may be empty)
// is called with the bytes received so far and the total when known.
tl::expected<void, std::string> download_and_install(
    const UpdateSettings& settings, const UpdateInfo& info, const std::filesystem::path& executable,
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)> progress);

// Verifies `package` against `signature_text` (a .minisig file's text, or its Base64) and
// replaces `executable` with it as download_and_install does. Exposed for callers that fetched
// the package themselves.
tl::expected<void, std::string> install_package(const UpdateSettings& settings,
                                                const std::vector<std::uint8_t>& package,
                                                std::string_view signature_text,
                                                const std::filesystem::path& executable);

// Replaces this process with `executable` started with `args` (args[0] is the program name as
// given to this process). Returns only on failure, with the error text.
tl::expected<void, std::string> relaunch(const std::filesystem::path& executable,
                                         const std::vector<std::string>& args);

}  // namespace varnholm::update
