// wallets.bin: every wallet's public record with its phrase or seed and passphrase, as one
// compact JSON document sealed in the vault envelope under the master password:
//   {"version":1,"wallets":[{"public":{...},"mnemonic":"...","passphrase":null}, ...]}
// Written through the atomic writer; read by the strict JSON rules.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "platform/secret.h"
#include "vault/envelope.h"
#include "wallets/store.h"

namespace varnholm::wallets {

inline constexpr vault::KdfParams kSealParams{65536, 3, 4};

// platform::vaults_dir() / "wallets.bin".
std::filesystem::path wallets_file_path();

// True / false for present / absent; any other failure to read the file's metadata is Io.
tl::expected<bool, vault::VaultError> wallets_file_exists();

// Writes the whole store under the password.
tl::expected<void, vault::VaultError> save_wallets(const platform::SecretString& password);
// The same for a given list (used when the file must hold something other than the store).
tl::expected<void, vault::VaultError> save_wallet_list(const std::vector<StoredWallet>& wallets,
                                                       const platform::SecretString& password);

// Replaces the store with the file's content; the number of wallets then in the store. A
// missing file answers 0 and leaves the store untouched.
tl::expected<std::size_t, vault::VaultError> load_wallets(const platform::SecretString& password);
// Opens and decodes the file without touching the store; nullopt when no file exists.
tl::expected<std::optional<std::vector<StoredWallet>>, vault::VaultError> read_wallets_file(
    const platform::SecretString& password, bool log_bad_json);
// The file's wallets and memory's: memory wins for an equal id (in the file's place), nothing of
// either is lost. Every save of a session goes through it, so no wallet only the file knows is
// dropped by a save made while memory holds fewer.
std::vector<StoredWallet> merge_wallet_lists(std::vector<StoredWallet> from_file,
                                             std::vector<StoredWallet> in_memory);
// The file opened with the password (none when there is no file) merged with memory's wallets.
tl::expected<std::vector<StoredWallet>, vault::VaultError> file_and_memory(
    const platform::SecretString& password);
// Success when the file opens with the password and holds a valid document (missing file:
// Truncated). The store is not touched.
tl::expected<void, vault::VaultError> verify_wallets_password(
    const platform::SecretString& password);

// The document codec, exposed for tests and the fuzz target.
platform::SecretString encode_wallets_document(const std::vector<StoredWallet>& wallets);
struct DecodedDocument {
  std::uint64_t version = 0;
  std::vector<StoredWallet> wallets;
};
tl::expected<DecodedDocument, sjson::JsonError> decode_wallets_document(std::string_view text);

}  // namespace varnholm::wallets
