// The duress password: a check record (Argon2id of the duress password with a random salt,
// sealed for this user in duress-check.bin), the process-wide duress flag, and the decoy phrase
// that follows from the duress password alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "platform/secret.h"
#include "vault/envelope.h"

namespace varnholm::wallets {

inline constexpr std::size_t kDuressRecordSize = 57;  // "VARNHDR2", version 2, salt 16, hash 32

void set_duress_flag();
void clear_duress_flag();
bool is_duress_active();

// A password nobody can type (32 random bytes in hexadecimal). In a duress session a command
// that tests a password tests this one instead of the one given: it fails exactly as a wrong
// password fails (same text, same log event, same Argon2id cost), and no password given during
// the session can open the real wallets.
platform::SecretString duress_stand_in_password();

// data_dir()/duress-check.bin (the folder is created when missing; failures ignored).
std::filesystem::path duress_check_path();

tl::expected<platform::SecretBytes, vault::VaultError> derive_duress_hash(
    const platform::SecretString& password, std::span<const std::uint8_t, 16> salt);
// PBKDF2-HMAC-SHA512(password, "tollbird-mirage-v1", 100000) -> 16 bytes -> 12-word phrase.
tl::expected<platform::SecretString, std::string> derive_decoy_mnemonic(
    const platform::SecretString& password);

// The 57-byte record for a password and salt (exposed for tests and the fuzz target).
tl::expected<platform::SecretBytes, vault::VaultError> build_duress_record(
    const platform::SecretString& password, std::span<const std::uint8_t, 16> salt);
enum class RecordCheck { Match, NoMatch, Foreign };
// Compares an unprotected record with a password; Foreign for any other length, magic or
// version.
tl::expected<RecordCheck, vault::VaultError> check_duress_record(
    std::span<const std::uint8_t> record, const platform::SecretString& password);

tl::expected<void, std::string> write_duress_check(const platform::SecretString& password);
tl::expected<bool, std::string> verify_duress(const platform::SecretString& password);
void clear_duress_check();

}  // namespace varnholm::wallets
