// Test-only child process for the crash tests: saves generation after generation of a small
// wallet list to wallets.bin (APPDATA and XDG_CONFIG_HOME come from the environment) through the
// real sealing and atomic writer, so that the parent can kill it at any moment.
//
//   wallets_proofs_child <password> <first generation> <count>
//   wallets_proofs_child remember <password>     (one save of the remembered password)
//
// Generation g holds 1 + g % 3 wallets labelled "gen-<g>-<i>"; wallets_proofs_test.cpp builds
// the same lists to recognise what the file holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vault/state.h"
#include "wallets/persist.h"
#include "wallets_proofs_util.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "remember") == 0) {
    auto saved = varnholm::vault::session_pw_save(varnholm::platform::SecretString(argv[2]));
    if (!saved) {
      std::fprintf(stderr, "remember failed: %s\n", saved.error().c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: wallets_proofs_child <password> <first> <count>\n");
    return 2;
  }
  const varnholm::platform::SecretString password(argv[1]);
  const unsigned long first = std::strtoul(argv[2], nullptr, 10);
  const unsigned long count = std::strtoul(argv[3], nullptr, 10);
  for (unsigned long g = first; g < first + count; ++g) {
    auto saved =
        varnholm::wallets::save_wallet_list(varnholm::testing::generation_list(g), password);
    if (!saved) {
      std::fprintf(stderr, "save failed: %s\n",
                   varnholm::vault::vault_error_to_string(saved.error()).c_str());
      return 1;
    }
  }
  return 0;
}
