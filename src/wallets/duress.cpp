/*
 * Manages a duress password: a process-wide flag, a check record on disk, and a decoy phrase
 * derived from the password. Setting it hashes the password with a fresh salt, packs the record,
 * protects it and writes it atomically; verifying undoes those steps and compares hashes. The flag
 * and the file are independent: neither writing, verifying nor clearing the record changes the
 * flag, so callers must switch it themselves.
 */
#include "wallets/duress.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "keys/bip39.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "platform/random.h"

namespace varnholm::wallets {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::wallets::duress";
// Eight bytes long, which puts the version at offset 8, the salt at 9 and the hash at 25;
// check_duress_record relies on these offsets.
constexpr std::string_view kMagic = "VARNHDR2";
constexpr std::uint8_t kVersion = 2;

struct Flag {
  std::shared_mutex mutex;
  bool on = false;
};

// Allocated once and never destroyed, so the mutex stays usable even while other static objects
// are being torn down at exit.
Flag& flag() {
  static Flag* f = new Flag();
  return *f;
}

}  // namespace

void set_duress_flag() {
  std::unique_lock lock(flag().mutex);
  flag().on = true;
}
void clear_duress_flag() {
  std::unique_lock lock(flag().mutex);
  flag().on = false;
}
// A snapshot: the flag may change as soon as the shared lock is released.
bool is_duress_active() {
  std::shared_lock lock(flag().mutex);
  return flag().on;
}

// Random on every call and not kept here. Each byte gives two hex digits, high half first (0x3c
// becomes "3c"), so 32 bytes fill the 64 reserved characters.
platform::SecretString duress_stand_in_password() {
  platform::SecretBytes raw(32);
  platform::fill_random(raw.span());
  static constexpr char kHex[] = "0123456789abcdef";
  platform::SecretString out;
  out.reserve(64);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out.push_back(kHex[raw[i] >> 4]);
    out.push_back(kHex[raw[i] & 15]);
  }
  return out;
}

// Also ensures the data directory exists, so even verifying or clearing can create it.
std::filesystem::path duress_check_path() {
  auto dir = platform::data_dir();
  (void)platform::ensure_private_dir(dir);
  return dir / "duress-check.bin";
}

// Building and checking share these parameters, and the record doesn't store them. Changing them
// without raising kVersion would make old records answer NoMatch for the right password instead of
// Foreign.
tl::expected<platform::SecretBytes, vault::VaultError> derive_duress_hash(
    const platform::SecretString& password, std::span<const std::uint8_t, 16> salt) {
  return vault::derive_key_argon2id(password.bytes(), salt, vault::KdfParams{65536, 3, 4});
}

// Deterministic: the same password gives the same phrase, and 16 bytes of entropy make 12 words.
// Changing the salt, the iteration count or the digest would lead existing passwords to a
// different decoy wallet. The "- 1" leaves the terminating NUL out of the salt.
tl::expected<platform::SecretString, std::string> derive_decoy_mnemonic(
    const platform::SecretString& password) {
  static constexpr char kSalt[] = "tollbird-mirage-v1";
  platform::SecretBytes entropy(16);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(kSalt), sizeof kSalt - 1, 100000,
                        EVP_sha512(), 16, entropy.data()) != 1) {
    return tl::make_unexpected(std::string("pbkdf2 failed"));
  }
  auto phrase = keys::mnemonic_from_entropy(entropy.span());
  if (!phrase) return tl::make_unexpected(phrase.error().display());
  return std::move(*phrase);
}

// The layout is magic 8, version 1, salt 16 and hash 32 bytes, 57 in total.
tl::expected<platform::SecretBytes, vault::VaultError> build_duress_record(
    const platform::SecretString& password, std::span<const std::uint8_t, 16> salt) {
  auto hash = derive_duress_hash(password, salt);
  if (!hash) return tl::make_unexpected(hash.error());
  platform::SecretBytes record;
  record.append({reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()});
  record.push_back(kVersion);
  record.append(salt);
  record.append(hash->span());
  return record;
}

tl::expected<RecordCheck, vault::VaultError> check_duress_record(
    std::span<const std::uint8_t> record, const platform::SecretString& password) {
  // The size test must come first, as it keeps the later reads in bounds. Foreign records are
  // turned away before the costly hash.
  if (record.size() != kDuressRecordSize ||
      std::memcmp(record.data(), kMagic.data(), kMagic.size()) != 0 || record[8] != kVersion) {
    return RecordCheck::Foreign;
  }
  std::array<std::uint8_t, 16> salt{};
  std::memcpy(salt.data(), record.data() + 9, 16);
  auto hash = derive_duress_hash(password, salt);
  if (!hash) return tl::make_unexpected(hash.error());
  // Collects the differences of all 32 bytes without an early exit, so the timing doesn't show
  // where the first mismatch lies.
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < 32; ++i)
    diff |= static_cast<std::uint8_t>((*hash)[i] ^ record[25 + i]);
  return diff == 0 ? RecordCheck::Match : RecordCheck::NoMatch;
}

tl::expected<void, std::string> write_duress_check(const platform::SecretString& password) {
  std::array<std::uint8_t, 16> salt{};
  platform::fill_random(salt);
  auto record = build_duress_record(password, salt);
  if (!record) return tl::make_unexpected(vault::vault_error_to_string(record.error()));
  auto blob = platform::dpapi_protect(record->span());
  if (!blob) return tl::make_unexpected(platform::dpapi_error_to_string(blob.error()));
  auto w = platform::write_file_atomic(duress_check_path(), *blob);
  if (!w) return tl::make_unexpected(w.error().message);
  return {};
}

// False covers no record, a foreign record and a wrong password; read, unprotect and hashing
// failures come back as errors.
tl::expected<bool, std::string> verify_duress(const platform::SecretString& password) {
  auto path = duress_check_path();
  // No readable metadata: no duress password was set (or it was cleared). A link counts as
  // present, and the reader refuses it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  auto bytes = platform::read_file(path);
  if (!bytes) return tl::make_unexpected(bytes.error().message);
  auto record = platform::dpapi_unprotect(*bytes);
  if (!record) return tl::make_unexpected(platform::dpapi_error_to_string(record.error()));
  auto check = check_duress_record(record->span(), password);
  if (!check) return tl::make_unexpected(vault::vault_error_to_string(check.error()));
  // Covers any wrong size, magic or version. Once the file is removed, the next call finds nothing
  // and answers false.
  if (*check == RecordCheck::Foreign) {
    log::warn(kTarget, "duress-check.bin is a pre-Argon2id format (" +
                           std::to_string(record->size()) + "B); refusing and clearing");
    (void)::unlink(path.c_str());
    return false;
  }
  return *check == RecordCheck::Match;
}

// A file that is already gone is fine, as the result of unlink is ignored.
void clear_duress_check() { (void)::unlink(duress_check_path().c_str()); }

}  // namespace varnholm::wallets
