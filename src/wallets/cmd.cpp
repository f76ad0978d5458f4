#include "wallets/cmd.h"

#include "log/log.h"
#include "platform/hex.h"
#include "platform/random.h"
#include "vault/state.h"
#include "wallets/create.h"
#include "wallets/duress.h"
#include "wallets/persist.h"
#include "wallets/store.h"

namespace varnholm::wallets {

namespace {

constexpr std::string_view kTarget = "varnholm_lib::wallets::cmd";
const std::string kDecryptFailed = "decrypt failed";
const std::string kWrongPassword = "wrong password";

tl::unexpected<std::string> fail(std::string text) { return tl::make_unexpected(std::move(text)); }

std::string vault_text(const vault::VaultError& e) { return vault::vault_error_to_string(e); }

tl::expected<std::vector<std::uint8_t>, std::string> from_hex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit(text[i]) < 0) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      std::string shown =
          (c >= 0x20 && c < 0x7f) ? std::string(1, text[i]) : "\\x" + platform::to_hex({&c, 1});
      return tl::make_unexpected("Invalid character '" + shown + "' at position " +
                                 std::to_string(i));
    }
  }
  if (text.size() % 2 != 0) return tl::make_unexpected(std::string("Odd number of digits"));
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
  return out;
}

// Whether a password may open the session while no wallet file exists: only when nothing is in
// memory to protect, or when it opens the sealed vault held in memory.
bool password_proven_without_file(const platform::SecretString& password) {
  if (wallet_count() == 0) return true;
  auto blob = vault::vault_blob_copy();
  if (!blob) return false;
  auto opened = vault::open_vault(*blob, password.bytes());
  return opened.has_value();
}

// The password a command tests: in a duress session a stand-in that fails like a wrong one, so
// the command answers, logs and takes the time it would for a mistyped password.
struct TestedPassword {
  platform::SecretString stand_in;
  const platform::SecretString& given;
  bool duress = is_duress_active();
  explicit TestedPassword(const platform::SecretString& g) : given(g) {
    if (duress) stand_in = duress_stand_in_password();
  }
  const platform::SecretString& get() const { return duress ? stand_in : given; }
};

}  // namespace

Answer<bridge::LoadResult> cmd_wallet_load(const bridge::LoadArgs& args) {
  log::info(kTarget, "wallet_load called");
  TestedPassword tested(args.password);
  const platform::SecretString& password = tested.get();
  auto read = read_wallets_file(password, true);
  if (!read) {
    log::warn(kTarget, "wallet_load failed", {{"error", vault::vault_error_debug(read.error())}});
    return fail(vault_text(read.error()));
  }
  const bool had_file = read->has_value();
  if (had_file) {
    replace_wallets(std::move(**read));
  } else if (!password_proven_without_file(password)) {
    log::warn(kTarget, "wallet_load failed", {{"error", "DecryptFailed"}});
    return fail(kDecryptFailed);
  }
  if (tested.duress) {
    // Unreachable in practice (the stand-in opens nothing); never let it open a session.
    log::warn(kTarget, "wallet_load failed", {{"error", "DecryptFailed"}});
    return fail(kDecryptFailed);
  }
  set_session_password(password);
  bridge::LoadResult out;
  out.wallets = wallet_list();
  out.loaded = had_file ? out.wallets.size() : 0;
  log::info(kTarget, "wallet_load ok", {{"loaded", out.loaded}});
  return out;
}

Answer<bridge::SignResult> cmd_wallet_sign(const bridge::SignArgs& args) {
  auto mode = keys::parse_sign_mode(args.mode);
  if (!mode) return fail("unknown sign mode: " + args.mode);
  if (is_duress_active()) {
    if (*mode == SignMode::Secp256k1Der) return bridge::SignResult{"3006020100020100"};
    return bridge::SignResult{std::string(128, '0')};
  }
  if (!session_password_held()) return fail(CmdError::vault_locked().display());
  auto bytes = from_hex(args.bytes_hex);
  if (!bytes) return fail("bytes_hex: " + bytes.error());
  auto sig = sign_with_wallet(args.wallet_id, args.derivation_path, *mode, *bytes);
  if (!sig) return fail(sig.error().display());
  return bridge::SignResult{platform::to_hex(*sig)};
}

Answer<Null> cmd_wallet_delete(const bridge::DeleteArgs& args) {
  TestedPassword tested(args.password);
  const platform::SecretString& password = tested.get();
  auto exists = wallets_file_exists();
  if (!exists) return fail(vault_text(exists.error()));
  if (!*exists) {
    if (auto d = delete_wallet(args.wallet_id); !d) return fail(d.error().display());
    return Null{};
  }
  // The file is opened once: it proves the password and gives the wallets memory may no longer
  // hold (after a lock that emptied it), which the save must keep.
  auto read = read_wallets_file(password, false);
  if (!read) {
    // A file that cannot be read is that failure, not a wrong password.
    if (read.error().kind == vault::VaultError::Kind::Io) return fail(vault_text(read.error()));
    return fail(kWrongPassword);
  }
  if (!*read) return fail(kWrongPassword);  // gone meanwhile: nothing vouches for the password
  auto in_memory = snapshot_wallets();
  if (!in_memory) {
    return fail(vault_text(vault::VaultError::kdf("no secret for wallet " + in_memory.error())));
  }
  auto merged = merge_wallet_lists(std::move(**read), std::move(*in_memory));
  const auto before = merged.size();
  std::erase_if(merged, [&](const StoredWallet& e) { return e.wallet.id == args.wallet_id; });
  if (merged.size() == before) return fail(CmdError::not_found(args.wallet_id).display());
  if (auto s = save_wallet_list(merged, password); !s) return fail(vault_text(s.error()));
  // Only after the file no longer holds it does the wallet leave memory (where it may already
  // be absent: a wallet only the file knew).
  (void)delete_wallet(args.wallet_id);
  return Null{};
}

// Rename, creation, import and the address preview take no password: in a duress session they
// work on the decoy store in memory exactly as in an ordinary session, and nothing of it reaches
// a file (every save refuses while the duress flag is on).
Answer<bridge::WalletPublic> cmd_wallet_rename(const bridge::RenameArgs& args) {
  auto r = rename_wallet(args.wallet_id, args.new_label);
  if (!r) return fail(r.error().display());
  return std::move(*r);
}

Answer<Null> cmd_wallet_persist(const bridge::PersistArgs& args) {
  log::info(kTarget, "wallet_persist called");
  TestedPassword tested(args.password);
  const platform::SecretString& password = tested.get();
  auto exists = wallets_file_exists();
  if (!exists) {
    log::error(kTarget, "wallet_persist failed",
               {{"error", vault::vault_error_debug(exists.error())}});
    return fail(vault_text(exists.error()));
  }
  std::vector<StoredWallet> from_file;
  if (*exists) {
    auto read = read_wallets_file(password, false);
    if (!read || !*read) {
      // An unreadable file is its own failure, never a wrong password.
      if (!read && read.error().kind == vault::VaultError::Kind::Io) {
        log::error(kTarget, "wallet_persist failed",
                   {{"error", vault::vault_error_debug(read.error())}});
        return fail(vault_text(read.error()));
      }
      return fail(kWrongPassword);
    }
    from_file = std::move(**read);
  } else if (!session_password_equals(password)) {
    // Without a file, only the password of the current session may seal what is in memory.
    return fail(kWrongPassword);
  }
  auto in_memory = snapshot_wallets();
  if (!in_memory) {
    auto e = vault::VaultError::kdf("no secret for wallet " + in_memory.error());
    log::error(kTarget, "wallet_persist failed", {{"error", vault::vault_error_debug(e)}});
    return fail(vault_text(e));
  }
  // What the file holds is kept even when memory holds less (after a lock that emptied it):
  // a save never drops a wallet that only the file knows.
  if (auto s = save_wallet_list(merge_wallet_lists(std::move(from_file), std::move(*in_memory)),
                                password);
      !s) {
    log::error(kTarget, "wallet_persist failed", {{"error", vault::vault_error_debug(s.error())}});
    return fail(vault_text(s.error()));
  }
  log::info(kTarget, "wallet_persist ok");
  return Null{};
}

Answer<bridge::WalletPublic> cmd_wallet_create_bip39(const bridge::CreateBip39Args& args) {
  log::info(kTarget, "wallet_create_bip39 called",
            {{"word_count", args.word_count},
             {"chain_count", args.enabled_chains.size()},
             {"label_len", args.label.size()}});
  auto w = create_bip39_wallet(args.label, args.mnemonic, args.passphrase, args.word_count,
                               args.enabled_chains, args.theme_accent);
  if (!w) {
    log::error(kTarget, "wallet_create_bip39 failed", {{"error", w.error().display()}});
    return fail(w.error().display());
  }
  log::info(kTarget, "wallet_create_bip39 ok",
            {{"wallet_id", w->id}, {"account_count", w->accounts.size()}});
  return std::move(*w);
}

Answer<bridge::WalletPublic> cmd_wallet_import_bip39(const bridge::ImportBip39Args& args) {
  auto w = import_bip39_wallet(
      Bip39Request{args.label, args.mnemonic, args.passphrase, args.enabled_chains,
                   args.theme_accent, args.account_indexes.value_or(std::vector<std::uint32_t>{0}),
                   args.word_count, args.custom_paths});
  if (!w) return fail(w.error().display());
  return std::move(*w);
}

Answer<bridge::WalletPublic> cmd_wallet_import_xrpl_seed(const bridge::ImportXrplSeedArgs& args) {
  auto w = import_xrpl_seed_wallet(args.label, args.seed.view(), args.theme_accent);
  if (!w) return fail(w.error().display());
  return std::move(*w);
}

Answer<bridge::ExportResult> cmd_wallet_export_mnemonic(const bridge::ExportArgs& args) {
  TestedPassword tested(args.password);
  if (!verify_wallets_password(tested.get())) return fail(kWrongPassword);
  auto secret = export_wallet_secret(args.wallet_id);
  if (!secret) return fail(secret.error().display());
  bridge::ExportResult out;
  out.has_passphrase = secret->passphrase.has_value();
  out.mnemonic = std::move(secret->mnemonic);
  return out;
}

Answer<bridge::MnemonicResult> cmd_wallet_generate_mnemonic(
    const bridge::GenerateMnemonicArgs& args) {
  auto phrase = generate_mnemonic(args.word_count);
  if (!phrase) return fail(phrase.error().display());
  bridge::MnemonicResult out;
  out.mnemonic = std::move(*phrase);
  return out;
}

Answer<bridge::PreviewResult> cmd_wallet_preview_addresses(
    const bridge::PreviewAddressesArgs& args) {
  auto r = preview_addresses(args.mnemonic, args.passphrase, args.chains, args.account_indexes,
                             args.custom_paths);
  if (!r) return fail(r.error());
  return bridge::PreviewResult{std::move(*r)};
}

Answer<Null> cmd_wallet_change_password(const bridge::ChangePasswordArgs& args) {
  TestedPassword tested(args.old_password);
  auto read = read_wallets_file(tested.get(), true);
  if (!read) return fail("decrypt failed: " + vault_text(read.error()));
  if (!*read && !session_password_equals(tested.get())) {
    return fail("decrypt failed: " + kWrongPassword);
  }
  if (tested.duress) return fail("decrypt failed: " + kWrongPassword);
  // The union of the file and memory (memory wins for an equal id): nothing is lost.
  auto in_memory = snapshot_wallets();
  if (!in_memory) {
    return fail(vault_text(vault::VaultError::kdf("no secret for wallet " + in_memory.error())));
  }
  std::vector<StoredWallet> merged = merge_wallet_lists(
      *read ? std::move(**read) : std::vector<StoredWallet>{}, std::move(*in_memory));
  if (auto s = save_wallet_list(merged, args.new_password); !s) return fail(vault_text(s.error()));
  replace_wallets(std::move(merged));

  // The unlock screen must accept the new password at once: re-seal the vault held in memory,
  // or forget it when it cannot be re-sealed (vault_unlock then says it is not initialized).
  if (auto blob = vault::vault_blob_copy()) {
    auto payload = vault::vault_payload_copy();
    bool resealed = false;
    if (payload) {
      auto sealed = vault::seal_vault(payload->bytes(), args.new_password.bytes(), kSealParams);
      if (sealed) {
        vault::vault_replace_blob_if(*blob, std::move(*sealed));
        resealed = true;
      }
    }
    if (!resealed) vault::vault_forget();
  }
  set_session_password(args.new_password);

  auto remembered = vault::session_pw_exists();
  if (remembered && *remembered) {
    if (auto s = vault::session_pw_save(args.new_password); !s) {
      (void)vault::session_pw_clear();
      log::warn(kTarget, "remembered password could not be re-sealed; forgotten",
                {{"error", s.error()}});
    }
  }
  return Null{};
}

Answer<Null> cmd_wallet_persist_session() {
  if (is_duress_active()) {
    // Answers as an ordinary session's save does, at its cost (the file opened, the store
    // sealed), and writes nothing: a stand-in password opens nothing and its seal is dropped.
    const platform::SecretString stand_in = duress_stand_in_password();
    if (wallets_file_exists().value_or(false)) (void)verify_wallets_password(stand_in);
    if (auto snapshot = snapshot_wallets()) {
      platform::SecretString text = encode_wallets_document(*snapshot);
      (void)vault::seal_vault(text.bytes(), stand_in.bytes(), kSealParams);
    }
    return Null{};
  }
  auto r = persist_with_session_password();
  if (!r) return fail(vault_text(r.error()));
  if (*r == PersistOutcome::NoSession) return fail("vault is locked — re-unlock to persist");
  return Null{};
}

Answer<std::vector<bridge::WalletPublic>> cmd_wallet_list() { return wallet_list(); }

Answer<Null> cmd_wallet_lock_all() {
  clear_wallet_store();
  clear_session_password();
  clear_duress_flag();
  return Null{};
}

Answer<bool> cmd_wallet_persisted_exists() {
  auto r = wallets_file_exists();
  if (!r) return fail(vault_text(r.error()));
  return *r;
}

Answer<bool> cmd_wallet_is_duress() { return is_duress_active(); }

Answer<Null> cmd_wallet_duress_set(const bridge::DuressSetArgs& args) {
  if (is_duress_active()) {
    // Costs what a real set costs and answers as it does; nothing is written.
    std::array<std::uint8_t, 16> salt{};
    platform::fill_random(salt);
    (void)build_duress_record(args.duress_password, salt);
    return Null{};
  }
  if (!session_password_held()) return fail(CmdError::vault_locked().display());
  if (auto w = write_duress_check(args.duress_password); !w) return fail(w.error());
  return Null{};
}

Answer<bool> cmd_wallet_duress_verify(const bridge::DuressVerifyArgs& args) {
  TestedPassword tested(args.duress_password);
  auto r = verify_duress(tested.get());
  if (!r) return fail(r.error());
  return *r;
}

Answer<bridge::WalletResult> cmd_wallet_duress_unlock(const bridge::DuressUnlockArgs& args) {
  auto ok = verify_duress(args.duress_password);
  if (!ok) return fail(ok.error());
  if (!*ok) return fail(kDecryptFailed);
  auto phrase = derive_decoy_mnemonic(args.duress_password);
  if (!phrase) return fail(phrase.error());
  clear_wallet_store();
  set_duress_flag();
  // Nothing of the real session may survive into the duress session.
  clear_session_password();
  auto w = create_bip39_wallet("Wallet 1", *phrase, std::nullopt, 12, {"xrpl", "tx", "solana"},
                               std::nullopt);
  if (!w) return fail(w.error().display());
  // The log reads as a good unlock: the events the page's unlock road logs when it succeeds.
  log::info("varnholm_lib::vault::cmd", "vault_unlock called");
  if (vault::vault_blob_copy()) log::info("varnholm_lib::vault::cmd", "vault_unlock ok");
  log::info(kTarget, "wallet_load called");
  log::info(kTarget, "wallet_load ok", {{"loaded", std::uint64_t{1}}});
  return bridge::WalletResult{std::move(*w)};
}

Answer<Null> cmd_wallet_duress_clear() {
  if (is_duress_active()) return Null{};
  if (!session_password_held()) return fail(CmdError::vault_locked().display());
  clear_duress_check();
  return Null{};
}

}  // namespace varnholm::wallets
