#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#ifdef VARNHOLM_TEST_BUILD
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#endif

#include "platform/hex.h"
#include "platform/random.h"

namespace varnholm::platform {
namespace fs = std::filesystem;

namespace {

FileError io_error(const char* what) {
  return FileError{FileError::Kind::Io, std::string(what) + ": " + std::strerror(errno)};
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

#ifdef VARNHOLM_TEST_BUILD
// Test builds only: VARNHOLM_TEST_CRASH_AT="<step>" or "<step>@<n>" makes the process kill
// itself with SIGKILL at that step of its n-th atomic write (first by default), so crash tests
// can stop a save exactly between write, fsync and rename. Steps: created, half-written,
// written, synced, renamed.
bool crash_requested(const char* step) {
  static std::atomic<unsigned> writes{0};
  const char* want = std::getenv("VARNHOLM_TEST_CRASH_AT");
  if (want == nullptr) return false;
  std::string_view wanted(want);
  unsigned nth = 1;
  if (auto at = wanted.find('@'); at != std::string_view::npos) {
    nth = static_cast<unsigned>(std::strtoul(want + at + 1, nullptr, 10));
    wanted = wanted.substr(0, at);
  }
  if (std::strcmp(step, "created") == 0) writes.fetch_add(1);
  return wanted == step && writes.load() == nth;
}
void crash_point(const char* step) {
  if (crash_requested(step)) ::raise(SIGKILL);
}
#else
inline void crash_point(const char*) {}
#endif

std::string temporary_prefix(const fs::path& target) {
  std::string prefix = ".";
  prefix.append(target.filename().string()).append(".tmp-");
  return prefix;
}

// Removes the target's temporaries last written before the cutoff (all of them without one).
std::size_t remove_temporaries_before(const fs::path& target,
                                      std::optional<fs::file_time_type> cutoff) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = temporary_prefix(target);
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code file_ec;
    // The writer makes regular files only: anything else of that name (a link) is not its own.
    if (!fs::is_regular_file(it->symlink_status(file_ec)) || file_ec) continue;
    if (cutoff) {
      const auto written = it->last_write_time(file_ec);
      if (file_ec || written >= *cutoff) continue;
    }
    if (fs::remove(it->path(), file_ec)) ++removed;
  }
  return removed;
}

// A save killed before its rename leaves its temporary file behind. It is sealed, but after a
// password change it would still open with the old password, so leftovers are removed by the
// next successful save. Only files old enough that no save can still be writing them are touched.
void remove_stale_temporaries(const fs::path& target) {
  remove_temporaries_before(target, fs::file_time_type::clock::now() - std::chrono::minutes(2));
}

}  // namespace

tl::expected<void, FileError> write_file_atomic(const fs::path& target,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t max_bytes) {
  // What could not be read back is never written: the earlier file stays whole and readable.
  if (bytes.size() > max_bytes) {
    return tl::make_unexpected(FileError{
        FileError::Kind::TooLarge,
        "file would exceed " + std::to_string(cap_in_mib(max_bytes)) + " MiB; nothing was saved"});
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    std::string name = temporary_prefix(target);
    name.append(random_hex(8));
    tmp = dir / name;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return tl::make_unexpected(io_error("create temporary file"));
  }
  if (fd < 0) return tl::make_unexpected(io_error("create temporary file"));

  auto fail = [&](const char* what) {
    FileError e = io_error(what);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return tl::make_unexpected(e);
  };
  crash_point("created");
#ifdef VARNHOLM_TEST_BUILD
  if (crash_requested("half-written")) {
    (void)write_all(fd, bytes.first(bytes.size() / 2));
    ::raise(SIGKILL);
  }
#endif
  if (!write_all(fd, bytes)) return fail("write");
  crash_point("written");
  if (::fsync(fd) != 0) return fail("fsync");
  crash_point("synced");
  if (::close(fd) != 0) {
    fd = -1;
    return fail("close");
  }
  fd = -1;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename");
  crash_point("renamed");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  remove_stale_temporaries(target);
  return {};
}

std::size_t remove_temporaries(const fs::path& target) {
  return remove_temporaries_before(target, std::nullopt);
}

tl::expected<std::vector<std::uint8_t>, FileError> read_file(const fs::path& path,
                                                             std::size_t max_bytes) {
  const FileError not_regular{FileError::Kind::Io, "not a regular file"};
  // A FIFO, device, folder or link is refused before anything could block on it; the check is
  // made again on the open descriptor, which cannot be swapped under us.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return tl::make_unexpected(FileError{FileError::Kind::NotFound, "file not found"});
    return tl::make_unexpected(io_error("stat"));
  }
  if (!S_ISREG(st.st_mode)) return tl::make_unexpected(not_regular);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return tl::make_unexpected(FileError{FileError::Kind::NotFound, "file not found"});
    if (errno == ELOOP) return tl::make_unexpected(not_regular);
    return tl::make_unexpected(io_error("open"));
  }
  if (::fstat(fd, &st) != 0) {
    FileError e = io_error("stat");
    ::close(fd);
    return tl::make_unexpected(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(not_regular);
  }
  const FileError too_large{FileError::Kind::Io, "file too large"};
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return tl::make_unexpected(too_large);
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError e = io_error("read");
      ::close(fd);
      return tl::make_unexpected(e);
    }
    if (n == 0) break;
    // The file may grow while it is read: the cap holds for what is read, not only the size.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return tl::make_unexpected(too_large);
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

tl::expected<bool, FileError> file_exists(const fs::path& path) {
  // lstat: a link at the path is something present (a dangling one too), never "no file", so
  // nothing is written over it; the reader then refuses it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return tl::make_unexpected(io_error("stat"));
}

}  // namespace varnholm::platform
