// The argument and result records of every command, with one set of JSON reading and writing
// rules:
//   reading  - an object (members visited in byte order of their names, unknown members skipped,
//              the first wrong member refuses, then the first missing required field in
//              declaration order) or an array of the fields in declaration order; anything else
//              is refused as the wrong type. Integers must fit their width exactly.
//   writing  - one compact object, keys in declaration order, optional fields written as null.
// Secret texts (passwords, phrases, passphrases, seeds, clipboard text, vault texts, bearer
// tokens) are SecretString: wiped when the record is released, also when reading fails part-way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::bridge {

using platform::SecretString;
using TextMap = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------------------------
// Argument records

struct DebugLogArgs {
  std::string level;
  std::string msg;
};

struct AutoclearArgs {
  SecretString text;
  std::optional<std::uint64_t> ttl_secs;  // none: the command uses 30
};

struct CreateArgs {
  SecretString password;
  SecretString payload;  // the vault text
};

struct UnlockArgs {
  SecretString password;
};
struct RememberArgs {
  SecretString password;
};
struct LoadArgs {
  SecretString password;
};
struct PersistArgs {
  SecretString password;
};
struct DuressSetArgs {
  SecretString duress_password;
};
struct DuressUnlockArgs {
  SecretString duress_password;
};
struct DuressVerifyArgs {
  SecretString duress_password;
};

struct GenerateMnemonicArgs {
  std::uint8_t word_count = 0;
};

struct CreateBip39Args {
  std::string label;
  SecretString mnemonic;
  std::optional<SecretString> passphrase;
  std::uint8_t word_count = 0;
  std::vector<std::string> enabled_chains;
  std::optional<std::string> theme_accent;
};

struct ImportBip39Args {
  std::string label;
  SecretString mnemonic;
  std::optional<SecretString> passphrase;
  std::vector<std::string> enabled_chains;
  std::optional<std::string> theme_accent;
  std::optional<std::vector<std::uint32_t>> account_indexes;  // none: the command uses {0}
  std::uint8_t word_count = 0;
  std::optional<TextMap> custom_paths;
};

struct ImportXrplSeedArgs {
  std::string label;
  SecretString seed;
  std::optional<std::string> theme_accent;
};

struct PreviewAddressesArgs {
  SecretString mnemonic;
  std::optional<SecretString> passphrase;
  std::vector<std::string> chains;
  std::vector<std::uint32_t> account_indexes;
  std::optional<TextMap> custom_paths;
};

struct SignArgs {
  std::string wallet_id;
  std::string derivation_path;
  std::string mode;
  std::string bytes_hex;
};

struct RenameArgs {
  std::string wallet_id;
  std::string new_label;
};

struct DeleteArgs {
  std::string wallet_id;
  SecretString password;
};

struct ExportArgs {
  std::string wallet_id;
  SecretString password;
};

struct ChangePasswordArgs {
  SecretString old_password;
  SecretString new_password;
};

struct SetAutoStakeArgs {
  std::uint32_t cadence_hours = 0;
  std::uint32_t time_hh = 0;
  std::uint32_t time_mm = 0;
};

// A trading-bot scope's limits. The last four read as 0 when missing (also in the array form);
// max_order_size takes any JSON number and is written as null when not finite.
struct ScopeCaps {
  std::vector<std::string> allowed_chains;
  std::vector<std::string> allowed_assets;
  std::vector<std::string> allowed_recipients;
  std::uint64_t max_notional_usd_per_period = 0;
  std::uint64_t period_seconds = 0;
  std::uint32_t max_txs_per_period = 0;
  double max_order_size = 0;
  std::uint64_t max_fee_drops = 0;
  std::uint64_t max_fee_amount = 0;
  std::uint64_t max_gas_limit = 0;
  bool operator==(const ScopeCaps&) const = default;
};

struct CreateScopeArgs {
  std::string id;
  std::string wallet_id;
  std::string derivation_path;
  ScopeCaps caps;
  SecretString password;
};

struct UpdateScopeArgs {
  std::string scope_id;
  ScopeCaps new_caps;
  SecretString password;
};

struct RevokeScopeArgs {
  std::string scope_id;
  SecretString password;
};

struct KillSwitchArgs {
  std::string scope_id;
  bool active = false;
  std::optional<SecretString> password;
};

// ---------------------------------------------------------------------------------------------
// Wallet records (answered by the wallet commands, kept in the wallet file)

enum class SourceKind { Bip39, XrplFamilySeed, CosmosPrivKey, SolanaPrivKey, WatchOnly };
std::string_view source_kind_text(SourceKind kind);

struct AccountPublic {
  std::string id;
  std::string wallet_id;
  std::string chain;  // "xrpl", "tx" or "solana"
  std::optional<std::string> derivation_path;
  std::uint32_t account_index = 0;
  std::string public_key_hex;
  std::string address;
  std::string label;
  bool read_only = false;
  bool operator==(const AccountPublic&) const = default;
};

struct WalletPublic {
  std::string id;
  std::string label;
  SourceKind source_kind = SourceKind::Bip39;
  std::optional<std::uint8_t> word_count;
  bool has_passphrase = false;
  std::vector<std::string> enabled_chains;  // chain texts
  std::optional<std::string> theme_accent;
  std::int64_t created_at = 0;
  std::vector<AccountPublic> accounts;
  bool operator==(const WalletPublic&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Result records

struct VaultStatus {
  bool initialized = false;
  bool unlocked = false;
};

struct VaultPayload {
  SecretString payload;
};

struct UnlockResult {
  bool unlocked = false;
  bool is_duress = false;
  std::uint64_t loaded = 0;
  std::vector<WalletPublic> wallets;
};

struct LoadResult {
  std::uint64_t loaded = 0;
  std::vector<WalletPublic> wallets;
};

struct WalletResult {
  WalletPublic wallet;
};

struct MnemonicResult {
  SecretString mnemonic;
};

struct ExportResult {
  SecretString mnemonic;
  bool has_passphrase = false;
};

struct AddressPreview {
  std::string chain;
  std::uint32_t account_index = 0;
  std::string derivation_path;
  std::string address;
};

struct PreviewResult {
  std::vector<AddressPreview> addresses;
};

struct SignResult {
  std::string signature_hex;
};

struct IngestResult {
  bool imported = false;
  std::optional<WalletPublic> wallet;
  std::optional<std::string> address;
};

struct CreatedScope {
  std::string scope_id;
  SecretString bearer_token;  // shown once
};

struct ScopeView {
  std::string id;
  std::string wallet_id;
  ScopeCaps caps;
  bool kill_switch_active = false;
  std::int64_t created_at = 0;
  std::uint32_t txs_in_window = 0;
  std::uint64_t spent_notional_usd = 0;
  std::uint64_t last_nonce = 0;
};

struct AutoStakeStatus {
  bool installed = false;
  std::string state;
  std::optional<std::string> next_run;
  std::optional<std::uint32_t> cadence_hours;
};

// A command with nothing to answer answers JSON null.
struct Null {};

// ---------------------------------------------------------------------------------------------
// Reading and writing. Defined for every record above (and for writing also Null, bool and the
// lists std::vector<WalletPublic> and std::vector<ScopeView>).

// Reads a record from a JSON value by the rules above; the error is the reader's message, e.g.
// "missing field `wallet_id`", "invalid type: null, expected struct SignArgs",
// "invalid length 0, expected struct UnlockArgs with 1 element". Never throws.
template <typename R>
tl::expected<R, std::string> read_record(const nlohmann::json& value);

// Writes a record as one JSON object with its keys in declaration order.
template <typename R>
nlohmann::ordered_json write_record(const R& record);

// The record's name as the messages use it ("SignArgs").
template <typename R>
std::string_view record_name();

// Reads the argument record of a command from its payload member "args". Every other member of
// the payload is ignored; a payload that is not an object, or has no "args", is refused with
// "missing required key `args`".
template <typename R>
tl::expected<R, std::string> read_args(const nlohmann::json& payload) {
  if (!payload.is_object()) return tl::make_unexpected(std::string("missing required key `args`"));
  const auto it = payload.find("args");
  if (it == payload.end()) return tl::make_unexpected(std::string("missing required key `args`"));
  return read_record<R>(*it);
}

// The top-level unsigned 16-bit member "port" of a payload (the listener command).
tl::expected<std::uint16_t, std::string> read_port(const nlohmann::json& payload);

// Parses JSON text, refusing a member name repeated inside one object ("duplicate key `x`").
// For files whose records must not be ambiguous (the wallet file). Never throws.
tl::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

}  // namespace varnholm::bridge
