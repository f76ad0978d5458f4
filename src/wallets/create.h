// Making wallets: new recovery phrases, BIP-39 wallets with one account per chain and index,
// XRP Ledger family-seed wallets, and address previews that store nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/secret.h"
#include "records/records.h"
#include "wallets/store.h"

namespace varnholm::wallets {

using TextMap = std::map<std::string, std::string>;

// A new English phrase of 12 or 24 words.
tl::expected<platform::SecretString, CmdError> generate_mnemonic(std::uint8_t word_count);

struct Bip39Request {
  std::string label;
  const platform::SecretString& mnemonic;
  const std::optional<platform::SecretString>& passphrase;
  std::vector<std::string> enabled_chains;
  std::optional<std::string> theme_accent;
  std::vector<std::uint32_t> account_indexes;
  std::uint8_t word_count = 0;
  std::optional<TextMap> custom_paths;
};

// Builds the wallet (nothing stored on failure) and inserts it into the store.
tl::expected<WalletPublic, CmdError> import_bip39_wallet(const Bip39Request& request);
tl::expected<WalletPublic, CmdError> create_bip39_wallet(
    std::string label, const platform::SecretString& mnemonic,
    const std::optional<platform::SecretString>& passphrase, std::uint8_t word_count,
    std::vector<std::string> enabled_chains, std::optional<std::string> theme_accent);

// Builds an XRP Ledger family-seed wallet without storing it.
tl::expected<StoredWallet, CmdError> build_xrpl_seed_wallet(
    std::string label, std::string_view seed, std::optional<std::string> theme_accent);
tl::expected<WalletPublic, CmdError> import_xrpl_seed_wallet(
    std::string label, std::string_view seed, std::optional<std::string> theme_accent);

// The addresses a phrase would give; errors are the answer texts.
tl::expected<std::vector<bridge::AddressPreview>, std::string> preview_addresses(
    const platform::SecretString& mnemonic, const std::optional<platform::SecretString>& passphrase,
    const std::vector<std::string>& chains, const std::vector<std::uint32_t>& account_indexes,
    const std::optional<TextMap>& custom_paths);

}  // namespace varnholm::wallets
