/*
 * Turns recovery phrases and XRP Ledger family seeds into wallet records, and previews the
 * addresses a phrase would give. For a phrase, the input is checked first, then stretched once
 * into a seed, and each chain and index pair goes from path to key to address. The public half
 * (WalletPublic) and the secret half (WalletSecret) are built side by side and reach the store
 * together through insert_wallet, the last step that matters. Any earlier failure therefore
 * returns with the store untouched. Previews follow the same derivation but never insert.
 */
#include "wallets/create.h"

#include <chrono>
#include <ctime>

#include "keys/keys.h"
#include "platform/hex.h"

namespace varnholm::wallets {

namespace {

// Whole seconds since the Unix epoch; the cast drops the fraction, so 1.9 seconds becomes 1.
std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Changes ASCII letters only and ignores the locale, so "xrpl" becomes "XRPL" while digits and
// non-ASCII bytes pass through unchanged.
std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The returned view points into the map's own string, so the map must outlive it and stay
// unmodified. No map and no entry for the chain both give nullopt, which the callers pass on to
// derivation_path_for as "no custom template".
std::optional<std::string_view> template_for(const std::optional<TextMap>& paths,
                                             const std::string& chain) {
  if (!paths) return std::nullopt;
  auto it = paths->find(chain);
  if (it == paths->end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace

tl::expected<platform::SecretString, CmdError> generate_mnemonic(std::uint8_t word_count) {
  if (word_count != 12 && word_count != 24) {
    // std::to_string promotes the 8-bit count to int, so 13 prints as "13" and not as a control
    // character.
    return tl::make_unexpected(
        CmdError::invalid("word_count must be 12 or 24, got " + std::to_string(word_count)));
  }
  auto phrase = keys::new_mnemonic(word_count);
  if (!phrase) return tl::make_unexpected(CmdError::invalid(phrase.error().text));
  return std::move(*phrase);
}

// Checks run from cheap to costly: count, phrase, indexes and templates are all settled before the
// seed is stretched.
tl::expected<WalletPublic, CmdError> import_bip39_wallet(const Bip39Request& r) {
  if (r.word_count != 12 && r.word_count != 24) {
    return tl::make_unexpected(
        CmdError::invalid("word_count must be 12 or 24, got " + std::to_string(r.word_count)));
  }
  if (auto v = keys::validate_mnemonic(r.mnemonic.view()); !v) {
    return tl::make_unexpected(CmdError::invalid(v.error().display()));
  }
  if (r.account_indexes.empty()) {
    return tl::make_unexpected(CmdError::invalid("account_indexes must not be empty"));
  }
  // A template without "{i}" has nowhere to put the index, so indexes 0 and 1 would share one path
  // and give the same account twice. With a single index a fixed path is fine, and templates for
  // chains that are not enabled are not looked at.
  if (r.account_indexes.size() > 1 && r.custom_paths) {
    for (const auto& chain : r.enabled_chains) {
      auto t = template_for(r.custom_paths, chain);
      if (t && t->find("{i}") == std::string_view::npos) {
        return tl::make_unexpected(CmdError::invalid(
            "custom derivation path for " + chain +
            " must contain '{i}' when importing more than one account index (got '" +
            std::string(*t) + "')"));
      }
    }
  }

  // A missing passphrase and an empty one both become an empty view and so yield the same seed.
  // That is why has_passphrase below is true only for a non-empty one.
  std::string_view passphrase = r.passphrase ? r.passphrase->view() : std::string_view{};
  // One stretching for every account: the seed depends only on phrase and passphrase.
  auto seed = keys::mnemonic_to_seed(r.mnemonic.view(), passphrase);
  if (!seed) return tl::make_unexpected(CmdError::key_error(std::move(seed.error())));

  WalletPublic wallet;
  wallet.id = "wallet-" + random_id_hex();
  wallet.label = clean_wallet_label(r.label);
  wallet.source_kind = SourceKind::Bip39;
  wallet.word_count = r.word_count;
  wallet.has_passphrase = r.passphrase.has_value() && !r.passphrase->empty();
  wallet.enabled_chains = r.enabled_chains;
  wallet.theme_accent = r.theme_accent;
  // Accounts are grouped by chain, then follow the order of the indexes: chains {a, b} with
  // indexes {0, 1} give a0, a1, b0, b1.
  for (const auto& chain : r.enabled_chains) {
    for (std::uint32_t index : r.account_indexes) {
      auto path = keys::derivation_path_for(chain, index, template_for(r.custom_paths, chain));
      if (!path) return tl::make_unexpected(CmdError::invalid(path.error().text));
      // The ed25519 choice comes from the same result as the path; keep the two together, since
      // another curve would give another key.
      auto key = keys::derive_from_seed(seed->span(), path->path, path->ed25519);
      if (!key) return tl::make_unexpected(CmdError::key_error(std::move(key.error())));
      auto address = keys::account_address(chain, key->public_key);
      if (!address) return tl::make_unexpected(CmdError::key_error(std::move(address.error())));
      AccountPublic account;
      account.id = "acct-" + chain + "-" + random_id_hex();
      account.wallet_id = wallet.id;
      account.chain = chain;
      account.derivation_path = path->path;
      account.account_index = index;
      account.public_key_hex = platform::to_hex(key->public_key);
      account.address = std::move(*address);
      account.label = upper(chain) + " " + wallet.label;
      // The index is added only when there are several: with the wallet label "Main", xrpl indexes
      // {0, 2} give "XRPL Main #0" and "XRPL Main #2", while index 0 alone gives "XRPL Main".
      if (r.account_indexes.size() > 1) account.label += " #" + std::to_string(index);
      account.read_only = false;
      wallet.accounts.push_back(std::move(account));
    }
  }
  wallet.created_at = now_unix();

  // The request only refers to the caller's phrase and passphrase, so the stored secret needs
  // clones of its own.
  WalletSecret secret{r.mnemonic.clone(), std::nullopt};
  if (r.passphrase) secret.passphrase = r.passphrase->clone();
  insert_wallet(wallet, std::move(secret));
  return wallet;
}

// The single-account form of import_bip39_wallet: index 0 and no custom paths. The initialiser is
// positional, so its order must follow the fields of Bip39Request.
tl::expected<WalletPublic, CmdError> create_bip39_wallet(
    std::string label, const platform::SecretString& mnemonic,
    const std::optional<platform::SecretString>& passphrase, std::uint8_t word_count,
    std::vector<std::string> enabled_chains, std::optional<std::string> theme_accent) {
  return import_bip39_wallet(Bip39Request{std::move(label),
                                          mnemonic,
                                          passphrase,
                                          std::move(enabled_chains),
                                          std::move(theme_accent),
                                          {0},
                                          word_count,
                                          std::nullopt});
}

// The normalised seed serves both to derive the key pair and as the stored secret, so it is moved
// out only in the return, after its last use.
tl::expected<StoredWallet, CmdError> build_xrpl_seed_wallet(
    std::string label, std::string_view seed, std::optional<std::string> theme_accent) {
  label = clean_wallet_label(label);
  auto normalised = keys::normalize_xrpl_secret(seed);
  if (!normalised) return tl::make_unexpected(CmdError::key_error(std::move(normalised.error())));
  auto key = keys::keypair_from_family_seed(normalised->view());
  if (!key) return tl::make_unexpected(CmdError::key_error(std::move(key.error())));
  auto address = keys::xrpl_classic_address(key->public_key);
  if (!address) return tl::make_unexpected(CmdError::key_error(std::move(address.error())));

  WalletPublic wallet;
  wallet.id = "wallet-" + random_id_hex();
  AccountPublic account;
  account.id = "acct-xrpl-" + random_id_hex();
  account.wallet_id = wallet.id;
  account.chain = "xrpl";
  // The key pair comes straight from the family seed, so there is no path to record and the index
  // is fixed at 0.
  account.derivation_path = std::nullopt;
  account.account_index = 0;
  account.public_key_hex = platform::to_hex(key->public_key);
  account.address = std::move(*address);
  // Must be set before label is moved into the wallet just below; afterwards its content is
  // unspecified.
  account.label = "XRPL " + label;
  account.read_only = false;
  wallet.label = std::move(label);
  wallet.source_kind = SourceKind::XrplFamilySeed;
  wallet.word_count = std::nullopt;
  wallet.has_passphrase = false;
  wallet.enabled_chains = {"xrpl"};
  wallet.theme_accent = std::move(theme_accent);
  wallet.created_at = now_unix();
  wallet.accounts.push_back(std::move(account));
  return StoredWallet{std::move(wallet), WalletSecret{std::move(*normalised), std::nullopt}};
}

tl::expected<WalletPublic, CmdError> import_xrpl_seed_wallet(
    std::string label, std::string_view seed, std::optional<std::string> theme_accent) {
  auto built = build_xrpl_seed_wallet(std::move(label), seed, std::move(theme_accent));
  if (!built) return tl::make_unexpected(built.error());
  // The public record is copied before the move into the store, because built->wallet can't be
  // relied on afterwards.
  WalletPublic out = built->wallet;
  insert_wallet(std::move(built->wallet), std::move(built->secret));
  return out;
}

tl::expected<std::vector<bridge::AddressPreview>, std::string> preview_addresses(
    const platform::SecretString& mnemonic, const std::optional<platform::SecretString>& passphrase,
    const std::vector<std::string>& chains, const std::vector<std::uint32_t>& account_indexes,
    const std::optional<TextMap>& custom_paths) {
  if (auto v = keys::validate_mnemonic(mnemonic.view()); !v) {
    return tl::make_unexpected(v.error().display());
  }
  std::vector<bridge::AddressPreview> out;
  // Placed after validation, so a bad phrase is reported even when nothing is selected, and before
  // the stretching, which an empty list doesn't need.
  if (chains.empty() || account_indexes.empty()) return out;
  auto seed =
      keys::mnemonic_to_seed(mnemonic.view(), passphrase ? passphrase->view() : std::string_view{});
  if (!seed) return tl::make_unexpected(seed.error().display());
  for (const auto& chain : chains) {
    for (std::uint32_t index : account_indexes) {
      auto path = keys::derivation_path_for(chain, index, template_for(custom_paths, chain));
      // Wrapped in CmdError::invalid so that a path error is rendered the same way as one from the
      // import. Any failure drops the addresses already gathered.
      if (!path) return tl::make_unexpected(CmdError::invalid(path.error().text).display());
      auto key = keys::derive_from_seed(seed->span(), path->path, path->ed25519);
      if (!key) return tl::make_unexpected(key.error().display());
      auto address = keys::account_address(chain, key->public_key);
      if (!address) return tl::make_unexpected(address.error().display());
      out.push_back(bridge::AddressPreview{chain, index, path->path, std::move(*address)});
    }
  }
  return out;
}

}  // namespace varnholm::wallets
