// The wallet lists that the crash child saves, generation by generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wallets/store.h"

namespace varnholm::testing {

// Each wallet of each generation holds this one phrase, so lists differ by count, ids, labels,
// times and passphrases, not by mnemonic.
inline constexpr const char* kGenerationPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Builds one to three wallets purely from g, so a reader can rebuild the same list from the number
// alone. For g = 5, 5 % 3 = 2 gives three wallets with id numbers 40, 41 and 42. The factor 8
// exceeds the largest i, which keeps ids of neighbouring generations apart.
inline std::vector<wallets::StoredWallet> generation_list(std::uint64_t g) {
  std::vector<wallets::StoredWallet> out;
  for (std::uint64_t i = 0; i <= g % 3; ++i) {
    wallets::WalletPublic w;
    char id[32];
    std::snprintf(id, sizeof id, "wallet-%016llx", static_cast<unsigned long long>(g * 8 + i));
    w.id = id;
    w.label = "gen-" + std::to_string(g) + "-" + std::to_string(i);
    w.word_count = 12;
    w.enabled_chains = {"xrpl"};
    w.created_at = static_cast<std::int64_t>(g);
    wallets::AccountPublic a;
    // Skips the seven characters of "wallet-", leaving the sixteen hex digits.
    a.id = "acct-xrpl-" + std::string(id + 7);
    a.wallet_id = w.id;
    a.chain = "xrpl";
    a.derivation_path = "m/44'/144'/0'/0/" + std::to_string(i);
    a.account_index = static_cast<std::uint32_t>(i);
    a.public_key_hex = std::string(66, 'a');
    a.address = "r" + std::to_string(g);
    a.label = "XRPL " + w.label;
    w.accounts.push_back(a);
    std::optional<platform::SecretString> passphrase;
    // Only the second wallet has a passphrase, so lists with g % 3 == 0 have none.
    if (i == 1) passphrase = platform::SecretString("pass-" + std::to_string(g));
    out.push_back(
        {std::move(w), {platform::SecretString(kGenerationPhrase), std::move(passphrase)}});
  }
  return out;
}

// The generation a decoded list is, when it is exactly one of the lists above.
inline std::optional<std::uint64_t> generation_of(const std::vector<wallets::StoredWallet>& list) {
  if (list.empty()) return std::nullopt;
  const std::string& label = list.front().wallet.label;
  if (!label.starts_with("gen-")) return std::nullopt;
  // Parsing stops at the second dash: "gen-5-0" gives 5. Text without digits gives 0, which the
  // full comparison below must still confirm.
  std::uint64_t g = std::strtoull(label.c_str() + 4, nullptr, 10);
  auto expect = generation_list(g);
  if (expect.size() != list.size()) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The store's order is not defined; the child saves in list order.
    if (!(expect[i].wallet == list[i].wallet) ||
        expect[i].secret.mnemonic.view() != list[i].secret.mnemonic.view() ||
        expect[i].secret.passphrase.has_value() != list[i].secret.passphrase.has_value() ||
        (expect[i].secret.passphrase &&
         expect[i].secret.passphrase->view() != list[i].secret.passphrase->view())) {
      return std::nullopt;
    }
  }
  return g;
}

}  // namespace varnholm::testing
