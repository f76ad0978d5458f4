/*
 * Maps command names to handlers through a constant table and runs one handler per request.
 * dispatch_invoke finds the row and wraps the call in a Request, whose answered flag blocks a
 * second answer. The handlers are templates from invoke.h that read the arguments, call the body
 * and end in succeed() or fail(). Success values are serialised through dump_wiping, and the value
 * tree and the text are overwritten after use because they may hold secrets.
 */
#include "bridge/dispatch.h"

#include <array>
#include <vector>

#include "bridge/commands.h"
#include "bridge/invoke.h"
#include "platform/secret.h"
#include "schedule/cmd.h"
#include "trading/cmd.h"
#include "vault/cmd.h"
#include "wallets/cmd.h"

namespace varnholm::bridge {
namespace {

using Handler = void (*)(Request&);

// The name views a string literal, so it stays valid for the whole run and a Request can keep it
// without copying.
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
    {"vault_create", &run_with_args<CreateArgs, &vault::cmd_vault_create>},
    {"vault_status", &run_without_args<&vault::cmd_vault_status>},
    {"vault_lock", &run_without_args<&vault::cmd_vault_lock>},
    {"vault_unlock", &run_with_args<UnlockArgs, &vault::cmd_vault_unlock>},
    {"vault_unlock_from_remembered", &run_without_args<&vault::cmd_vault_unlock_from_remembered>},
    {"wallet_remember_password",
     &run_with_args<RememberArgs, &vault::cmd_wallet_remember_password>},
    {"wallet_forget_password", &run_without_args<&vault::cmd_wallet_forget_password>},
    {"wallet_remember_exists", &run_without_args<&vault::cmd_wallet_remember_exists>},
    {"wallet_generate_mnemonic",
     &run_with_args<GenerateMnemonicArgs, &wallets::cmd_wallet_generate_mnemonic>},
    {"wallet_create_bip39", &run_with_args<CreateBip39Args, &wallets::cmd_wallet_create_bip39>},
    {"wallet_import_bip39", &run_with_args<ImportBip39Args, &wallets::cmd_wallet_import_bip39>},
    {"wallet_import_xrpl_seed",
     &run_with_args<ImportXrplSeedArgs, &wallets::cmd_wallet_import_xrpl_seed>},
    {"wallet_preview_addresses",
     &run_with_args<PreviewAddressesArgs, &wallets::cmd_wallet_preview_addresses>},
    {"wallet_list", &run_without_args<&wallets::cmd_wallet_list>},
    {"wallet_rename", &run_with_args<RenameArgs, &wallets::cmd_wallet_rename>},
    {"wallet_delete", &run_with_args<DeleteArgs, &wallets::cmd_wallet_delete>},
    {"wallet_export_mnemonic", &run_with_args<ExportArgs, &wallets::cmd_wallet_export_mnemonic>},
    {"wallet_sign", &run_with_args<SignArgs, &wallets::cmd_wallet_sign>},
    {"wallet_persist", &run_with_args<PersistArgs, &wallets::cmd_wallet_persist>},
    {"wallet_persist_session", &run_without_args<&wallets::cmd_wallet_persist_session>},
    {"wallet_load", &run_with_args<LoadArgs, &wallets::cmd_wallet_load>},
    {"wallet_persisted_exists", &run_without_args<&wallets::cmd_wallet_persisted_exists>},
    {"wallet_change_password",
     &run_with_args<ChangePasswordArgs, &wallets::cmd_wallet_change_password>},
    {"wallet_lock_all", &run_without_args<&wallets::cmd_wallet_lock_all>},
    {"wallet_ingest_pending_xrpl", &run_without_args<&wallets::cmd_wallet_ingest_pending_xrpl>},
    {"wallet_is_duress", &run_without_args<&wallets::cmd_wallet_is_duress>},
    {"wallet_duress_set", &run_with_args<DuressSetArgs, &wallets::cmd_wallet_duress_set>},
    {"wallet_duress_verify", &run_with_args<DuressVerifyArgs, &wallets::cmd_wallet_duress_verify>},
    {"wallet_duress_unlock", &run_with_args<DuressUnlockArgs, &wallets::cmd_wallet_duress_unlock>},
    {"wallet_duress_clear", &run_without_args<&wallets::cmd_wallet_duress_clear>},
    {"schedule_set_autostake",
     &run_with_args<SetAutoStakeArgs, &schedule::cmd_schedule_set_autostake>},
    {"schedule_status", &run_without_args<&schedule::cmd_schedule_status>},
    {"schedule_clear_autostake", &run_without_args<&schedule::cmd_schedule_clear_autostake>},
    {"trading_bot_list_scopes", &run_without_args<&trading::cmd_trading_bot_list_scopes>},
    {"trading_bot_create_scope",
     &run_with_args<CreateScopeArgs, &trading::cmd_trading_bot_create_scope>},
    {"trading_bot_update_scope",
     &run_with_args<UpdateScopeArgs, &trading::cmd_trading_bot_update_scope>},
    {"trading_bot_revoke_scope",
     &run_with_args<RevokeScopeArgs, &trading::cmd_trading_bot_revoke_scope>},
    {"trading_bot_set_kill_switch",
     &run_with_args<KillSwitchArgs, &trading::cmd_trading_bot_set_kill_switch>},
    {"trading_bot_start_listener", &run_with_port<&trading::cmd_trading_bot_start_listener>},
}};

// Exact, case-sensitive comparison of the whole name.
const Command* find_command(std::string_view name) {
  // The first matching row wins, so a duplicate further down would never be reached. A row that is
  // found can still have a null handler, which callers must check.
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Shared by both JSON types. String values are overwritten in place before the tree is released;
// object keys are not.
template <typename J>
void wipe_tree(J& root) noexcept {
  // Iterative, so a deeply nested payload cannot exhaust the stack.
  std::vector<J*> pending;
  // Growing the work list can throw, and this function is noexcept. The stored pointers stay valid
  // because the walk does not add or remove nodes.
  try {
    pending.push_back(&root);
    while (!pending.empty()) {
      J* v = pending.back();
      pending.pop_back();
      if (v->is_string()) {
        platform::wipe_string(v->template get_ref<typename J::string_t&>());
      } else if (v->is_array() || v->is_object()) {
        // Iterating an object yields its values. For {"a":["x","y"]} the root adds the array, the
        // array adds both strings, and "y" is wiped before "x".
        for (auto& child : *v) pending.push_back(&child);
      }
    }
  } catch (...) {
    // Only the work list can fail to grow; wipe what is reachable without it.
    if (root.is_string()) platform::wipe_string(root.template get_ref<typename J::string_t&>());
  }
  // Frees the nodes only now, when the strings in them have been overwritten.
  root = nullptr;
}

// Serialises into a buffer that wipes every block it lets go while growing, then hands back one
// exactly sized copy.
template <typename J>
std::string dump_wiping_impl(const J& value) {
  // The output size is unknown, so this vector reallocates while it grows; its allocator clears
  // each old block on release.
  std::vector<char, platform::WipingAllocator<char>> buffer;
  {
    using Adapter = nlohmann::detail::output_vector_adapter<char, platform::WipingAllocator<char>>;
    // Invalid UTF-8 in a string is replaced by U+FFFD; the strict handler would throw here and the
    // answer would be lost.
    nlohmann::detail::serializer<J> serializer(std::make_shared<Adapter>(buffer), ' ',
                                               J::error_handler_t::replace);
    // No pretty printing and no ASCII escaping: the text has no added spaces, and non-ASCII
    // characters stay UTF-8.
    serializer.dump(value, false, false, 0);
  }
  std::string text;
  // Reserving the full size first keeps append from reallocating, which would leave a partial copy
  // in freed memory that nobody wipes.
  text.reserve(buffer.size());
  text.append(buffer.data(), buffer.size());
  platform::secure_wipe(buffer.data(), buffer.size());
  return text;
}

}  // namespace

// The overloads differ in key order. With "b" inserted before "a", json writes "a" first because
// it sorts its keys, while ordered_json keeps "b" first.
std::string dump_wiping(const nlohmann::json& value) { return dump_wiping_impl(value); }
std::string dump_wiping(const nlohmann::ordered_json& value) { return dump_wiping_impl(value); }

// A value that comes after the answer is dropped, but still wiped, as it may hold a phrase.
void Request::succeed(nlohmann::ordered_json value) {
  if (answered_) {
    wipe_json(value);
    return;
  }
  // Set before the responder runs: if success_text throws, dispatch_invoke sees an answered
  // request and sends no second answer.
  answered_ = true;
  std::string text = dump_wiping(value);
  // The tree is wiped as soon as the text exists, so the secret is not held in both forms while
  // the responder works.
  wipe_json(value);
  responder_.success_text(text);
  platform::wipe_string(text);
}

// With exceptions off, text that does not parse reaches success() as a discarded value.
void Responder::success_text(const std::string& text) {
  success(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
}

// A row with a null handler is treated like an unknown name. Both return before a Request exists,
// so the responder has not been used.
bool dispatch_invoke(std::string_view name, nlohmann::json& payload, Responder& responder,
                     AppHandle& app) {
  const Command* command = find_command(name);
  if (command == nullptr || command->handler == nullptr) return false;
  // Takes the name from the table and not from the caller, so error texts quote the registered
  // literal.
  Request request(command->name, payload, responder, app);
  try {
    command->handler(request);
  } catch (...) {
    // Bodies report errors as values; anything thrown still gets its one answer.
  }
  // Covers a handler that threw before answering as well as one that returned without an answer.
  if (!request.answered()) request.fail("internal error");
  // Must come after the handler, which reads its arguments from this same tree by reference.
  wipe_json(payload);
  return true;
}

// A name of 64 characters is returned whole; one of 65 keeps its first 63 plus the ellipsis, so
// the quoted part never exceeds 64 characters.
std::string not_found_text(std::string_view name) {
  constexpr std::size_t kMaxChars = 64;
  // Characters are counted as UTF-8 lead bytes, so a cut never splits one.
  std::size_t chars = 0, cut = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, where C3
    // counts and A9 is skipped.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    // With 63 characters counted, i is at the start of the 64th, which is where a cut belongs. The
    // value is used only if a 65th turns up.
    if (chars == kMaxChars - 1) cut = i;
    // Stops at the 65th character, so a huge name costs no more time than a short one.
    if (++chars > kMaxChars) break;
  }
  if (chars <= kMaxChars) return "Command " + std::string(name) + " not found";
  return "Command " + std::string(name.substr(0, cut)) + "\xe2\x80\xa6 not found";
}

// Key and command appear in backquotes and the message follows unchanged. The key is "args" for
// record commands and "port" for the listener.
std::string arg_error_text(std::string_view key, std::string_view command,
                           std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

void wipe_json(nlohmann::json& value) noexcept { wipe_tree(value); }
void wipe_json(nlohmann::ordered_json& value) noexcept { wipe_tree(value); }

// Built on the first call, in table order, and then shared by reference. Rows without a handler
// are listed too; is_registered tells them apart.
const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Command& c : kCommands) out.push_back(c.name);
    return out;
  }();
  return names;
}

// Applies the same test as dispatch_invoke, so true means that a request with this name would
// reach a handler.
bool is_registered(std::string_view name) {
  const Command* c = find_command(name);
  return c != nullptr && c->handler != nullptr;
}

}  // namespace varnholm::bridge
