/*
 * Works out the app's folders from environment variables, with fixed places under the home folder
 * as fallback, and creates private folders on demand. The path functions touch no folder; callers
 * pass the result to ensure_private_dir when it has to exist. The environment is read anew on
 * every call, so a changed variable moves later results.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace varnholm::platform {
namespace fs = std::filesystem;

namespace {
// An empty variable counts as unset.
const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}
}  // namespace

fs::path home_dir() {
  if (const char* h = env_nonempty("HOME")) return h;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* out = nullptr;
  // pw_dir points into buf, so the path must be built before this function returns.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir) {
    return out->pw_dir;
  }
  return "/";
}

fs::path data_dir() {
  if (const char* appdata = std::getenv("APPDATA"); appdata != nullptr && *appdata != '\0') {
    return fs::path(appdata) / "Varnholm";
  }
  // A relative path is ignored, because it would depend on the current folder.
  if (const char* xdg = env_nonempty("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "Varnholm";
  }
  return home_dir() / ".local" / "share" / "Varnholm";
}

fs::path logs_dir() { return data_dir() / "logs"; }
fs::path vaults_dir() { return data_dir() / "vaults"; }

fs::path config_dir() {
  if (const char* xdg = env_nonempty("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "varnholm";
  }
  return home_dir() / ".config" / "varnholm";
}

fs::path runtime_dir() {
  if (const char* xdg = env_nonempty("XDG_RUNTIME_DIR"); xdg && fs::path(xdg).is_absolute()) {
    return xdg;
  }
  return data_dir() / "run";
}

// Creates parents first; the recursion ends at an existing folder. A folder that already exists is
// accepted with whatever mode and owner it has, so callers that need privacy check that
// themselves.
tl::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = ensure_private_dir(parent); !r) return r;
  }
  // Another process may create the folder in between; EEXIST is fine as long as the check below
  // finds a directory.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::make_unexpected(std::string(std::strerror(errno)));
  }
  if (!fs::is_directory(dir, ec)) return tl::make_unexpected(std::string("not a directory"));
  return {};
}

}  // namespace varnholm::platform
