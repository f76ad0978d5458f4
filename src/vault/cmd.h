// The vault commands (log target "varnholm_lib::vault::cmd").
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "records/records.h"

namespace varnholm::vault {

// Holds either a command's value or an error string, so a caller must test it before reading the
// value. Commands with nothing to report on success use bridge::Null as T.
template <typename T>
using Answer = tl::expected<T, std::string>;

Answer<bridge::VaultStatus> cmd_vault_create(const bridge::CreateArgs& args);
Answer<bridge::VaultPayload> cmd_vault_unlock(const bridge::UnlockArgs& args);
Answer<bridge::VaultStatus> cmd_vault_lock();
Answer<bridge::VaultStatus> cmd_vault_status();
Answer<bridge::UnlockResult> cmd_vault_unlock_from_remembered();
Answer<bridge::Null> cmd_wallet_remember_password(const bridge::RememberArgs& args);
Answer<bridge::Null> cmd_wallet_forget_password();
Answer<bool> cmd_wallet_remember_exists();

}  // namespace varnholm::vault
