// The bodies of the wallet commands (log target "varnholm_lib::wallets::cmd"). Each reads its
// argument record, answers its result or one error text, and never holds a lock across another.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "records/records.h"

namespace varnholm::wallets {

// A failed command carries plain text, so a body that gets a CmdError or VaultError from the
// wallet functions has to render it to a string first, while preview_addresses already answers
// with text. Return failures through tl::make_unexpected: in an Answer<bool>, a bare string
// literal would convert to true and read as success.
template <typename T>
using Answer = tl::expected<T, std::string>;
using bridge::Null;

Answer<bridge::LoadResult> cmd_wallet_load(const bridge::LoadArgs& args);
Answer<bridge::SignResult> cmd_wallet_sign(const bridge::SignArgs& args);
Answer<Null> cmd_wallet_delete(const bridge::DeleteArgs& args);
Answer<bridge::WalletPublic> cmd_wallet_rename(const bridge::RenameArgs& args);
Answer<Null> cmd_wallet_persist(const bridge::PersistArgs& args);
Answer<bridge::WalletPublic> cmd_wallet_create_bip39(const bridge::CreateBip39Args& args);
Answer<bridge::WalletPublic> cmd_wallet_import_bip39(const bridge::ImportBip39Args& args);
Answer<bridge::WalletPublic> cmd_wallet_import_xrpl_seed(const bridge::ImportXrplSeedArgs& args);
Answer<bridge::ExportResult> cmd_wallet_export_mnemonic(const bridge::ExportArgs& args);
Answer<bridge::MnemonicResult> cmd_wallet_generate_mnemonic(
    const bridge::GenerateMnemonicArgs& args);
Answer<bridge::PreviewResult> cmd_wallet_preview_addresses(
    const bridge::PreviewAddressesArgs& args);
Answer<Null> cmd_wallet_change_password(const bridge::ChangePasswordArgs& args);
Answer<Null> cmd_wallet_persist_session();
Answer<std::vector<bridge::WalletPublic>> cmd_wallet_list();
Answer<Null> cmd_wallet_lock_all();
// An Answer<bool> holds two yes/no facts. Testing the object itself tells only whether the command
// succeeded, so a successful false still tests as true; check for an error first, then read the
// bool with *.
Answer<bool> cmd_wallet_persisted_exists();
Answer<bool> cmd_wallet_is_duress();

Answer<Null> cmd_wallet_duress_set(const bridge::DuressSetArgs& args);
Answer<bool> cmd_wallet_duress_verify(const bridge::DuressVerifyArgs& args);
Answer<bridge::WalletResult> cmd_wallet_duress_unlock(const bridge::DuressUnlockArgs& args);
Answer<Null> cmd_wallet_duress_clear();

Answer<bridge::IngestResult> cmd_wallet_ingest_pending_xrpl();

}  // namespace varnholm::wallets
