// The process-wide vault state (the sealed blob of the last vault_create and the opened payload
// of the current unlock) and the remembered password file session-pw.bin.
//
// The state's mutex is held only to copy or replace a field: never across key derivation,
// user-scope protection or file work, and never together with another lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::vault {

struct VaultFlags {
  bool initialized = false;  // a sealed blob is held
  bool unlocked = false;     // a session payload is held
};

VaultFlags vault_flags();
// A copy of the sealed blob, when one is held.
std::optional<std::vector<std::uint8_t>> vault_blob_copy();
// Replaces both fields (vault_create); the old payload is wiped.
void vault_replace(std::vector<std::uint8_t> blob, platform::SecretString payload);
// Replaces the session payload (unlocks); the old one is wiped.
void vault_set_payload(platform::SecretString payload);
// Takes the session payload out and wipes it (lock).
void vault_drop_payload();
// A copy of the session payload, when one is held (re-sealing after a password change).
std::optional<platform::SecretString> vault_payload_copy();
// Replaces the sealed blob only when it is still `expected` (a password change re-seals the
// payload it copied; a vault_create in between wins).
void vault_replace_blob_if(const std::vector<std::uint8_t>& expected,
                           std::vector<std::uint8_t> blob);
// Forgets the sealed blob (and the payload): the vault then reads as not initialized.
void vault_forget();

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_utf8(std::span<const std::uint8_t> bytes) noexcept;

// ---------------------------------------------------------------------------------------------
// The remembered password: the user-scope protected UTF-8 bytes of the master password, in
// data_dir()/session-pw.bin, written through the atomic writer.

// data_dir()/session-pw.bin; the folder is created (0700) when missing, failures ignored.
std::filesystem::path session_pw_path();
// Whether the file exists. An error other than "not found" is an error, not "absent".
tl::expected<bool, std::string> session_pw_exists();
// The remembered password; none when no file exists.
tl::expected<std::optional<platform::SecretString>, std::string> session_pw_load();
// Writes the file; once written, every temporary left by an earlier, interrupted save is removed.
tl::expected<void, std::string> session_pw_save(const platform::SecretString& password);
// Deletes the file when present, and every temporary of it.
tl::expected<void, std::string> session_pw_clear();

}  // namespace varnholm::vault
