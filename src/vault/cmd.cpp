#include "vault/cmd.h"

#include <array>
#include <cstdint>

#include "log/log.h"
#include "vault/envelope.h"
#include "vault/state.h"
#include "wallets/duress.h"
#include "wallets/persist.h"
#include "wallets/store.h"

namespace varnholm::vault {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::vault::cmd";

tl::unexpected<std::string> fail(std::string text) { return tl::make_unexpected(std::move(text)); }

bridge::VaultStatus status_of(const VaultFlags& f) { return {f.initialized, f.unlocked}; }

std::optional<platform::SecretString> utf8_text(const platform::SecretBytes& bytes) {
  if (!is_utf8(bytes.span())) return std::nullopt;
  return platform::SecretString(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

Answer<bridge::VaultStatus> cmd_vault_create(const bridge::CreateArgs& args) {
  log::info(kTarget, "vault_create called", {{"payload_len", args.payload.size()}});
  // A duress session holds no session password but answers as an open session does: the same
  // sealing work and answer, and the real vault and session stay as they were.
  const bool duress = wallets::is_duress_active();
  // After a lock, no new password may take over the wallets still in memory.
  if (!duress && wallets::wallet_count() > 0 && !wallets::session_password_held()) {
    return fail("vault is locked");
  }
  auto sealed = seal_vault(args.payload.bytes(), args.password.bytes(), wallets::kSealParams);
  if (!sealed) {
    log::error(kTarget, "vault_create lock failed", {{"error", vault_error_debug(sealed.error())}});
    return fail(vault_error_to_string(sealed.error()));
  }
  if (duress) {
    log::info(kTarget, "vault_create ok");
    return bridge::VaultStatus{true, true};
  }
  vault_replace(std::move(*sealed), args.payload.clone());
  wallets::set_session_password(args.password);
  log::info(kTarget, "vault_create ok");
  return bridge::VaultStatus{true, true};
}

Answer<bridge::VaultPayload> cmd_vault_unlock(const bridge::UnlockArgs& args) {
  log::info(kTarget, "vault_unlock called");
  auto blob = vault_blob_copy();
  if (!blob) return fail("vault not initialized");
  // In a duress session no password opens the vault: a stand-in is tried, which fails as a
  // mistyped password does, at the same cost and with the same text and log event.
  const bool duress = wallets::is_duress_active();
  platform::SecretString stand_in;
  if (duress) stand_in = wallets::duress_stand_in_password();
  auto opened = open_vault(*blob, (duress ? stand_in : args.password).bytes());
  if (!opened || duress) {
    auto error = opened ? VaultError::decrypt_failed() : opened.error();
    log::warn(kTarget, "vault_unlock failed", {{"error", vault_error_debug(error)}});
    return fail(vault_error_to_string(error));
  }
  auto text = utf8_text(*opened);
  opened->wipe();
  if (!text) return fail("vault payload not valid utf-8");
  vault_set_payload(text->clone());
  wallets::set_session_password(args.password);
  log::info(kTarget, "vault_unlock ok");
  bridge::VaultPayload out;
  out.payload = std::move(*text);
  return out;
}

Answer<bridge::VaultStatus> cmd_vault_lock() {
  // A lock that ends a duress session empties the store: the decoy must never outlive the
  // session, where a later save could take it for a real wallet.
  if (wallets::is_duress_active()) wallets::clear_wallet_store();
  vault_drop_payload();
  wallets::clear_session_password();
  wallets::clear_duress_flag();
  return status_of(vault_flags());
}

Answer<bridge::VaultStatus> cmd_vault_status() { return status_of(vault_flags()); }

Answer<bridge::UnlockResult> cmd_vault_unlock_from_remembered() {
  auto remembered = session_pw_load();
  if (!remembered) return fail(remembered.error());
  if (!*remembered) return bridge::UnlockResult{false, false, 0, {}};
  const platform::SecretString& password = **remembered;

  // A reload during a duress session must not bring the real wallets back.
  if (wallets::is_duress_active()) {
    return bridge::UnlockResult{true, true, 0, wallets::wallet_list()};
  }

  bool vault_opened = false;
  if (auto blob = vault_blob_copy()) {
    auto opened = open_vault(*blob, password.bytes());
    if (!opened) return fail(vault_error_to_string(opened.error()));
    auto text = utf8_text(*opened);
    opened->wipe();
    if (!text) return fail("vault payload not valid utf-8");
    vault_set_payload(std::move(*text));
    vault_opened = true;
  }

  auto read = wallets::read_wallets_file(password, true);
  if (!read) return fail(vault_error_to_string(read.error()));
  std::uint64_t loaded = 0;
  if (*read) {
    wallets::replace_wallets(std::move(**read));
    loaded = wallets::wallet_count();
  } else if (!vault_opened && wallets::wallet_count() > 0) {
    // No file and no sealed vault vouch for this password: the wallets in memory stay locked.
    return bridge::UnlockResult{false, false, 0, {}};
  }
  wallets::set_session_password(password);
  bridge::UnlockResult out;
  out.unlocked = true;
  out.is_duress = wallets::is_duress_active();
  out.loaded = loaded;
  out.wallets = wallets::wallet_list();
  return out;
}

// Only the password that opens the wallets is remembered: a remembered mistake would surface
// only at the next start, as a background run that cannot unlock. Either way one Argon2id run
// is spent, so the answer takes as long with the file as without it.
Answer<bridge::Null> cmd_wallet_remember_password(const bridge::RememberArgs& args) {
  std::array<std::uint8_t, kSaltSize> salt{};
  // In a duress session any password, the one that opened it included, is refused as a mistyped
  // one is: a stand-in is tested on the same path, at the same cost and with the same text, so
  // the remembered password is never replaced.
  const bool duress = wallets::is_duress_active();
  platform::SecretString stand_in;
  if (duress) stand_in = wallets::duress_stand_in_password();
  const platform::SecretString& password = duress ? stand_in : args.password;
  auto exists = wallets::wallets_file_exists();
  if (!exists) return fail(vault_error_to_string(exists.error()));
  if (*exists) {
    if (!wallets::verify_wallets_password(password)) return fail("wrong password");
  } else {
    auto burned = derive_key_argon2id(password.bytes(), salt, wallets::kSealParams);
    if (burned) burned->wipe();
    if (!wallets::session_password_equals(password)) return fail("wrong password");
  }
  if (duress) return fail("wrong password");
  if (auto r = session_pw_save(args.password); !r) return fail(r.error());
  return bridge::Null{};
}

Answer<bridge::Null> cmd_wallet_forget_password() {
  if (wallets::is_duress_active()) return bridge::Null{};
  if (auto r = session_pw_clear(); !r) return fail(r.error());
  return bridge::Null{};
}

Answer<bool> cmd_wallet_remember_exists() {
  auto r = session_pw_exists();
  if (!r) return fail(r.error());
  return *r;
}

}  // namespace varnholm::vault
