// Shared helpers of the wallet, vault-state and scope tests: a private data folder per test,
// commands driven through the real dispatcher, and a log capture to search for secrets.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "log/log.h"
#include "vault/state.h"
#include "wallets/duress.h"
#include "wallets/store.h"

namespace varnholm::testing {

using nlohmann::json;

inline const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
// Addresses of kPhrase at index 0, computed with @scure/bip39 + @scure/bip32, ripple-keypairs,
// @cosmjs/encoding and @noble/curves (SLIP-0010 by hand) from npm.
inline const char* kXrplAddress = "rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3";
inline const char* kTxAddress = "core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p";
inline const char* kSolanaAddress = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
// xrpl.org's wallet_propose example (tests/fixtures/vectors/xrpl-keys.json).
inline const char* kFamilySeed = "snoPBrXtMeMyMHUVTgbuqAfg1SUTb";
inline const char* kFamilyAddress = "rHb9CJAWyB4rj91VRWn96DkukG4bwdtyTh";

struct Reply {
  bool ok = false;
  json value;
  std::string error;
};

class CaptureResponder : public bridge::Responder {
 public:
  Reply reply;
  void success(json value) override {
    reply.ok = true;
    reply.value = std::move(value);
  }
  void success_text(const std::string& text) override {
    reply.ok = true;
    reply.value = json::parse(text);
  }
  void failure(std::string text) override {
    reply.ok = false;
    reply.error = std::move(text);
  }
};

inline Reply call(std::string_view name, json args = nullptr) {
  json payload = json::object();
  if (!args.is_null()) payload["args"] = std::move(args);
  CaptureResponder r;
  bridge::AppHandle app;
  EXPECT_TRUE(bridge::dispatch_invoke(name, payload, r, app)) << name;
  return r.reply;
}

inline Reply call_payload(std::string_view name, json payload) {
  CaptureResponder r;
  bridge::AppHandle app;
  EXPECT_TRUE(bridge::dispatch_invoke(name, payload, r, app)) << name;
  return r.reply;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A private APPDATA and key folder per test, and a clean process state.
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varnholm-wallets-XXXXXX";
    root_ = mkdtemp(tmpl);
    std::filesystem::create_directories(root_ / "app");
    std::filesystem::create_directories(root_ / "cfg");
    setenv("APPDATA", (root_ / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
    reset();
    capture_ = std::make_unique<log::Capture>();
  }
  void TearDown() override {
    // Secrets never reach the log.
    for (const auto& rec : capture_->records()) {
      std::string line = rec.message;
      for (const auto& f : rec.fields) line += " " + f.value.dump();
      for (const auto& secret : secrets_) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log: " << rec.message;
      }
    }
    capture_.reset();
    reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static void reset() {
    wallets::clear_wallet_store();
    wallets::clear_session_password();
    wallets::clear_duress_flag();
    vault::vault_forget();
  }
  // Texts that must never appear in any log line of the test.
  void secret(std::string text) { secrets_.push_back(std::move(text)); }

  std::filesystem::path data() const { return root_ / "app" / "Varnholm"; }
  std::filesystem::path wallets_bin() const { return data() / "vaults" / "wallets.bin"; }

  json create_args(const std::string& label = "Main", const char* phrase = kPhrase) {
    secret(phrase);
    return {{"label", label},
            {"mnemonic", phrase},
            {"passphrase", nullptr},
            {"word_count", 12},
            {"enabled_chains", {"xrpl", "tx", "solana"}},
            {"theme_accent", nullptr}};
  }
  // vault_create + one wallet + wallet_persist: the first run of the wizard.
  std::string first_run(const std::string& password = "master-pw-1") {
    secret(password);
    EXPECT_TRUE(call("vault_create", {{"password", password}, {"payload", "{\"v\":1}"}}).ok);
    auto w = call("wallet_create_bip39", create_args());
    EXPECT_TRUE(w.ok) << w.error;
    auto p = call("wallet_persist", {{"password", password}});
    EXPECT_TRUE(p.ok) << p.error;
    return w.value["id"].get<std::string>();
  }
  // After first_run: a remembered password, a duress password and one scope, so every sealed
  // file of the data folder exists. Answers the scope's bearer token (already a secret).
  std::string add_remembered_duress_and_scope(const std::string& wallet_id, json caps) {
    secret("duress-pw");
    EXPECT_TRUE(call("wallet_remember_password", {{"password", "master-pw-1"}}).ok);
    EXPECT_TRUE(call("wallet_duress_set", {{"duress_password", "duress-pw"}}).ok);
    auto scope = call("trading_bot_create_scope", {{"id", "Bot"},
                                                   {"wallet_id", wallet_id},
                                                   {"derivation_path", "m/0"},
                                                   {"caps", std::move(caps)},
                                                   {"password", "master-pw-1"}});
    EXPECT_TRUE(scope.ok) << scope.error;
    if (!scope.ok) return {};
    std::string token = scope.value["bearer_token"].get<std::string>();
    secret(token);
    return token;
  }

  std::filesystem::path root_;
  std::unique_ptr<log::Capture> capture_;
  std::vector<std::string> secrets_;
};

}  // namespace varnholm::testing
