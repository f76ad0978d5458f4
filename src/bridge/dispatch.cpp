#include "bridge/dispatch.h"

#include <array>
#include <vector>

#include "bridge/commands.h"
#include "bridge/invoke.h"
#include "platform/secret.h"

namespace varnholm::bridge {
namespace {

using Handler = void (*)(Request&);

struct Command {
  std::string_view name;
  Handler handler;  // nullptr: the body is not part of this build yet (answers "not found")
};

// The command table. A module adds its body by filling in its row, e.g.
//   {"vault_status", &run_without_args<&vault::vault_status>},
//   {"vault_unlock", &run_with_args<UnlockArgs, &vault::vault_unlock>},
//   {"trading_bot_start_listener", &run_with_port<&trading::start_listener>},
// A row left at nullptr is answered "Command <name> not found", never with a fake success.
constexpr std::array<Command, 42> kCommands = {{
    {"debug_log", &run_with_args<DebugLogArgs, &debug_log>},
    {"clipboard_write_with_autoclear",
     &run_with_args<AutoclearArgs, &clipboard_write_with_autoclear>},
    {"app_launch_is_runner", &run_without_args<&app_launch_is_runner>},
    {"vault_create", nullptr},
    {"vault_status", nullptr},
    {"vault_lock", nullptr},
    {"vault_unlock", nullptr},
    {"vault_unlock_from_remembered", nullptr},
    {"wallet_remember_password", nullptr},
    {"wallet_forget_password", nullptr},
    {"wallet_remember_exists", nullptr},
    {"wallet_generate_mnemonic", nullptr},
    {"wallet_create_bip39", nullptr},
    {"wallet_import_bip39", nullptr},
    {"wallet_import_xrpl_seed", nullptr},
    {"wallet_preview_addresses", nullptr},
    {"wallet_list", nullptr},
    {"wallet_rename", nullptr},
    {"wallet_delete", nullptr},
    {"wallet_export_mnemonic", nullptr},
    {"wallet_sign", nullptr},
    {"wallet_persist", nullptr},
    {"wallet_persist_session", nullptr},
    {"wallet_load", nullptr},
    {"wallet_persisted_exists", nullptr},
    {"wallet_change_password", nullptr},
    {"wallet_lock_all", nullptr},
    {"wallet_ingest_pending_xrpl", nullptr},
    {"wallet_is_duress", nullptr},
    {"wallet_duress_set", nullptr},
    {"wallet_duress_verify", nullptr},
    {"wallet_duress_unlock", nullptr},
    {"wallet_duress_clear", nullptr},
    {"schedule_set_autostake", nullptr},
    {"schedule_status", nullptr},
    {"schedule_clear_autostake", nullptr},
    {"trading_bot_list_scopes", nullptr},
    {"trading_bot_create_scope", nullptr},
    {"trading_bot_update_scope", nullptr},
    {"trading_bot_revoke_scope", nullptr},
    {"trading_bot_set_kill_switch", nullptr},
    {"trading_bot_start_listener", nullptr},
}};

// Exact, case-sensitive comparison of the whole name.
const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

template <typename J>
void wipe_tree(J& root) noexcept {
  // Iterative, so a deeply nested payload cannot exhaust the stack.
  std::vector<J*> pending;
  try {
    pending.push_back(&root);
    while (!pending.empty()) {
      J* v = pending.back();
      pending.pop_back();
      if (v->is_string()) {
        platform::wipe_string(v->template get_ref<typename J::string_t&>());
      } else if (v->is_array() || v->is_object()) {
        for (auto& child : *v) pending.push_back(&child);
      }
    }
  } catch (...) {
    // Only the work list can fail to grow; wipe what is reachable without it.
    if (root.is_string()) platform::wipe_string(root.template get_ref<typename J::string_t&>());
  }
  root = nullptr;
}

}  // namespace

void Responder::success_text(const std::string& text) {
  success(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
}

bool dispatch_invoke(std::string_view name, nlohmann::json& payload, Responder& responder,
                     AppHandle& app) {
  const Command* command = find_command(name);
  if (command == nullptr || command->handler == nullptr) return false;
  Request request(command->name, payload, responder, app);
  try {
    command->handler(request);
  } catch (...) {
    // Bodies report errors as values; anything thrown still gets its one answer.
  }
  if (!request.answered()) request.fail("internal error");
  wipe_json(payload);
  return true;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string arg_error_text(std::string_view key, std::string_view command,
                           std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

void wipe_json(nlohmann::json& value) noexcept { wipe_tree(value); }
void wipe_json(nlohmann::ordered_json& value) noexcept { wipe_tree(value); }

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Command& c : kCommands) out.push_back(c.name);
    return out;
  }();
  return names;
}

bool is_registered(std::string_view name) {
  const Command* c = find_command(name);
  return c != nullptr && c->handler != nullptr;
}

}  // namespace varnholm::bridge
