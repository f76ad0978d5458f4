/*
 * Keeps the wallet list in one sealed file and moves it between that file and the in-memory store.
 * Saving encodes the list to JSON, seals it under the password and replaces the file; reading
 * opens, decodes and checks the version before a wallet reaches the store. save_wallets writes
 * what memory holds, while persist_with_session_password first merges in the file's wallets.
 * Plaintext is wiped as soon as it has been sealed or decoded, and an absent file is told apart
 * from one that fails to open.
 */
#include "wallets/persist.h"

#include <map>
#include <string>

#include "log/log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "wallets/duress.h"

namespace varnholm::wallets {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::wallets::persist";

using sjson::JsonError;

// The tree's strings are wiped whatever path leaves the decoder.
struct TreeWiper {
  nlohmann::json& tree;
  ~TreeWiper() { sjson::wipe_tree(tree); }
};

}  // namespace

std::filesystem::path wallets_file_path() { return platform::vaults_dir() / "wallets.bin"; }

tl::expected<bool, vault::VaultError> wallets_file_exists() {
  // A failed lookup is an error, not false, so trouble with the disk is not mistaken for a first
  // start.
  auto r = platform::file_exists(wallets_file_path());
  if (!r) return tl::make_unexpected(vault::VaultError::io(r.error().message));
  return *r;
}

platform::SecretString encode_wallets_document(const std::vector<StoredWallet>& wallets) {
  platform::SecretString out;
  // An estimate, not a limit: three wallets reserve 3136 bytes. It cuts down on regrowing the
  // buffer while secrets are being appended.
  out.reserve(64 + wallets.size() * 1024);
  out.append("{\"version\":1,\"wallets\":[");
  bool first = true;
  for (const auto& e : wallets) {
    if (!first) out.push_back(',');
    first = false;
    out.append("{\"public\":");
    // Inserted as it is, without escaping, so it has to be complete JSON already. The secrets are
    // raw text and go through write_string.
    out.append(wallet_public_json_text(e.wallet));
    out.append(",\"mnemonic\":");
    sjson::write_string(out, e.secret.mnemonic.view());
    out.append(",\"passphrase\":");
    // A missing passphrase is written as null and an empty one as "", and decoding keeps the two
    // apart.
    if (e.secret.passphrase) {
      sjson::write_string(out, e.secret.passphrase->view());
    } else {
      out.append("null");
    }
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

tl::expected<DecodedDocument, JsonError> decode_wallets_document(std::string_view text) {
  auto parsed = sjson::parse_strict(text);
  if (!parsed) return tl::make_unexpected(parsed.error());
  nlohmann::json& tree = *parsed;
  // Declared after parsed, so it is destroyed first, while the tree still exists. Any early return
  // below therefore wipes the tree as well.
  TreeWiper wiper{tree};
  auto fields = sjson::record_fields(tree, {{"version"}, {"wallets"}});
  if (!fields) return tl::make_unexpected(fields.error());
  DecodedDocument doc;
  // The limit of 255 lets read_wallets_file narrow the version to one byte without loss. Whether
  // the version is supported is decided there, not here.
  auto version = sjson::get_uint((*fields)[0], "version", 255);
  if (!version) return tl::make_unexpected(version.error());
  doc.version = *version;
  const nlohmann::json* list = (*fields)[1];
  // record_fields guarantees that the member is present, not that it is an array; a null ends
  // here.
  if (!list->is_array()) return tl::make_unexpected(JsonError{JsonError::Kind::Type, 0, "wallets"});
  for (const auto& entry : *list) {
    auto f = sjson::record_fields(
        entry, {{"public"}, {"mnemonic"}, {"passphrase", sjson::Presence::Optional}});
    // One bad entry refuses the whole document. A partial list could later be saved over the full
    // one.
    if (!f) return tl::make_unexpected(f.error());
    auto pub = read_wallet_public(*(*f)[0]);
    if (!pub) return tl::make_unexpected(pub.error());
    // The cast is valid because the pointers lead into tree, which is not const. take_secret needs
    // write access to wipe the string it has copied.
    auto mnemonic = sjson::take_secret(const_cast<nlohmann::json*>((*f)[1]), "mnemonic");
    if (!mnemonic) return tl::make_unexpected(mnemonic.error());
    auto passphrase = sjson::take_opt_secret(const_cast<nlohmann::json*>((*f)[2]), "passphrase");
    if (!passphrase) return tl::make_unexpected(passphrase.error());
    doc.wallets.push_back(
        StoredWallet{std::move(*pub), WalletSecret{std::move(*mnemonic), std::move(*passphrase)}});
  }
  return doc;
}

tl::expected<void, vault::VaultError> save_wallet_list(const std::vector<StoredWallet>& wallets,
                                                       const platform::SecretString& password) {
  // Nothing is sealed during a duress session: the store then holds the decoy only.
  if (is_duress_active()) return tl::make_unexpected(vault::VaultError::decrypt_failed());
  platform::SecretString text = encode_wallets_document(wallets);
  auto sealed = vault::seal_vault(text.bytes(), password.bytes(), kSealParams);
  // Wiped before the result is looked at, so the plaintext goes whether or not sealing worked.
  text.wipe();
  if (!sealed) return tl::make_unexpected(sealed.error());
  auto dir = platform::vaults_dir();
  if (auto d = platform::ensure_private_dir(dir); !d) {
    return tl::make_unexpected(vault::VaultError::io(d.error()));
  }
  // The cap is the same one read_wallets_file uses, so a file that was saved is not too large to
  // be read back.
  auto w = platform::write_file_atomic(wallets_file_path(), *sealed, platform::kMaxWalletFileBytes);
  if (!w) {
    if (w.error().kind == platform::FileError::Kind::TooLarge) {
      return tl::make_unexpected(vault::VaultError::too_large(
          "wallet file would exceed " +
          std::to_string(platform::cap_in_mib(platform::kMaxWalletFileBytes)) +
          " MiB; nothing was saved"));
    }
    return tl::make_unexpected(vault::VaultError::io(w.error().message));
  }
  return {};
}

tl::expected<void, vault::VaultError> save_wallets(const platform::SecretString& password) {
  // This list replaces the file's contents without a merge, so wallets found only in the file are
  // lost. A wallet without its secret stops the save before anything is written.
  auto snapshot = snapshot_wallets();
  if (!snapshot) {
    return tl::make_unexpected(vault::VaultError::kdf("no secret for wallet " + snapshot.error()));
  }
  return save_wallet_list(*snapshot, password);
}

tl::expected<std::optional<std::vector<StoredWallet>>, vault::VaultError> read_wallets_file(
    const platform::SecretString& password, bool log_bad_json) {
  auto bytes = platform::read_file(wallets_file_path(), platform::kMaxWalletFileBytes);
  if (!bytes) {
    // An absent file gives an empty optional, which differs from a file that holds an empty list;
    // callers treat the two differently.
    if (bytes.error().kind == platform::FileError::Kind::NotFound) {
      return std::optional<std::vector<StoredWallet>>{};
    }
    return tl::make_unexpected(vault::VaultError::io(bytes.error().message));
  }
  auto plain = vault::open_vault(*bytes, password.bytes());
  if (!plain) return tl::make_unexpected(plain.error());
  auto doc = decode_wallets_document(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // The decoded wallets own their text by now, so the plaintext can go before errors are handled.
  plain->wipe();
  if (!doc) {
    if (log_bad_json) {
      log::warn(kTarget, "wallets.bin payload not valid JSON",
                {{"error", sjson::error_debug(doc.error())}});
    }
    // The caller sees the same error as for a failed decryption; the parse detail goes to the log,
    // and only when log_bad_json asks for it.
    return tl::make_unexpected(vault::VaultError::decrypt_failed());
  }
  if (doc->version != 1) {
    return tl::make_unexpected(
        vault::VaultError::bad_version(static_cast<std::uint8_t>(doc->version)));
  }
  return std::optional<std::vector<StoredWallet>>(std::move(doc->wallets));
}

tl::expected<std::size_t, vault::VaultError> load_wallets(const platform::SecretString& password) {
  auto read = read_wallets_file(password, true);
  if (!read) return tl::make_unexpected(read.error());
  // Without a file the answer is 0 and the store stays as it was. It is replaced only after the
  // whole file has been read and checked.
  if (!*read) return std::size_t{0};
  replace_wallets(std::move(**read));
  return wallet_count();
}

tl::expected<void, vault::VaultError> verify_wallets_password(
    const platform::SecretString& password) {
  auto read = read_wallets_file(password, false);
  if (!read) return tl::make_unexpected(read.error());
  // With no file there is nothing to test the password against, so this is an error and not a
  // success. The wallets that were read are dropped, and the store is not touched.
  if (!*read) return tl::make_unexpected(vault::VaultError::truncated());
  return {};
}

std::vector<StoredWallet> merge_wallet_lists(std::vector<StoredWallet> from_file,
                                             std::vector<StoredWallet> in_memory) {
  std::map<std::string, std::size_t> index;
  std::vector<StoredWallet> merged;
  // A later entry with an id already merged replaces it in place; a new id is appended.
  auto merge = [&](std::vector<StoredWallet>& list) {
    for (auto& e : list) {
      // The position is recorded before the push, so it is the index the new entry will get. File
      // [a, b] merged with memory [b2, c], where b2 has b's id, gives [a, b2, c].
      auto [it, added] = index.emplace(e.wallet.id, merged.size());
      if (added) {
        merged.push_back(std::move(e));
      } else {
        merged[it->second] = std::move(e);
      }
    }
  };
  // The file goes first so that the version in memory wins for a shared id.
  merge(from_file);
  merge(in_memory);
  return merged;
}

tl::expected<std::vector<StoredWallet>, vault::VaultError> file_and_memory(
    const platform::SecretString& password) {
  auto read = read_wallets_file(password, false);
  if (!read) return tl::make_unexpected(read.error());
  auto in_memory = snapshot_wallets();
  if (!in_memory) {
    return tl::make_unexpected(vault::VaultError::kdf("no secret for wallet " + in_memory.error()));
  }
  // An absent file counts as an empty list. A wallet removed from memory alone comes back from the
  // file here, so a removal cannot be saved through this merge.
  return merge_wallet_lists(*read ? std::move(**read) : std::vector<StoredWallet>{},
                            std::move(*in_memory));
}

tl::expected<PersistOutcome, vault::VaultError> persist_with_session_password() {
  // Starts out as success, and the callback overwrites it on each of its paths.
  tl::expected<void, vault::VaultError> result;
  bool held = with_session_password([&](const platform::SecretString& password) {
    // The file's wallets are kept even when memory holds fewer (after a lock that emptied it),
    // and a file that does not open under the session password is never replaced.
    auto merged = file_and_memory(password);
    if (!merged) {
      result = tl::make_unexpected(merged.error());
      return;
    }
    result = save_wallet_list(*merged, password);
  });
  // Tested before result, which would still read as success if the callback had not run.
  if (!held) return PersistOutcome::NoSession;
  if (!result) return tl::make_unexpected(result.error());
  return PersistOutcome::Saved;
}

}  // namespace varnholm::wallets
