/*
 * Encrypts small pieces of data under a per-user key kept in a file, using AES-256-GCM. Protecting
 * obtains the key, creating it on first use, and returns a blob of header, ciphertext and tag.
 * Unprotecting checks the header, loads the existing key, compares key ids and then decrypts. A
 * key file is published under its final name only once fully written, so processes racing to
 * create it end up with the same key. Keys and decrypted data stay in SecretBytes.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/hex.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace varnholm::platform {
namespace fs = std::filesystem;

namespace {

// Blobs and key files carry different marks, so one is not taken for the other. A blob header is
// mark (4), version (1), key id (8) and nonce (12), which puts the id at offset 5 and the nonce at
// 13.
constexpr std::array<std::uint8_t, 4> kBlobMagic = {'V', 'H', 'P', 'B'};
constexpr std::array<std::uint8_t, 4> kKeyMagic = {'V', 'H', 'P', 'K'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kKeySize = 32;
// Hashed in front of the key, without its terminating NUL. Changing this text changes the id of
// every key, so existing key files would be reported as corrupt.
constexpr char kKeyIdDomain[] = "varnholm protect key id";

// The id is derived from the key, so the two must be set together.
struct UserKey {
  SecretBytes key;
  std::array<std::uint8_t, kKeyIdSize> id{};
};

using Reason = std::string;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The key id is a digest of the key, so a damaged key file is recognised instead of being
// used to produce blobs nobody can open.
bool compute_key_id(std::span<const std::uint8_t> key, std::array<std::uint8_t, kKeyIdSize>& out) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), kKeyIdDomain, sizeof kKeyIdDomain - 1) != 1 ||
      EVP_DigestUpdate(ctx.get(), key.data(), key.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len < kKeyIdSize) {
    return false;
  }
  // The id is the first 8 of the 32 digest bytes; the length check above makes the copy valid.
  std::memcpy(out.data(), digest, kKeyIdSize);
  // The full digest is derived from the key, so it does not stay on the stack.
  secure_wipe(digest, sizeof digest);
  return true;
}

// Refuses a folder or file that another user owns or that group or others may reach.
tl::expected<void, Reason> check_private(const struct stat& st, const fs::path& path,
                                         const char* what) {
  if (st.st_uid != ::geteuid()) {
    return tl::make_unexpected(std::string(what) + " belongs to another user: " + path.string());
  }
  // No group or other bit may be set: 0600 and 0700 pass, while 0640 leaves 040 and is refused.
  if ((st.st_mode & 077) != 0) {
    return tl::make_unexpected(std::string(what) + " is open to other users: " + path.string());
  }
  return {};
}

// False means the folder does not exist, which the caller may repair; other problems are errors.
// stat follows links, so a linked folder is judged by its target.
tl::expected<bool, Reason> check_key_folder(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return tl::make_unexpected(errno_text("key folder"));
  }
  if (!S_ISDIR(st.st_mode)) {
    return tl::make_unexpected("key folder is not a directory: " + dir.string());
  }
  if (auto r = check_private(st, dir, "key folder"); !r) return tl::make_unexpected(r.error());
  return true;
}

// Continues after short reads. An end of file before size bytes is a failure.
bool read_exact(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class LoadOutcome { Loaded, Missing };

// Reads and checks an existing key file. Missing is not an error here; the caller decides.
tl::expected<LoadOutcome, Reason> load_key_file(const fs::path& path, UserKey& out) {
  // With O_NOFOLLOW a symbolic link as the last path part fails with ELOOP, which gets its own
  // message below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return LoadOutcome::Missing;
    if (errno == ELOOP) return tl::make_unexpected("key file is a symbolic link: " + path.string());
    return tl::make_unexpected(errno_text("open key file"));
  }
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file examined is the file read, even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    Reason r = errno_text("stat key file");
    ::close(fd);
    return tl::make_unexpected(r);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::make_unexpected("key file is not a regular file: " + path.string());
  }
  if (auto r = check_private(st, path, "key file"); !r) {
    ::close(fd);
    return tl::make_unexpected(r.error());
  }
  SecretBytes raw(kProtectKeyFileSize);
  // The size must match exactly, so a file with extra bytes is refused as well as a short one.
  bool ok = st.st_size == static_cast<off_t>(kProtectKeyFileSize) &&
            read_exact(fd, raw.data(), raw.size());
  ::close(fd);
  const std::string corrupt = "key file is corrupt: " + path.string();
  if (!ok) return tl::make_unexpected(corrupt);
  if (std::memcmp(raw.data(), kKeyMagic.data(), kKeyMagic.size()) != 0 || raw[4] != kVersion) {
    return tl::make_unexpected(corrupt);
  }
  UserKey key;
  // The key follows mark, version and id: 5 + 8 puts it at offset 13.
  key.key = SecretBytes(raw.data() + 5 + kKeyIdSize, kKeySize);
  // The id is computed again from the key just read and compared with the stored one, so damage to
  // either is noticed.
  if (!compute_key_id(key.key.span(), key.id) ||
      !constant_time_equal(key.id, std::span<const std::uint8_t>(raw.data() + 5, kKeyIdSize))) {
    return tl::make_unexpected(corrupt);
  }
  // The caller's key is replaced only after every check has passed.
  out = std::move(key);
  return LoadOutcome::Loaded;
}

enum class Publish { Done, Lost, Failed };

// Makes the fully written temporary file visible under the final name only if no key file
// exists yet; a second process racing us loses and reads the winner's key instead.
Publish publish_no_replace(const fs::path& tmp, const fs::path& path) {
  // link fails when the name exists, so checking and publishing are a single step.
  if (::link(tmp.c_str(), path.c_str()) == 0) return Publish::Done;
  if (errno == EEXIST) return Publish::Lost;
#ifdef SYS_renameat2
  // Second way for file systems that refuse hard links; the flag makes the rename fail instead of
  // replacing a file.
  if (::syscall(SYS_renameat2, AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), 1u /* NOREPLACE */) ==
      0) {
    return Publish::Done;
  }
  if (errno == EEXIST) return Publish::Lost;
#endif
  // errno still holds the reason here, and create_key_file turns it into the message.
  return Publish::Failed;
}

// Writes a temporary file, flushes it, publishes it, then flushes the folder. The order ensures
// that the final name does not appear before the contents are on disk. The out key is either the
// new one or that of a process that was faster.
tl::expected<void, Reason> create_key_file(const fs::path& path, UserKey& out) {
  UserKey key;
  key.key = SecretBytes(kKeySize);
  fill_random(key.key.span());
  if (!compute_key_id(key.key.span(), key.id)) return tl::make_unexpected(Reason("key id failed"));

  SecretBytes file(kProtectKeyFileSize);
  std::memcpy(file.data(), kKeyMagic.data(), kKeyMagic.size());
  file[4] = kVersion;
  std::memcpy(file.data() + 5, key.id.data(), kKeyIdSize);
  std::memcpy(file.data() + 5 + kKeyIdSize, key.key.data(), kKeySize);

  const fs::path dir = path.parent_path();
  // The temporary file lives in the same folder because neither a hard link nor a rename can cross
  // file systems. Its random suffix has 16 hexadecimal digits.
  std::string tmp_name = ".";
  tmp_name += path.filename().string();
  tmp_name += ".tmp-";
  tmp_name += random_hex(8);
  const fs::path tmp = dir / tmp_name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::make_unexpected(errno_text("create key file"));
  // fchmod sets the exact mode, since the umask may have removed bits from the mode given to open.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, file.data(), file.size()) && ::fsync(fd) == 0;
  Reason failure = ok ? Reason() : errno_text("write key file");
  // Some file systems report a write error only at close, so this counts as a failure too. An
  // earlier reason is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno_text("close key file");
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return tl::make_unexpected(failure);
  }
  Publish published = publish_no_replace(tmp, path);
  // Saved before unlink can overwrite errno.
  if (published == Publish::Failed) failure = errno_text("publish key file");
  ::unlink(tmp.c_str());  // after link() the final name keeps the data; after rename it is gone
  if (published == Publish::Failed) return tl::make_unexpected(failure);
  // Flushing the folder makes the new name itself durable. A failure here is ignored, as the key
  // file is already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  // Another process published first. Its key must be used and the one made here dropped, or blobs
  // made now could not be opened with the file on disk.
  if (published == Publish::Lost) {
    auto loaded = load_key_file(path, out);
    if (!loaded) return tl::make_unexpected(loaded.error());
    if (*loaded == LoadOutcome::Missing) {
      return tl::make_unexpected("key file vanished while being created: " + path.string());
    }
    return {};
  }
  out = std::move(key);
  return {};
}

// With create false nothing is written, and a missing folder or file is an error. With create true
// both are made as needed. An unreadable or corrupt key file is an error in either case and is not
// replaced, since older blobs depend on it.
tl::expected<UserKey, Reason> obtain_key(const fs::path& path, bool create) {
  // A bare file name has an empty parent path and means the current folder.
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto folder = check_key_folder(dir);
  if (!folder) return tl::make_unexpected(folder.error());
  if (!*folder) {
    if (!create) return tl::make_unexpected("no protection key for this user: " + path.string());
    if (auto made = ensure_private_dir(dir); !made) {
      return tl::make_unexpected("cannot create key folder: " + made.error());
    }
    // Checked again because ensure_private_dir accepts a folder that someone else created in the
    // meantime, whatever its owner or mode.
    folder = check_key_folder(dir);
    if (!folder) return tl::make_unexpected(folder.error());
    if (!*folder) return tl::make_unexpected("cannot create key folder: " + dir.string());
  }
  UserKey key;
  auto loaded = load_key_file(path, key);
  if (!loaded) return tl::make_unexpected(loaded.error());
  if (*loaded == LoadOutcome::Loaded) return key;
  if (!create) return tl::make_unexpected("no protection key for this user: " + path.string());
  if (auto made = create_key_file(path, key); !made) return tl::make_unexpected(made.error());
  return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Writes the ciphertext, as long as the plain text, and the tag right behind it; out must have
// room for both. Empty input is allowed and gives just a tag.
bool gcm_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
              std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
              std::uint8_t* out /* plain.size() + tag */) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // OpenSSL takes lengths as int, hence the limit. The nonce length is set before key and nonce
  // are loaded. The update call without an output buffer feeds in the associated data, which is
  // authenticated but not encrypted.
  if (!ctx || plain.size() > static_cast<std::size_t>(INT_MAX) ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), out, &len, plain.data(), static_cast<int>(plain.size())) != 1) {
    return false;
  }
  int fin = 0;
  // The tag can be fetched only after the final step.
  return EVP_EncryptFinal_ex(ctx.get(), out + plain.size(), &fin) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kProtectTagSize,
                             out + plain.size()) == 1;
}

// Counterpart of gcm_seal and needs the same key, nonce and associated data. The out buffer is
// left untouched unless the tag matches.
bool gcm_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
              std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
              SecretBytes& out) {
  // The first test also keeps the subtraction in the second from wrapping around.
  if (sealed.size() < kProtectTagSize ||
      sealed.size() - kProtectTagSize > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }
  const std::size_t n = sealed.size() - kProtectTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  SecretBytes plain(n);
  std::uint8_t tag[kProtectTagSize];
  // Copied because the call that sets the tag takes a non-const pointer.
  std::memcpy(tag, sealed.data() + n, kProtectTagSize);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  if (n != 0 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(), static_cast<int>(n)) != 1) {
    return false;
  }
  int fin = 0;
  // The final step is where the tag is compared. Until it succeeds the decrypted bytes are
  // unverified and must not leave this function.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kProtectTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &fin) != 1) {
    return false;  // plain is wiped by its owner on the way out
  }
  out = std::move(plain);
  return true;
}

DpapiError protect_error(std::string reason) {
  return DpapiError{DpapiError::Kind::Protect, std::move(reason)};
}
DpapiError unprotect_error(std::string reason) {
  return DpapiError{DpapiError::Kind::Unprotect, std::move(reason)};
}

}  // namespace

std::string dpapi_error_to_string(const DpapiError& error) {
  return (error.kind == DpapiError::Kind::Protect ? "dpapi protect failed: "
                                                  : "dpapi unprotect failed: ") +
         error.message;
}

std::string dpapi_error_debug(const DpapiError& error) {
  return (error.kind == DpapiError::Kind::Protect ? "Protect(" : "Unprotect(") + error.message +
         ")";
}

// Both dpapi functions take their key from this path, so data protected by one can be opened by
// the other for the same user.
fs::path user_protect_key_path() { return config_dir() / "protect.key"; }

// Creates the key on first use. Protecting the same data twice gives different blobs because the
// nonce is random.
tl::expected<std::vector<std::uint8_t>, DpapiError> protect_with_key_file(
    const fs::path& key_file, std::span<const std::uint8_t> data) {
  // Lengths travel as 32-bit counts, as on the platform this layer stands in for.
  if (data.size() >= (std::uint64_t{1} << 32) ||
      data.size() > static_cast<std::size_t>(INT_MAX) - kProtectHeaderSize - kProtectTagSize) {
    return tl::make_unexpected(protect_error("input too large"));
  }
  auto key = obtain_key(key_file, /*create=*/true);
  if (!key) return tl::make_unexpected(protect_error(key.error()));

  std::vector<std::uint8_t> blob(kProtectHeaderSize + data.size() + kProtectTagSize);
  std::memcpy(blob.data(), kBlobMagic.data(), kBlobMagic.size());
  blob[4] = kVersion;
  std::memcpy(blob.data() + 5, key->id.data(), kKeyIdSize);
  // GCM must not use a nonce twice under one key, so each blob gets a fresh one, stored in its
  // header for decryption.
  fill_random(std::span<std::uint8_t>(blob.data() + 13, kNonceSize));
  const std::span<const std::uint8_t> header(blob.data(), kProtectHeaderSize);
  // The whole header is the associated data, so a change to its version, key id or nonce makes
  // decryption fail, just like a change to the ciphertext.
  if (!gcm_seal(key->key.span(), header.subspan(13, kNonceSize), header, data,
                blob.data() + kProtectHeaderSize)) {
    secure_wipe(blob.data(), blob.size());
    return tl::make_unexpected(protect_error("encryption failed"));
  }
  return blob;
}

// Goes from cheap checks to costly ones, so the message names the first thing that is wrong:
// length, mark, version, key, then contents.
tl::expected<SecretBytes, DpapiError> unprotect_with_key_file(const fs::path& key_file,
                                                              std::span<const std::uint8_t> blob) {
  // This must come first, as the fixed offsets used below rely on a complete header and tag.
  if (blob.size() < kProtectHeaderSize + kProtectTagSize) {
    return tl::make_unexpected(unprotect_error("protected data is truncated"));
  }
  if (std::memcmp(blob.data(), kBlobMagic.data(), kBlobMagic.size()) != 0) {
    return tl::make_unexpected(unprotect_error("not protected data"));
  }
  if (blob[4] != kVersion) {
    return tl::make_unexpected(
        unprotect_error("unsupported protected data version " + std::to_string(blob[4])));
  }
  // No key is created here: a new one could not open a blob that already exists.
  auto key = obtain_key(key_file, /*create=*/false);
  if (!key) return tl::make_unexpected(unprotect_error(key.error()));
  // Tells a blob made under a different key apart from a damaged one; decryption alone would fail
  // the same way for both.
  if (!constant_time_equal(key->id, blob.subspan(5, kKeyIdSize))) {
    return tl::make_unexpected(unprotect_error("data was protected under another user key"));
  }
  SecretBytes plain;
  if (!gcm_open(key->key.span(), blob.subspan(13, kNonceSize), blob.first(kProtectHeaderSize),
                blob.subspan(kProtectHeaderSize), plain)) {
    return tl::make_unexpected(unprotect_error("protected data is corrupt or was altered"));
  }
  return plain;
}

tl::expected<std::vector<std::uint8_t>, DpapiError> dpapi_protect(
    std::span<const std::uint8_t> data) {
  return protect_with_key_file(user_protect_key_path(), data);
}

tl::expected<SecretBytes, DpapiError> dpapi_unprotect(std::span<const std::uint8_t> blob) {
  return unprotect_with_key_file(user_protect_key_path(), blob);
}

}  // namespace varnholm::platform
