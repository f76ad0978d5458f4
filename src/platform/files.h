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
  enum class Kind { NotFound, Io };
  Kind kind;
  std::string message;  // strerror text or a short description; never file contents
};

// Writes the bytes to a unique temporary file beside the target (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600), fsyncs it, renames it over the target and fsyncs the folder. On any failure the
// temporary file is removed and the target is left as it was.
tl::expected<void, FileError> write_file_atomic(const std::filesystem::path& target,
                                                std::span<const std::uint8_t> bytes);

// The most any sealed or settings file of the data folder may hold (a wallet file with hundreds
// of wallets is well under 1 MiB); larger files are refused before anything is allocated.
inline constexpr std::size_t kMaxDataFileBytes = 4u << 20;  // 4 MiB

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
