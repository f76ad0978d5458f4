/*
 * Tests trading scopes at two levels. The fixture tests run the trading_bot commands by name with
 * JSON arguments and compare their results with the stored file, including under duress and with a
 * damaged file. The plain tests call the JSON reader and writer and the window calculation
 * directly, with no wallet set up. Fixture tests start with first_run, after which the commands
 * accept the password that create fills in by default.
 */
#include <openssl/sha.h>

#include "platform/protect.h"
#include "trading/cmd.h"
#include "trading/scopes.h"
#include "wallets_test_util.h"

namespace varnholm::testing {
namespace {

namespace fs = std::filesystem;

// Leaves out max_fee_drops on purpose of the lifecycle test, which expects the stored scope to
// hold 0 for it.
json caps_json() {
  return {{"allowed_chains", {"xrpl"}},
          {"allowed_assets", {"XRP"}},
          {"allowed_recipients", json::array()},
          {"max_notional_usd_per_period", 100},
          {"period_seconds", 3600},
          {"max_txs_per_period", 5},
          {"max_order_size", 1.5}};
}

class trading_scopes : public CoreFixture {
 protected:
  json create(const std::string& id, const std::string& pw = "master-pw-1") {
    return {{"id", id},
            {"wallet_id", "w"},
            {"derivation_path", "m/0"},
            {"caps", caps_json()},
            {"password", pw}};
  }
};

TEST_F(trading_scopes, LifecycleAndTokenDigest) {
  first_run();
  EXPECT_EQ(call("trading_bot_list_scopes").value, json::array());
  auto c = call("trading_bot_create_scope", create("Bot"));
  ASSERT_TRUE(c.ok) << c.error;
  std::string token = c.value["bearer_token"];
  secret(token);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(call("trading_bot_create_scope", create("bot")).ok);  // case counts
  EXPECT_EQ(call("trading_bot_create_scope", create("Bot")).error,
            "a scope with that id already exists");
  auto stored = trading::load_scopes();
  ASSERT_TRUE(stored.has_value());
  std::array<std::uint8_t, 32> digest{};
  // The digest covers the 64 characters of the token as text, exactly as the caller received them,
  // not a decoded form.
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  EXPECT_EQ((*stored)[0].bearer_token_sha256, digest);
  EXPECT_EQ((*stored)[0].caps.max_fee_drops, 0u);

  auto list = call("trading_bot_list_scopes");
  // "Bot" and "bot" are two scopes, and the refused duplicate added nothing.
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["caps"]["max_order_size"], 1.5);

  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  // The rows also fix the order of the checks. An unknown scope with a bad password answers "wrong
  // password", so the password is checked before the lookup, and switching the kill switch off
  // without a password is refused even for an unknown id.
  const std::vector<Case> cases = {
      {"trading_bot_revoke_scope", {{"scope_id", "none"}, {"password", "bad"}}, "wrong password"},
      {"trading_bot_revoke_scope",
       {{"scope_id", "none"}, {"password", "master-pw-1"}},
       "scope not found"},
      {"trading_bot_update_scope",
       {{"scope_id", "none"}, {"new_caps", caps_json()}, {"password", "master-pw-1"}},
       "scope not found"},
      {"trading_bot_set_kill_switch",
       {{"scope_id", "none"}, {"active", false}},
       "password required to re-enable"},
      {"trading_bot_set_kill_switch",
       {{"scope_id", "Bot"}, {"active", false}, {"password", "bad"}},
       "wrong password"},
  };
  for (const auto& k : cases) EXPECT_EQ(call(k.name, k.args).error, k.error) << k.name;

  // Switching on works without a password, unlike switching off in the table above.
  EXPECT_TRUE(call("trading_bot_set_kill_switch", {{"scope_id", "Bot"}, {"active", true}}).ok);
  EXPECT_EQ(call("trading_bot_list_scopes").value[0]["kill_switch_active"], true);
  EXPECT_TRUE(
      call("trading_bot_revoke_scope", {{"scope_id", "Bot"}, {"password", "master-pw-1"}}).ok);
  EXPECT_EQ(call("trading_bot_list_scopes").value.size(), 1u);
  EXPECT_EQ(call_payload("trading_bot_start_listener", {{"port", 8080}}).error.size(), 79u);

  // Duress: nothing shown, nothing changed; a password is refused as a mistyped one.
  ASSERT_TRUE(call("wallet_duress_set", {{"duress_password", "d"}}).ok);
  ASSERT_TRUE(call("wallet_duress_unlock", {{"duress_password", "d"}}).ok);
  // These bytes make listing fail in the next test, so the empty list expected here shows that
  // under duress the file's content has no say.
  write_bytes(trading::scopes_path(), {1, 2, 3});
  EXPECT_EQ(call("trading_bot_list_scopes").value, json::array());
  EXPECT_EQ(call("trading_bot_create_scope", create("x", "bad")).error, "wrong password");
  EXPECT_EQ(call("trading_bot_create_scope", create("x", "master-pw-1")).error, "wrong password");
  EXPECT_EQ(call("trading_bot_set_kill_switch",
                 {{"scope_id", "Bot"}, {"active", false}, {"password", "master-pw-1"}})
                .error,
            "wrong password");
  // Halting needs no password: every id is one the (empty) duress list does not hold.
  EXPECT_EQ(call("trading_bot_set_kill_switch", {{"scope_id", "Bot"}, {"active", true}}).error,
            "scope not found");
}

TEST_F(trading_scopes, UnreadableFileIsNeverOverwritten) {
  first_run();
  // The first entry is not a protected blob at all. The second unprotects properly but holds a
  // JSON object where the file format has an array of scopes.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {1, 2, 3},
      *platform::dpapi_protect(std::vector<std::uint8_t>{'{', '}'}),
  };
  for (const auto& b : bad) {
    write_bytes(trading::scopes_path(), b);
    EXPECT_FALSE(call("trading_bot_list_scopes").ok);
    EXPECT_FALSE(call("trading_bot_create_scope", create("n")).ok);
    // Creating a scope normally rewrites the file. Doing so after a failed read would replace
    // whatever it held, so the bytes must be unchanged.
    EXPECT_EQ(read_bytes(trading::scopes_path()), b);
  }
}

TEST(trading_file, StrictReadingAndDefaults) {
  // Builds the text of an array with n copies of v: arr(3, 7) gives "[7,7,7]".
  auto arr = [](int n, int v) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v);
    return s + "]";
  };
  // One stored scope as text, with the caps and the digest spliced in unquoted so that each case
  // can break just one of them.
  auto scope = [&](const std::string& caps, const std::string& d) {
    return R"([{"id":"a","extra":{"x":1},"wallet_id":"w","derivation_path":"p","caps":)" + caps +
           R"(,"kill_switch_active":false,"created_at":-5,"recent_signs":[{"ts":1,"notional_usd":2}],"last_nonce":9,"bearer_token_sha256":)" +
           d + "}]";
  };
  // Caps may also be a positional array. The first six places are required, and the fifth is
  // period_seconds, hence the 2 expected below; later places fall back to their defaults.
  const std::string six = R"([["xrpl"],[],[],1,2,3])";
  auto ok = trading::scopes_from_json(scope(six, arr(32, 255)));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ((*ok)[0].caps.max_order_size, 0.0);
  EXPECT_EQ((*ok)[0].caps.period_seconds, 2u);
  // Unknown members are dropped at the next save; the writer's first key is "id".
  auto text = trading::scopes_to_json(*ok);
  EXPECT_TRUE(text.starts_with(R"([{"id":"a","wallet_id":"w")")) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(trading::scopes_from_json(text).value(), *ok);

  // In order: a digest one entry short, one too long, and one with a value above a byte; caps
  // without period_seconds; a transaction count of 2^32, one past 32 bits; null in a place that
  // may be left out but not nulled; eleven places, which is too many; and a fraction where an
  // integer is needed.
  const std::vector<std::string> bad = {
      scope(six, arr(31, 1)),
      scope(six, arr(33, 1)),
      scope(six, arr(32, 256)),
      scope(
          R"({"allowed_chains":[],"allowed_assets":[],"allowed_recipients":[],"max_notional_usd_per_period":1,"max_txs_per_period":1})",
          arr(32, 0)),
      scope(R"([[],[],[],1,2,4294967296])", arr(32, 0)),
      scope(R"([[],[],[],1,2,3,null])", arr(32, 0)),
      scope(R"([[],[],[],1,2,3,0,0,0,0,0])", arr(32, 0)),
      scope(R"([[],[],[],1.5,2,3])", arr(32, 0)),
  };
  for (const auto& b : bad) EXPECT_FALSE(trading::scopes_from_json(b).has_value()) << b;
}

TEST(trading_view, WindowCountsSaturate) {
  trading::TradingScope s;
  s.caps.period_seconds = 3600;
  const std::int64_t now = 1'000'000;
  // The window start itself is excluded. With 3600 seconds it lies at 996400, so the entry at
  // 996401 counts and the one at 996400 does not.
  s.recent_signs = {{now - 3599, 5}, {now - 3600, 7}};
  auto v = trading::scope_view(s, now);
  EXPECT_EQ(v.txs_in_window, 1u);
  EXPECT_EQ(v.spent_notional_usd, 5u);
  s.caps.period_seconds = UINT64_MAX;
  // The first time is one above the minimum, so it still lies after the saturated start. The
  // second is later than now and counts as well.
  s.recent_signs = {{INT64_MIN + 1, UINT64_MAX}, {0, 5}};
  v = trading::scope_view(s, -10);  // -10 - (2^63 - 1) saturates at the minimum
  EXPECT_EQ(v.txs_in_window, 2u);
  // Adding 5 to the largest value would wrap round to 4 and make a spent budget look nearly
  // unused, so the sum stops at the maximum.
  EXPECT_EQ(v.spent_notional_usd, UINT64_MAX);
}

}  // namespace
}  // namespace varnholm::testing
