// The wallets of the running process and the session that may use them.
//
// Locks (all process-wide, created on first use, none poisoned): the store's reader-writer lock,
// the session password's reader-writer lock and the duress flag's (duress.h). Each is taken on
// its own; the only nesting is a save with the session password, which holds the session
// password's read lock while the save takes the store's read lock to copy it. Nothing takes the
// session lock while holding the store lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "keys/error.h"
#include "keys/sign.h"
#include "platform/secret.h"
#include "vault/envelope.h"
#include "wallets/records.h"

namespace varnholm::wallets {

// The secret half of a stored wallet: the recovery phrase exactly as received (or the
// normalised family-seed text) and the passphrase exactly as received.
struct WalletSecret {
  platform::SecretString mnemonic;
  std::optional<platform::SecretString> passphrase;

  WalletSecret clone() const {
    WalletSecret out{mnemonic.clone(), std::nullopt};
    if (passphrase) out.passphrase = passphrase->clone();
    return out;
  }
};

struct CmdError {
  enum class Kind { VaultLocked, WalletNotFound, Key, InvalidArgs };
  Kind kind;
  std::string text;    // WalletNotFound: the id; InvalidArgs: the text
  keys::KeyError key;  // Key

  static CmdError vault_locked() { return {Kind::VaultLocked, {}, {}}; }
  static CmdError not_found(std::string id) { return {Kind::WalletNotFound, std::move(id), {}}; }
  static CmdError invalid(std::string text) { return {Kind::InvalidArgs, std::move(text), {}}; }
  static CmdError key_error(keys::KeyError e) { return {Kind::Key, {}, std::move(e)}; }

  // "vault is locked", "wallet not found: <id>", "key error: <text>", "invalid args: <text>".
  std::string display() const;
};

using keys::SignMode;

// ---- store ----------------------------------------------------------------------------------

std::vector<WalletPublic> wallet_list();
std::size_t wallet_count();
void clear_wallet_store();
tl::expected<void, CmdError> delete_wallet(std::string_view wallet_id);
tl::expected<WalletPublic, CmdError> rename_wallet(std::string_view wallet_id, std::string label);

// A wallet label as stored: without control or bidirectional formatting characters, and at most
// kMaxLabelBytes of UTF-8 (cut between characters). Applied whenever a label is set.
inline constexpr std::size_t kMaxLabelBytes = 256;
std::string clean_wallet_label(std::string_view label);
tl::expected<WalletSecret, CmdError> export_wallet_secret(std::string_view wallet_id);
// Inserts (or replaces, wiping the old secret) one wallet under its id.
void insert_wallet(WalletPublic wallet, WalletSecret secret);
// Copies of every record with its secret, in the map's order; fails with the id of a record
// that has no secret.
struct StoredWallet {
  WalletPublic wallet;
  WalletSecret secret;
};
tl::expected<std::vector<StoredWallet>, std::string> snapshot_wallets();
// Replaces the whole content (old secrets wiped); later entries win for a repeated id.
void replace_wallets(std::vector<StoredWallet> wallets);
// The id of a stored wallet that has an account with this chain and address, if any.
std::optional<std::string> find_wallet_by_address(std::string_view chain, std::string_view address);

// 16 lower-case hexadecimal characters from 8 random bytes.
std::string random_id_hex();

// Signs with the key of the wallet for the path (a family-seed wallet ignores the path).
tl::expected<std::vector<std::uint8_t>, CmdError> sign_with_wallet(
    std::string_view wallet_id, std::string_view derivation_path, SignMode mode,
    std::span<const std::uint8_t> bytes);

// ---- session password -----------------------------------------------------------------------

void set_session_password(const platform::SecretString& password);
void clear_session_password();
bool session_password_held();
// Whether the held session password equals the given one (constant time); false when none.
bool session_password_equals(const platform::SecretString& password);

enum class PersistOutcome { Saved, NoSession };
// Saves the store under the held session password, holding its read lock for the whole save.
tl::expected<PersistOutcome, vault::VaultError> persist_with_session_password();
// Runs `fn` with the held session password under its read lock; nullopt without a session.
// Used by the few operations that must prove a password against the session.
bool with_session_password(const std::function<void(const platform::SecretString&)>& fn);

}  // namespace varnholm::wallets
