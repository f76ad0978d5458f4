// Reading and writing of the public wallet records that the store keeps, the wallet file embeds
// and the commands answer (WalletPublic with its AccountPublic list, and SourceKind). Written
// compact with keys in declaration order (absent optionals as null); read by the strict rules
// (exact names, unknown members skipped, repeats refused, object or array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/records.h"
#include "wallets/json_strict.h"

namespace varnholm::wallets {

// The record types themselves are the boundary records of the command interface.
using bridge::AccountPublic;
using bridge::SourceKind;
using bridge::WalletPublic;

// "bip39", "xrplFamilySeed", "cosmosPrivKey", "solanaPrivKey", "watchOnly".
std::string_view source_kind_name(SourceKind kind) noexcept;

// Compact JSON text, keys in declaration order.
void write_wallet_public(std::string& out, const WalletPublic& wallet);
std::string wallet_public_json_text(const WalletPublic& wallet);

tl::expected<SourceKind, sjson::JsonError> read_source_kind(const nlohmann::json* value);
tl::expected<AccountPublic, sjson::JsonError> read_account_public(const nlohmann::json& value);
tl::expected<WalletPublic, sjson::JsonError> read_wallet_public(const nlohmann::json& value);

}  // namespace varnholm::wallets
