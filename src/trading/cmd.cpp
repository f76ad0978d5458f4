/*
 * Carries out the commands that list, create, revoke, re-cap, halt and resume trading-bot scopes.
 * No scope state stays in memory between calls: a command loads the whole list, edits its own copy
 * and saves the whole list back, so a change counts only once save_scopes has succeeded. The
 * wallets password is checked before the scope file is read; halting a scope is the one change
 * that needs no password. In a duress session the list is empty and the changes fail with the same
 * texts an ordinary mistake gives.
 */
#include "trading/cmd.h"

#include <openssl/sha.h>

#include <chrono>
#include <limits>

#include "platform/random.h"
#include "wallets/duress.h"
#include "wallets/persist.h"

namespace varnholm::trading {

namespace {

tl::unexpected<std::string> fail(std::string text) { return tl::make_unexpected(std::move(text)); }

// Whole seconds, the unit of created_at, so that period_seconds can be subtracted without
// conversion.
std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// In a duress session a stand-in is tested instead of the password given: it fails as a
// mistyped password does, at the same cost, so nothing is changed and nothing tells them apart.
tl::expected<void, std::string> check_scope_password(const platform::SecretString& password) {
  if (wallets::is_duress_active()) {
    (void)wallets::verify_wallets_password(wallets::duress_stand_in_password());
    return fail("wrong password");
  }
  if (!wallets::verify_wallets_password(password)) return fail("wrong password");
  return {};
}

}  // namespace

// Returned for every start request; the port is not looked at.
const std::string kListenerRefusal =
    "bot listener is not built into this binary (rebuild -DVARNHOLM_BOT_LISTENER=ON)";

bridge::ScopeView scope_view(const TradingScope& s, std::int64_t now) {
  // The period is unsigned 64-bit. Cast unclamped, a value above the signed maximum would turn
  // negative and put the window's start after `now`.
  std::int64_t period =
      s.caps.period_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
          ? std::numeric_limits<std::int64_t>::max()
          : static_cast<std::int64_t>(s.caps.period_seconds);
  std::int64_t start;
  // With a negative `now` and a huge period the subtraction can overflow; the window then reaches
  // back to the earliest time there is.
  if (__builtin_sub_overflow(now, period, &start)) start = std::numeric_limits<std::int64_t>::min();
  std::uint64_t txs = 0;
  std::uint64_t spent = 0;
  for (const auto& r : s.recent_signs) {
    // The start itself is outside the window: with now 1000 and period 60 the start is 940, so a
    // sign at 940 no longer counts and one at 941 does.
    if (r.ts > start) {
      ++txs;
      // The sum sticks at the maximum, since a wrapped one would show a small spend.
      if (__builtin_add_overflow(spent, r.notional_usd, &spent)) {
        spent = std::numeric_limits<std::uint64_t>::max();
      }
    }
  }
  bridge::ScopeView v;
  v.id = s.id;
  v.wallet_id = s.wallet_id;
  v.caps = s.caps;
  v.kill_switch_active = s.kill_switch_active;
  v.created_at = s.created_at;
  // The view's count has 32 bits; 4294967296 signs would be cut to 0 without this clamp.
  v.txs_in_window = txs > std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(txs);
  v.spent_notional_usd = spent;
  v.last_nonce = s.last_nonce;
  return v;
}

Answer<std::vector<bridge::ScopeView>> cmd_trading_bot_list_scopes() {
  // Answered before the file is read, so a load error cannot show in a duress session.
  if (wallets::is_duress_active()) return std::vector<bridge::ScopeView>{};
  std::int64_t now = now_unix();
  auto scopes = load_scopes();
  if (!scopes) return fail(scopes.error());
  std::vector<bridge::ScopeView> out;
  out.reserve(scopes->size());
  for (const auto& s : *scopes) out.push_back(scope_view(s, now));
  return out;
}

Answer<bridge::CreatedScope> cmd_trading_bot_create_scope(const bridge::CreateScopeArgs& args) {
  if (auto c = check_scope_password(args.password); !c) return fail(c.error());
  auto scopes = load_scopes();
  if (!scopes) return fail(scopes.error());
  // Ids must stay unique because the other commands find a scope by id alone, and update and kill
  // switch stop at the first match.
  for (const auto& s : *scopes) {
    if (s.id == args.id) return fail("a scope with that id already exists");
  }
  platform::SecretBytes raw(32);
  platform::fill_random(raw.span());
  static const char* hex = "0123456789abcdef";
  platform::SecretString token;
  token.reserve(64);
  // Each byte gives two digits, high half first: 0xa7 becomes "a7", so 32 bytes make 64
  // characters.
  for (std::size_t i = 0; i < 32; ++i) {
    token.push_back(hex[raw[i] >> 4]);
    token.push_back(hex[raw[i] & 15]);
  }
  TradingScope scope;
  scope.id = args.id;
  scope.wallet_id = args.wallet_id;
  scope.derivation_path = args.derivation_path;
  scope.caps = args.caps;
  scope.kill_switch_active = false;
  scope.created_at = now_unix();
  scope.last_nonce = 0;
  // The digest covers the 64 hex characters, not the 32 raw bytes. Only the digest is stored, so
  // the token can be handed out in this answer and not read back later.
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(),
         scope.bearer_token_sha256.data());
  scopes->push_back(std::move(scope));
  if (auto s = save_scopes(*scopes); !s) return fail(s.error());
  bridge::CreatedScope out;
  out.scope_id = args.id;
  out.bearer_token = std::move(token);
  return out;
}

Answer<bridge::Null> cmd_trading_bot_revoke_scope(const bridge::RevokeScopeArgs& args) {
  if (auto c = check_scope_password(args.password); !c) return fail(c.error());
  auto scopes = load_scopes();
  if (!scopes) return fail(scopes.error());
  auto before = scopes->size();
  // The size before and after tells whether an entry matched; without a match nothing is written.
  std::erase_if(*scopes, [&](const TradingScope& s) { return s.id == args.scope_id; });
  if (scopes->size() == before) return fail("scope not found");
  if (auto s = save_scopes(*scopes); !s) return fail(s.error());
  return bridge::Null{};
}

Answer<bridge::Null> cmd_trading_bot_update_scope(const bridge::UpdateScopeArgs& args) {
  if (auto c = check_scope_password(args.password); !c) return fail(c.error());
  auto scopes = load_scopes();
  if (!scopes) return fail(scopes.error());
  for (auto& s : *scopes) {
    if (s.id == args.scope_id) {
      // Only the caps change. The sign records stay, so earlier signs are counted against the new
      // period.
      s.caps = args.new_caps;
      if (auto r = save_scopes(*scopes); !r) return fail(r.error());
      return bridge::Null{};
    }
  }
  return fail("scope not found");
}

Answer<bridge::Null> cmd_trading_bot_set_kill_switch(const bridge::KillSwitchArgs& args) {
  // Resuming checks the password first, so in a duress session it ends in "wrong password" before
  // the test below is reached.
  if (!args.active) {
    if (!args.password) return fail("password required to re-enable");
    if (auto c = check_scope_password(*args.password); !c) return fail(c.error());
  }
  // A duress session lists no scopes, so every scope it is asked to halt is one it does not have.
  if (wallets::is_duress_active()) return fail("scope not found");
  auto scopes = load_scopes();
  if (!scopes) return fail(scopes.error());
  for (auto& s : *scopes) {
    if (s.id == args.scope_id) {
      s.kill_switch_active = args.active;
      if (auto r = save_scopes(*scopes); !r) return fail(r.error());
      return bridge::Null{};
    }
  }
  return fail("scope not found");
}

Answer<bridge::Null> cmd_trading_bot_start_listener(std::uint16_t /*port*/) {
  return fail(kListenerRefusal);
}

}  // namespace varnholm::trading
