/*
 * Keeps one process-wide sealed blob and opened payload behind a mutex, and separately manages the
 * protected file that remembers the password. Blob and payload are independent: locking drops the
 * payload and leaves the blob, and an unlock can set a payload with no blob held. Readers get
 * copies, so slow work such as key derivation can run on them without the lock. The file functions
 * use neither this state nor its mutex.
 */
#include "vault/state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"

namespace varnholm::vault {

namespace {

struct VaultState {
  std::mutex mutex;
  std::optional<std::vector<std::uint8_t>> blob;
  std::optional<platform::SecretString> payload;
};

// Initialisation of a function-local static is thread-safe, so the first callers may arrive at the
// same time.
VaultState& state() {
  static VaultState* s = new VaultState();  // never destroyed: commands may run at exit
  return *s;
}

}  // namespace

// Both flags are read under one lock, so they describe the same moment.
VaultFlags vault_flags() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return VaultFlags{s.blob.has_value(), s.payload.has_value()};
}

std::optional<std::vector<std::uint8_t>> vault_blob_copy() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.blob;
}

// Both fields change under one lock, so no reader sees the new blob beside the old payload.
void vault_replace(std::vector<std::uint8_t> blob, platform::SecretString payload) {
  std::optional<platform::SecretString> old;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.blob = std::move(blob);
    old = std::move(s.payload);
    s.payload = std::move(payload);
  }
  // `old` is wiped by its destructor, outside the lock.
}

void vault_set_payload(platform::SecretString payload) {
  // Declared before the guard on purpose of order: locals are destroyed in reverse, so the mutex
  // is released before the old payload is destroyed.
  std::optional<platform::SecretString> old;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  old = std::move(s.payload);
  s.payload = std::move(payload);
}

void vault_drop_payload() {
  std::optional<platform::SecretString> old;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  old = std::move(s.payload);
  // A moved-from optional still counts as holding a value, so without this reset vault_flags would
  // keep reporting the vault as unlocked.
  s.payload.reset();
}

std::optional<platform::SecretString> vault_payload_copy() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.payload) return std::nullopt;
  return s.payload->clone();
}

void vault_replace_blob_if(const std::vector<std::uint8_t>& expected,
                           std::vector<std::uint8_t> blob) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Compares contents byte for byte; when no blob is held or it differs, the new one is dropped
  // without notice to the caller.
  if (s.blob && *s.blob == expected) s.blob = std::move(blob);
}

void vault_forget() {
  std::optional<platform::SecretString> old;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.blob.reset();
  old = std::move(s.payload);
  s.payload.reset();
}

bool is_utf8(std::span<const std::uint8_t> b) noexcept {
  std::size_t i = 0;
  while (i < b.size()) {
    std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    std::uint32_t min;
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
    // them may start a character.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    // Refuses a sequence cut off at the end, and keeps the loop below from reading past the span.
    if (i + n > b.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // The bytes E2 82 AC build 0x2, 0x82, then 0x20AC, which is above the three-byte minimum 0x800
    // and passes. E0 80 80 builds 0, below that minimum, and is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Each function below that asks for this path, even the mere existence check, may therefore create
// the folder.
std::filesystem::path session_pw_path() {
  auto dir = platform::data_dir();
  (void)platform::ensure_private_dir(dir);
  return dir / "session-pw.bin";
}

tl::expected<bool, std::string> session_pw_exists() {
  auto r = platform::file_exists(session_pw_path());
  if (!r) return tl::make_unexpected(r.error().message);
  return *r;
}

tl::expected<std::optional<platform::SecretString>, std::string> session_pw_load() {
  auto bytes = platform::read_file(session_pw_path());
  if (!bytes) {
    // A missing file means no password is remembered, which is an ordinary answer; other read
    // failures stay errors.
    if (bytes.error().kind == platform::FileError::Kind::NotFound) {
      return std::optional<platform::SecretString>{};
    }
    return tl::make_unexpected(bytes.error().message);
  }
  auto opened = platform::dpapi_unprotect(*bytes);
  if (!opened) return tl::make_unexpected(platform::dpapi_error_to_string(opened.error()));
  if (!is_utf8(opened->span()))
    return tl::make_unexpected(std::string("session-pw not valid utf-8"));
  return std::optional<platform::SecretString>(platform::SecretString(
      std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size())));
}

tl::expected<void, std::string> session_pw_save(const platform::SecretString& password) {
  auto blob = platform::dpapi_protect(password.bytes());
  if (!blob) return tl::make_unexpected(platform::dpapi_error_to_string(blob.error()));
  const auto path = session_pw_path();
  auto w = platform::write_file_atomic(path, *blob);
  if (!w) return tl::make_unexpected(w.error().message);
  // A save killed before its rename left its temporary behind, sealed like the file: once this
  // one stands, every older one goes, whatever its age.
  platform::remove_temporaries(path);
  return {};
}

tl::expected<void, std::string> session_pw_clear() {
  auto path = session_pw_path();
  // The temporaries first: a forgotten password must leave nothing that still unseals to it,
  // even when removing the file itself then fails.
  platform::remove_temporaries(path);
  // ENOENT counts as success, so clearing when nothing is stored, or clearing twice, is fine.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return tl::make_unexpected(std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace varnholm::vault
