/*
 * Finds, fetches and installs a newer build of the program. A check fetches the manifest, compares
 * its version with the running one and returns the offer, whose address and signature a later
 * install uses. The install downloads the package into memory, verifies it there, and then writes
 * a temporary file that is renamed over the executable. Both requests go through one fetch routine
 * with HTTPS rules and a size limit, and both paths use the same test of the target. Errors travel
 * back as text, and a relaunch is a separate step for the caller after a successful install.
 */
#include "update/update.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "log/log.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

namespace varnholm::update {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "varnholm_lib::update";
// 1 MiB for the manifest and, below, 512 MiB for the package; both bodies are held in memory, so
// these limits also bound memory use.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;

using Progress = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// Takes the number as an argument because any later call may overwrite errno; callers must read it
// first.
std::string errno_text(int error) { return std::system_category().message(error); }

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

// State that libcurl hands back to both callbacks as their user pointer; it must outlive the
// transfer.
struct Download {
  std::vector<std::uint8_t> bytes;
  std::size_t limit = 0;
  bool too_large = false;
  const Progress* progress = nullptr;
  std::optional<std::uint64_t> reported;  // bytes at the last progress call
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t n = size * count;
  // Tested before the insert, so the buffer never exceeds the limit: with a limit of 1048576 and
  // 1048570 bytes held, 6 more are accepted and 7 abort.
  if (download.bytes.size() + n > download.limit) {
    download.too_large = true;
    return 0;  // aborts the transfer
  }
  download.bytes.insert(download.bytes.end(), data, data + n);
  return n;
}

// Returning 0 lets the transfer continue. The first call reports even 0 bytes, because an empty
// `reported` differs from every number.
int on_progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto& download = *static_cast<Download*>(user);
  // libcurl also calls while nothing arrives; report only new bytes.
  if (download.progress != nullptr && *download.progress &&
      download.reported != static_cast<std::uint64_t>(done)) {
    download.reported = static_cast<std::uint64_t>(done);
    std::optional<std::uint64_t> known;
    // libcurl gives 0 while the size is unknown, and the receiver then gets no total.
    if (total > 0) known = static_cast<std::uint64_t>(total);
    (*download.progress)(static_cast<std::uint64_t>(done), known);
  }
  return 0;
}

// GET over HTTPS only (redirects too), trusting settings.ca_file when given.
tl::expected<std::vector<std::uint8_t>, std::string> fetch(const UpdateSettings& settings,
                                                           const std::string& url,
                                                           std::size_t limit,
                                                           const Progress* progress) {
  if (!is_https(url)) return tl::unexpected("update address is not https: " + url);
  static std::once_flag once;
  // Global initialisation runs once per process, even when several threads fetch at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return tl::unexpected(std::string("update request failed: out of memory"));
  Download download;
  download.limit = limit;
  download.progress = progress;
  // Stays empty when libcurl has no detail to add; the generic text for the code is used then.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The first address was checked above, but a redirect could name another scheme, so the
  // restriction is repeated for redirects.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
  // Keeps libcurl from using signals, which are unsuitable in a process with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Turns HTTP statuses of 400 and above into errors; otherwise an error page would be returned as
  // if it were the manifest or package.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // There is no limit on the total time: a slow download may go on, but one below 1 byte per
  // second for 60 seconds is given up.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Refuses early when the server announces too large a size; on_data catches the bodies whose
  // size is not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "varnholm-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);
  if (progress != nullptr && *progress) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &download);
    // Progress calls are off by default in libcurl, so setting the callback alone would have no
    // effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(c);
  // Must come before the general test: an abort by on_data arrives as a plain write error, and the
  // flag tells the real cause.
  if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return tl::unexpected(std::string("update request failed: answer too large"));
  }
  if (code != CURLE_OK) {
    return tl::unexpected("update request failed: " +
                          std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  // A member is not moved implicitly on return, so without the move the whole body would be
  // copied.
  return std::move(download.bytes);
}

tl::expected<fs::path, std::string> resolve_executable(const fs::path& given) {
  std::error_code ec;
  // An empty path means the running program. With a given path `ec` stays clear, so the next test
  // concerns the link read alone.
  const fs::path path = given.empty() ? fs::read_symlink("/proc/self/exe", ec) : given;
  if (ec) return tl::unexpected("cannot find the running executable: " + ec.message());
  // Replace the file itself, not a symbolic link that points at it.
  fs::path real = fs::canonical(path, ec);
  if (ec)
    return tl::unexpected("cannot find the executable " + path.string() + ": " + ec.message());
  if (!fs::is_regular_file(real, ec)) {
    return tl::unexpected("the executable is not a regular file: " + real.string());
  }
  return real;
}

// The executable is replaced by renaming a new file over it, which needs write access to its
// folder.
tl::expected<fs::path, std::string> replaceable_executable(const fs::path& given) {
  auto path = resolve_executable(given);
  if (!path) return path;
  // The file's own write permission does not matter, since a rename changes the folder's entry.
  // This is an early answer; the later steps still handle their own failures.
  if (access(path->parent_path().c_str(), W_OK | X_OK) != 0) {
    return tl::unexpected("no update can be installed: " + path->parent_path().string() +
                          " is not writable");
  }
  return path;
}

// Writes the bytes beside `target`, gives them `mode`, syncs and renames them over it, then
// syncs the folder. The temporary file is removed on every failure.
tl::expected<void, std::string> replace_file(const fs::path& target,
                                             const std::vector<std::uint8_t>& bytes, mode_t mode) {
  const fs::path folder = target.parent_path();
  // For /opt/app/tool the template is /opt/app/.tool.update-XXXXXX. Being in the same folder keeps
  // both names on one filesystem, which an atomic rename needs.
  std::string name = ".";
  name.append(target.filename().string()).append(".update-XXXXXX");
  std::string temp = (folder / name).string();
  // Fills in the X characters in place, so `temp` holds the real name from here on.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected("cannot write the update: " + errno_text(errno));
  const auto fail = [&](const char* what) {
    // Saved first, because close and unlink may change errno.
    const int error = errno;
    close(fd);
    unlink(temp.c_str());
    return tl::unexpected(std::string("cannot write the update: ") + what + ": " +
                          errno_text(error));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    // A write may accept fewer bytes than asked; the loop continues from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so without this the new program could not be
  // executed. fchmod is not subject to the umask.
  if (fchmod(fd, mode) != 0) return fail("chmod");
  // The contents must reach the disk before the rename, or a crash could leave the final name on
  // an incomplete file.
  if (fsync(fd) != 0) return fail("fsync");
  // A failure here does not go through `fail`, which would close the descriptor a second time.
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return tl::unexpected("cannot write the update: close: " + errno_text(error));
  }
  // A process already running the old file keeps using it; the name leads to the new one from
  // here.
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return tl::unexpected("cannot install the update: " + errno_text(error));
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // the rename is done; a failed folder sync cannot be undone anyway
    close(dir);
  }
  return {};
}

}  // namespace

tl::expected<std::optional<UpdateInfo>, std::string> check_for_update(
    const UpdateSettings& settings, std::string_view current_version) {
  // Parsed before the request, so a bad current version costs no network traffic.
  const auto current = parse_version(current_version);
  if (!current) return tl::unexpected("invalid current version: " + std::string(current_version));
  auto body = fetch(settings, settings.endpoint, kMaxManifestBytes, nullptr);
  if (!body) return tl::unexpected(body.error());
  // A view into `body`, which must stay alive while the manifest is parsed.
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  auto manifest = parse_manifest(text, settings.platform_key);
  if (!manifest) return tl::unexpected(manifest.error());
  const auto offered = parse_version(manifest->version);
  if (!offered) return tl::unexpected(std::string("invalid version in update manifest"));
  // Equal and older versions both end here, before the target is tested, so an unwritable folder
  // is an error only when there is something newer to install.
  if (compare_versions(*offered, *current) <= 0) return std::nullopt;
  if (auto target = replaceable_executable(settings.executable); !target) {
    return tl::unexpected(target.error());
  }
  // Filled by position and all fields are strings, so a changed order would still compile.
  return UpdateInfo{manifest->version,  std::string(current_version),
                    manifest->pub_date, manifest->notes,
                    manifest->url,      manifest->signature};
}

// Key, signature and package are checked before anything on disk is touched. The target is tested
// here again because this function can also be called directly, without the early test of
// download_and_install.
tl::expected<void, std::string> install_package(const UpdateSettings& settings,
                                                const std::vector<std::uint8_t>& package,
                                                std::string_view signature_text,
                                                const fs::path& executable) {
  const auto key = parse_minisign_key(settings.pubkey);
  if (!key) return tl::unexpected(key.error());
  const auto signature = parse_minisign_signature(signature_text);
  if (!signature) return tl::unexpected(signature.error());
  if (auto verified = verify_minisign(*key, *signature, package); !verified) {
    return tl::unexpected(verified.error());
  }
  const auto target = replaceable_executable(executable);
  if (!target) return tl::unexpected(target.error());
  struct stat info {};
  if (stat(target->c_str(), &info) != 0) {
    return tl::unexpected("cannot read the executable's mode: " + errno_text(errno));
  }
  // Drops the file-type bits and keeps the permissions: 0100755 becomes 0755.
  return replace_file(*target, package, info.st_mode & 07777);
}

// The target comes from `executable`, not from settings.executable; an empty path again means the
// running program.
tl::expected<void, std::string> download_and_install(const UpdateSettings& settings,
                                                     const UpdateInfo& info,
                                                     const fs::path& executable,
                                                     Progress progress) {
  // Refuse early, before a long download that could not be installed.
  if (auto target = replaceable_executable(executable); !target) {
    return tl::unexpected(target.error());
  }
  auto package = fetch(settings, info.url, kMaxPackageBytes, &progress);
  if (!package) return tl::unexpected(package.error());
  auto installed = install_package(settings, *package, info.signature, executable);
  if (installed) {
    log::info(kTarget, "update installed",
              {{"version", info.version}, {"previous_version", info.current_version}});
  }
  return installed;
}

tl::expected<void, std::string> relaunch(const fs::path& executable,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  // Gives the new program an argv[0] even when no arguments were passed.
  if (copy.empty()) copy.push_back(executable.string());
  std::vector<char*> argv;
  // The pointers refer to the strings in `copy`, which must not change or go away before execv.
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(executable.c_str(), argv.data());
  return tl::unexpected("relaunch failed: " + errno_text(errno));
}

// The platform key and the executable path keep the defaults of their struct.
UpdateSettings default_settings() {
  UpdateSettings settings;
  settings.endpoint = VARNHOLM_UPDATE_ENDPOINT_VALUE;
  settings.pubkey = VARNHOLM_UPDATE_PUBKEY_VALUE;
  settings.ca_file = VARNHOLM_UPDATE_CAFILE_VALUE;
  return settings;
}

}  // namespace varnholm::update
