/*
 * Keeps the process's wallets and its session password in memory, each behind its own
 * reader-writer lock. Callers get copies or clones and never references into the maps, except for
 * the callback of with_session_password, which sees the held password while the lock is on.
 * Signing looks up a wallet's secret, derives a key from it under the store lock and signs after
 * that lock is released. Nothing here touches the disk: saving works from the copy that
 * snapshot_wallets makes.
 */
#include "wallets/store.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "keys/derive.h"
#include "keys/sign.h"
#include "platform/hex.h"
#include "platform/random.h"
#include "platform/text.h"

namespace varnholm::wallets {

namespace {

// Both maps are keyed by wallet id, and one mutex covers them so that a record and its secret
// change together. Insert, delete, clear and replace each update both maps under a single
// exclusive lock.
struct Store {
  std::shared_mutex mutex;
  std::unordered_map<std::string, WalletPublic> publics;
  std::unordered_map<std::string, WalletSecret> secrets;
};

Store& store() {
  static Store* s = new Store();  // never destroyed: commands may still run during exit
  return *s;
}

struct Session {
  std::shared_mutex mutex;
  std::optional<platform::SecretString> password;
};

Session& session() {
  static Session* s = new Session();
  return *s;
}

}  // namespace

std::string CmdError::display() const {
  switch (kind) {
    case Kind::VaultLocked:
      return "vault is locked";
    case Kind::WalletNotFound:
      return "wallet not found: " + text;
    case Kind::Key:
      return "key error: " + key.display();
    case Kind::InvalidArgs:
      return "invalid args: " + text;
  }
  return "invalid args: " + text;
}

// ---- store ----------------------------------------------------------------------------------

std::vector<WalletPublic> wallet_list() {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  std::vector<WalletPublic> out;
  out.reserve(s.publics.size());
  for (const auto& [id, w] : s.publics) out.push_back(w);
  return out;
}

std::size_t wallet_count() {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  return s.publics.size();
}

void clear_wallet_store() {
  // Declared before the lock and so destroyed after the unlock: wiping the secrets doesn't keep
  // other threads waiting. delete_wallet, insert_wallet and the session password setters rely on
  // the same order of declarations.
  std::unordered_map<std::string, WalletSecret> old;
  auto& s = store();
  std::unique_lock lock(s.mutex);
  s.publics.clear();
  old.swap(s.secrets);  // wiped as `old` goes away
}

tl::expected<void, CmdError> delete_wallet(std::string_view wallet_id) {
  std::optional<WalletSecret> old;
  auto& s = store();
  std::unique_lock lock(s.mutex);
  auto it = s.publics.find(std::string(wallet_id));
  if (it == s.publics.end())
    return tl::make_unexpected(CmdError::not_found(std::string(wallet_id)));
  s.publics.erase(it);
  if (auto sit = s.secrets.find(std::string(wallet_id)); sit != s.secrets.end()) {
    old = std::move(sit->second);
    s.secrets.erase(sit);
  }
  return {};
}

std::string clean_wallet_label(std::string_view label) {
  // Removal comes before the cut, so dropped characters don't use up the 256 bytes: 10 control
  // characters followed by 250 ASCII letters keep all 250 letters.
  const std::string clean = platform::remove_control_and_bidi(label);
  return std::string(platform::cut_utf8(clean, kMaxLabelBytes));
}

tl::expected<WalletPublic, CmdError> rename_wallet(std::string_view wallet_id, std::string label) {
  label = clean_wallet_label(label);
  auto& s = store();
  std::unique_lock lock(s.mutex);
  auto it = s.publics.find(std::string(wallet_id));
  if (it == s.publics.end())
    return tl::make_unexpected(CmdError::not_found(std::string(wallet_id)));
  it->second.label = std::move(label);
  return it->second;
}

tl::expected<WalletSecret, CmdError> export_wallet_secret(std::string_view wallet_id) {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  auto it = s.secrets.find(std::string(wallet_id));
  if (it == s.secrets.end())
    return tl::make_unexpected(CmdError::not_found(std::string(wallet_id)));
  return it->second.clone();
}

void insert_wallet(WalletPublic wallet, WalletSecret secret) {
  std::optional<WalletSecret> old;
  auto& s = store();
  std::unique_lock lock(s.mutex);
  // Copied first because the record is moved from on the next line, while the id is still needed
  // to file the secret.
  std::string id = wallet.id;
  s.publics.insert_or_assign(id, std::move(wallet));
  if (auto it = s.secrets.find(id); it != s.secrets.end()) {
    old = std::move(it->second);
    it->second = std::move(secret);
  } else {
    s.secrets.emplace(id, std::move(secret));
  }
}

tl::expected<std::vector<StoredWallet>, std::string> snapshot_wallets() {
  auto& s = store();
  // One shared lock spans both lookups, so each record is paired with the secret it had at that
  // moment. A record without a secret fails the whole snapshot and isn't skipped, so a caller
  // can't mistake a partial list for the full store.
  std::shared_lock lock(s.mutex);
  std::vector<StoredWallet> out;
  out.reserve(s.publics.size());
  for (const auto& [id, w] : s.publics) {
    auto it = s.secrets.find(id);
    if (it == s.secrets.end()) return tl::make_unexpected(id);
    out.push_back(StoredWallet{w, it->second.clone()});
  }
  return out;
}

void replace_wallets(std::vector<StoredWallet> wallets) {
  // The new maps are filled before the lock is taken; under it only two swaps run, so readers see
  // either the whole old content or the whole new one.
  std::unordered_map<std::string, WalletPublic> publics;
  std::unordered_map<std::string, WalletSecret> secrets;
  for (auto& e : wallets) {
    std::string id = e.wallet.id;
    publics.insert_or_assign(id, std::move(e.wallet));
    secrets.insert_or_assign(id, std::move(e.secret));
  }
  auto& s = store();
  std::unique_lock lock(s.mutex);
  s.publics.swap(publics);
  s.secrets.swap(secrets);
  // the old maps are released (and their secrets wiped) when the locals go away
}

// A linear search over the accounts, comparing chain and address byte for byte with no case
// folding. When several wallets hold the same address, the answer is whichever the unordered map
// visits first.
std::optional<std::string> find_wallet_by_address(std::string_view chain,
                                                  std::string_view address) {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  for (const auto& [id, w] : s.publics) {
    for (const auto& a : w.accounts) {
      if (a.chain == chain && a.address == address) return id;
    }
  }
  return std::nullopt;
}

std::string random_id_hex() { return platform::random_hex(8); }

namespace {

tl::expected<keys::DerivedKey, CmdError> derive_signing_key(std::string_view wallet_id,
                                                            std::string_view path, bool ed25519) {
  auto& s = store();
  // Held through the derivation, because `secret` below refers into the map and a concurrent
  // delete would destroy it.
  std::shared_lock lock(s.mutex);
  auto pit = s.publics.find(std::string(wallet_id));
  if (pit == s.publics.end())
    return tl::make_unexpected(CmdError::not_found(std::string(wallet_id)));
  auto sit = s.secrets.find(std::string(wallet_id));
  if (sit == s.secrets.end())
    return tl::make_unexpected(CmdError::not_found(std::string(wallet_id)));
  const WalletSecret& secret = sit->second;
  // A family-seed wallet derives from its seed text alone; passphrase, path and `ed25519` go
  // unused. For the other kinds a missing passphrase is passed as an empty view.
  tl::expected<keys::DerivedKey, keys::KeyError> key =
      pit->second.source_kind == SourceKind::XrplFamilySeed
          ? keys::keypair_from_family_seed(secret.mnemonic.view())
          : keys::derive_keypair(secret.mnemonic.view(),
                                 secret.passphrase ? secret.passphrase->view() : std::string_view{},
                                 path, ed25519);
  if (!key) return tl::make_unexpected(CmdError::key_error(std::move(key.error())));
  return std::move(*key);
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, CmdError> sign_with_wallet(
    std::string_view wallet_id, std::string_view derivation_path, SignMode mode,
    std::span<const std::uint8_t> bytes) {
  // Derived before the digest length is looked at, so an unknown wallet with a 20-byte input
  // reports the missing wallet, not the length. Ed25519 passes `bytes` on at any length, while
  // both secp256k1 modes insist on 32.
  auto key = derive_signing_key(wallet_id, derivation_path, mode == SignMode::Ed25519Raw);
  if (!key) return tl::make_unexpected(key.error());
  tl::expected<std::vector<std::uint8_t>, keys::KeyError> sig;
  switch (mode) {
    case SignMode::Ed25519Raw:
      sig = keys::sign_ed25519(*key, bytes);
      break;
    case SignMode::Secp256k1Compact:
      if (bytes.size() != 32) {
        return tl::make_unexpected(
            CmdError::invalid("secp256k1 compact signing expects a 32-byte digest"));
      }
      sig = keys::sign_secp256k1_compact(*key, bytes);
      break;
    case SignMode::Secp256k1Der:
      if (bytes.size() != 32) {
        return tl::make_unexpected(
            CmdError::invalid("secp256k1 DER signing expects a 32-byte digest"));
      }
      sig = keys::sign_secp256k1_der(*key, bytes);
      break;
  }
  if (!sig) return tl::make_unexpected(CmdError::key_error(std::move(sig.error())));
  return std::move(*sig);
}

// ---- session password -----------------------------------------------------------------------

void set_session_password(const platform::SecretString& password) {
  std::optional<platform::SecretString> old;
  auto copy = password.clone();
  auto& s = session();
  std::unique_lock lock(s.mutex);
  old = std::move(s.password);
  s.password = std::move(copy);
}

void clear_session_password() {
  std::optional<platform::SecretString> old;
  auto& s = session();
  std::unique_lock lock(s.mutex);
  old = std::move(s.password);
  // Needed after the move: a moved-from optional still counts as holding a value, so without the
  // reset session_password_held would go on answering true.
  s.password.reset();
}

bool session_password_held() {
  auto& s = session();
  std::shared_lock lock(s.mutex);
  return s.password.has_value();
}

bool session_password_equals(const platform::SecretString& password) {
  auto& s = session();
  std::shared_lock lock(s.mutex);
  return s.password.has_value() && *s.password == password;
}

// `fn` runs with the shared lock held, so the password can't be replaced or cleared under it. It
// must not call set_session_password or clear_session_password, which want the same mutex
// exclusively, nor keep the reference after it returns.
bool with_session_password(const std::function<void(const platform::SecretString&)>& fn) {
  auto& s = session();
  std::shared_lock lock(s.mutex);
  if (!s.password) return false;
  fn(*s.password);
  return true;
}

}  // namespace varnholm::wallets
