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

// Reads a whole regular file (refusing symbolic links at the last component).
tl::expected<std::vector<std::uint8_t>, FileError> read_file(const std::filesystem::path& path);

// Whether the path exists: true / false for "exists" / "not found"; an error for anything else
// (permission, I/O), which callers must not mistake for "no file".
tl::expected<bool, FileError> file_exists(const std::filesystem::path& path);

}  // namespace varnholm::platform
