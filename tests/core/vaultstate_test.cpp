/*
 * Drives the vault and remembered-password commands through the fixture's call(), and checks both
 * the JSON answers and the state behind them. Three things are kept apart: the sealed vault held
 * in memory, the session password, and the files in the data folder, where session-pw.bin holds
 * the remembered password. The tests create or persist under one password, drop some of that state
 * with a lock or forget, then unlock from what is left. Order matters within a test, since later
 * steps build on what earlier ones stored.
 */
#include <functional>

#include "platform/protect.h"
#include "vault/envelope.h"
#include "wallets_test_util.h"

namespace varnholm::testing {
namespace {

namespace fs = std::filesystem;

class vaultstate : public CoreFixture {};

TEST_F(vaultstate, CreateUnlockLockStatus) {
  secret("first-pw");
  secret("second-pw");
  EXPECT_EQ(call("vault_status").value, json({{"initialized", false}, {"unlocked", false}}));
  EXPECT_EQ(call("vault_unlock", {{"password", "x"}}).error, "vault not initialized");
  ASSERT_TRUE(call("vault_create", {{"password", "first-pw"}, {"payload", "p1"}}).ok);
  // A second create replaces the first vault, so below "first-pw" fails to decrypt and "second-pw"
  // returns "p2".
  ASSERT_TRUE(call("vault_create", {{"password", "second-pw"}, {"payload", "p2"}}).ok);
  // Locking ends the session but keeps the sealed vault, hence initialized stays true and a later
  // unlock can succeed.
  EXPECT_EQ(call("vault_lock").value, json({{"initialized", true}, {"unlocked", false}}));
  EXPECT_FALSE(wallets::session_password_held());
  EXPECT_EQ(call("vault_unlock", {{"password", "first-pw"}}).error,
            "decrypt failed (wrong password or tampered file)");
  auto ok = call("vault_unlock", {{"password", "second-pw"}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, json({{"payload", "p2"}}));
  EXPECT_TRUE(wallets::session_password_held());
  EXPECT_EQ(call("vault_status").value, json({{"initialized", true}, {"unlocked", true}}));

  // Two creates must log two "called" and two "ok" lines. The target check covers every captured
  // record, including those of other commands.
  int called = 0, done = 0;
  for (const auto& r : capture_->records()) {
    EXPECT_EQ(r.target, "varnholm_lib::vault::cmd");
    if (r.message == "vault_create called") ++called;
    if (r.message == "vault_create ok") ++done;
  }
  EXPECT_EQ(called, 2);
  EXPECT_EQ(done, 2);
}

// Writes the remembered password directly, without the proof that wallet_remember_password
// demands, so a test can store one that opens nothing.
void plant_remembered(const char* text) {
  ASSERT_TRUE(vault::session_pw_save(platform::SecretString(std::string_view(text))));
}

TEST_F(vaultstate, RememberedPassword) {
  secret("remembered-pw");
  // Having nothing remembered is a normal answer, not an error: ok is true and unlocked is false.
  auto none = call("vault_unlock_from_remembered");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(
      none.value,
      json({{"unlocked", false}, {"is_duress", false}, {"loaded", 0}, {"wallets", json::array()}}));
  // Forgetting succeeds even when there is nothing to forget.
  EXPECT_TRUE(call("wallet_forget_password").ok);
  EXPECT_EQ(call("wallet_remember_exists").value, false);
  // Only a password this session proves is remembered.
  ASSERT_TRUE(call("vault_create", {{"password", "remembered-pw"}, {"payload", "{}"}}).ok);
  ASSERT_TRUE(call("wallet_remember_password", {{"password", "remembered-pw"}}).ok);
  EXPECT_EQ(call("wallet_remember_exists").value, true);
  // The file holds no clear text.
  auto raw = read_bytes(data() / "session-pw.bin");
  EXPECT_EQ(std::string(raw.begin(), raw.end()).find("remembered-pw"), std::string::npos);

  // No wallet file and an empty store: unlocked, nothing loaded.
  auto r = call("vault_unlock_from_remembered");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["unlocked"], true);
  EXPECT_EQ(r.value["loaded"], 0);
  EXPECT_TRUE(wallets::session_password_held());

  // With a wallet file sealed under it: loads it.
  ASSERT_TRUE(call("wallet_create_bip39", create_args()).ok);
  ASSERT_TRUE(call("wallet_persist", {{"password", "remembered-pw"}}).ok);
  // Clears the wallets from memory first, so the count of 1 below has to come from the file.
  call("wallet_lock_all");
  auto loaded = call("vault_unlock_from_remembered");
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.value["loaded"], 1);
  EXPECT_EQ(loaded.value["wallets"].size(), 1u);

  EXPECT_TRUE(call("wallet_forget_password").ok);
  EXPECT_FALSE(fs::exists(data() / "session-pw.bin"));
}

TEST_F(vaultstate, DamagedRememberedPasswordFileIsAnError) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string prefix;
  };
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte. The bytes are
  // sealed properly in the second case, so unsealing succeeds and the text check is what refuses
  // them.
  std::vector<std::uint8_t> not_utf8 = {0xc3, 0x28};
  const std::vector<Case> cases = {
      {{1, 2, 3}, "dpapi unprotect failed: "},
      {*platform::dpapi_protect(not_utf8), "session-pw not valid utf-8"},
  };
  fs::create_directories(data());
  for (const auto& c : cases) {
    write_bytes(data() / "session-pw.bin", c.bytes);
    auto r = call("vault_unlock_from_remembered");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with(c.prefix)) << r.error;
    EXPECT_FALSE(wallets::session_password_held());
  }
  // Sealed under another user's key.
  plant_remembered("pw");
  // Emptying the configuration folder takes away the key the password was sealed under, so an
  // undamaged file fails in the same way as garbage bytes.
  fs::remove_all(root_ / "cfg");
  fs::create_directories(root_ / "cfg");
  EXPECT_TRUE(call("vault_unlock_from_remembered").error.starts_with("dpapi unprotect failed: "));
}

TEST_F(vaultstate, RememberedPasswordThatDoesNotOpenTheFile) {
  secret("real-pw");
  ASSERT_TRUE(call("vault_create", {{"password", "real-pw"}, {"payload", "{}"}}).ok);
  ASSERT_TRUE(call("wallet_create_bip39", create_args()).ok);
  ASSERT_TRUE(call("wallet_persist", {{"password", "real-pw"}}).ok);
  EXPECT_EQ(call("wallet_remember_password", {{"password", "stale"}}).error, "wrong password");
  // The command has just refused "stale", so it is planted directly to get a file that unseals
  // well but holds the wrong password.
  plant_remembered("stale");
  call("wallet_lock_all");
  // Drops the sealed vault from memory, as after a restart, which leaves the wallet file as the
  // only proof of a password.
  vault::vault_forget();
  auto r = call("vault_unlock_from_remembered");
  EXPECT_EQ(r.error, "decrypt failed (wrong password or tampered file)");
  EXPECT_FALSE(wallets::session_password_held());
}

// No wallet file, wallets in memory: the sealed vault held in memory vouches for the remembered
// password, so the session opens and lists what the store holds.
TEST_F(vaultstate, RememberedPasswordProvenByTheVaultInMemory) {
  secret("held-pw");
  ASSERT_TRUE(call("vault_create", {{"password", "held-pw"}, {"payload", "{}"}}).ok);
  ASSERT_TRUE(call("wallet_create_bip39", create_args()).ok);
  ASSERT_TRUE(call("wallet_remember_password", {{"password", "held-pw"}}).ok);
  // Ends the session but leaves the wallet in memory. The unlock therefore reports loaded 0, as no
  // file was read, yet lists 1 wallet.
  call("vault_lock");
  auto r = call("vault_unlock_from_remembered");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["unlocked"], true);
  EXPECT_EQ(r.value["is_duress"], false);
  EXPECT_EQ(r.value["loaded"], 0);
  EXPECT_EQ(r.value["wallets"].size(), 1u);
  EXPECT_TRUE(wallets::session_password_held());
  EXPECT_EQ(call("vault_status").value, json({{"initialized", true}, {"unlocked", true}}));
  // Unlocking this way must not create a wallet file as a side effect.
  EXPECT_FALSE(fs::exists(wallets_bin()));
}

// Remembering is refused, after one Argon2id run, for a password that does not open the wallet
// file, or, without the file, is not the password of the current session.
TEST_F(vaultstate, RememberRefusesAPasswordThatOpensNothing) {
  secret("real-pw");
  secret("other-pw");
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* password;
    bool ok;
  };
  // The cases run in order and share state: the third uses the session opened by the second, and
  // the last two use the file persisted by the fifth. Moving or removing one changes what the
  // later ones test.
  const std::vector<Case> cases = {
      {"no file, no session", [] {}, "real-pw", false},
      {"no file, other than the session",
       [&] {
         ASSERT_TRUE(call("vault_create", {{"password", "real-pw"}, {"payload", "{}"}}).ok);
       },
       "other-pw", false},
      {"no file, the session's", [] {}, "real-pw", true},
      {"file, a password that does not open it",
       [&] {
         // Removes the password remembered by the third case, so this refusal must leave the file
         // absent, while the last case must leave an existing one in place.
         ASSERT_TRUE(call("wallet_forget_password").ok);
         ASSERT_TRUE(call("wallet_create_bip39", create_args()).ok);
         ASSERT_TRUE(call("wallet_persist", {{"password", "real-pw"}}).ok);
       },
       "other-pw", false},
      // The file decides, not the session: after a lock the file still proves the password.
      {"file, after a lock", [&] { call("vault_lock"); }, "real-pw", true},
      {"file, wrong while one is remembered", [] {}, "other-pw", false},
  };
  for (const auto& c : cases) {
    c.setup();
    // Both readings are taken after setup, which may itself remove the file or run Argon2id, so
    // the comparisons cover the remember call alone.
    const bool had = fs::exists(data() / "session-pw.bin");
    const auto runs = vault::argon2_invocations();
    auto r = call("wallet_remember_password", {{"password", c.password}});
    // One run is expected for refusals too, even with neither file nor session to compare against.
    EXPECT_EQ(vault::argon2_invocations() - runs, 1u) << c.name;
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_TRUE(fs::exists(data() / "session-pw.bin")) << c.name;
    } else {
      EXPECT_EQ(r.error, "wrong password") << c.name;
      // A refusal leaves what was remembered as it was.
      EXPECT_EQ(fs::exists(data() / "session-pw.bin"), had) << c.name;
    }
  }
  // What was remembered last opens the file.
  call("wallet_lock_all");
  auto opened = call("vault_unlock_from_remembered");
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["loaded"], 1);
}

}  // namespace
}  // namespace varnholm::testing
