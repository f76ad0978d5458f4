// Whole-file reads and the one atomic writer every replaced-whole file goes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::platform {

struct FileError {
  // TooLarge: a write refused because the bytes would pass the file's cap (nothing written).
  enum class Kind { NotFound, Io, TooLarge };
  Kind kind;
  std::string message;  // strerror text or a short description; never file contents
};

// The most a sealed or settings file of the data folder may hold, read or written alike: what a
// save may write, a later read must accept, or the file is lost to the app. Larger files are
// refused before anything is allocated, larger saves before anything is written.
inline constexpr std::size_t kMaxDataFileBytes = 4u << 20;  // 4 MiB
// The wallet file alone may be larger: every wallet with all its accounts and labels (2,000
// imported wallets of 20 accounts each still fit).
inline constexpr std::size_t kMaxWalletFileBytes = 64u << 20;  // 64 MiB

// A cap in whole MiB, as the refusals name it.
inline std::size_t cap_in_mib(std::size_t max_bytes) { return max_bytes >> 20; }

// Writes the bytes to a unique temporary file beside the target (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600), fsyncs it, renames it over the target and fsyncs the folder. On any failure the
// temporary file is removed and the target is left as it was. Bytes beyond max_bytes are refused
// first (TooLarge, "file would exceed <N> MiB; nothing was saved"): nothing is created at all.
tl::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t max_bytes = kMaxDataFileBytes);

// Removes every temporary file the atomic writer made for the target (a save killed before its
// rename leaves one), whatever its age; answers how many were removed. For files whose leftovers
// must not outlive the file itself, such as a forgotten password.
std::size_t remove_temporaries(const std::filesystem::path& target);

// Reads a whole regular file of at most max_bytes. A FIFO, device, folder or symbolic link at
// the path is refused at once with "not a regular file" (never opened in a way that blocks), a
// larger file with "file too large".
tl::expected<std::vector<std::uint8_t>, FileError> read_file(
    const std::filesystem::path& path, std::size_t max_bytes = kMaxDataFileBytes);

// Whether anything is at the path, a symbolic link (even a dangling one) included: true / false for
// "exists" / "not found"; an error for anything else (permission, I/O), which callers must not
// mistake for "no file".
tl::expected<bool, FileError> file_exists(const std::filesystem::path& path);

}  // namespace varnholm::platform
