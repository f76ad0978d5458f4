// What the wallet commands cost beyond the work they cannot avoid.
//
//   vault_unlock_from_remembered, wallet_load: against (Argon2id runs they start) x one bare
//   argon2id_hash_raw at 65536 KiB / 3 passes / 4 lanes; goal: ratio <= 1.1.
//   wallet_sign through the dispatcher: against the keys module's derive-and-sign road for the
//   same phrase, path and mode; goal: ratio <= 1.2.
//
// Each iteration also runs its baseline once (untimed by the framework), so both see the same
// machine load; the figure compares the fastest iteration with the fastest baseline run (noise
// only ever adds time), reported as the counters "ratio" and "argon2_runs".
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "keys/derive.h"
#include "keys/sign.h"
#include "vault/envelope.h"
#include "vault/state.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench master password";
constexpr const char* kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

class Capture : public varnholm::bridge::Responder {
 public:
  bool ok = false;
  std::string error;
  json value;
  void success(json v) override {
    ok = true;
    value = std::move(v);
  }
  void success_text(const std::string& text) override {
    ok = true;
    value = json::parse(text);
  }
  void failure(std::string text) override {
    ok = false;
    error = std::move(text);
  }
};

Capture call(std::string_view name, json args = nullptr) {
  json payload = json::object();
  if (!args.is_null()) payload["args"] = std::move(args);
  Capture c;
  varnholm::bridge::AppHandle app;
  varnholm::bridge::dispatch_invoke(name, payload, c, app);
  return c;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A private data folder with a wallet file of three wallets and a remembered password, and the
// process as after a restart (no vault in memory, nothing unlocked).
struct Fixture {
  std::string wallet_id;
  Fixture() {
    char tmpl[] = "/tmp/varnholm-bench-wallets-XXXXXX";
    std::filesystem::path root = mkdtemp(tmpl);
    setenv("APPDATA", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    call("vault_create", {{"password", kPassword}, {"payload", "{}"}});
    for (int i = 0; i < 3; ++i) {
      auto w = call("wallet_create_bip39", {{"label", "W" + std::to_string(i)},
                                            {"mnemonic", kPhrase},
                                            {"passphrase", nullptr},
                                            {"word_count", 12},
                                            {"enabled_chains", {"xrpl", "tx", "solana"}},
                                            {"theme_accent", nullptr}});
      if (i == 0) wallet_id = w.value["id"];
    }
    call("wallet_persist", {{"password", kPassword}});
    call("wallet_remember_password", {{"password", kPassword}});
    call("wallet_lock_all");
    varnholm::vault::vault_forget();
  }
  ~Fixture() {
    const char* root = getenv("APPDATA");
    std::error_code ec;
    if (root != nullptr) std::filesystem::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One bare Argon2id run with the costs every wallet file is sealed with; its duration.
double bare_argon2() {
  const std::string pw = kPassword;
  std::uint8_t salt[16] = {7};
  std::uint8_t out[32];
  auto t0 = Clock::now();
  argon2id_hash_raw(3, 65536, 4, pw.data(), pw.size(), salt, sizeof salt, out, sizeof out);
  benchmark::DoNotOptimize(out);
  return seconds_since(t0);
}

void BM_Argon2idBare(benchmark::State& state) {
  const std::string pw = kPassword;
  std::uint8_t salt[16] = {7};
  std::uint8_t out[32];
  for (auto _ : state) {
    if (argon2id_hash_raw(3, 65536, 4, pw.data(), pw.size(), salt, sizeof salt, out, sizeof out) !=
        ARGON2_OK) {
      state.SkipWithError("argon2 failed");
    }
    benchmark::DoNotOptimize(out);
  }
}

// Runs `unlock` after a lock each iteration; the lock and one bare Argon2id run (the baseline,
// measured beside each unlock so that both see the same machine load) are outside the timed part.
template <typename Unlock>
void unlock_bench(benchmark::State& state, Unlock unlock) {
  fixture();
  double bare = 1e9;
  double best = 1e9;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    call("wallet_lock_all");
    bare = std::min(bare, bare_argon2());
    const auto before = varnholm::vault::argon2_invocations();
    state.ResumeTiming();
    auto t0 = Clock::now();
    Capture r = unlock();
    best = std::min(best, seconds_since(t0));
    state.PauseTiming();
    runs = varnholm::vault::argon2_invocations() - before;
    if (!r.ok) state.SkipWithError(r.error.c_str());
    state.ResumeTiming();
  }
  state.counters["argon2_runs"] = static_cast<double>(runs);
  state.counters["ratio"] = runs ? best / (static_cast<double>(runs) * bare) : 0.0;
}

void BM_WalletLoad(benchmark::State& state) {
  unlock_bench(state, [] { return call("wallet_load", {{"password", kPassword}}); });
}

void BM_VaultUnlockFromRemembered(benchmark::State& state) {
  unlock_bench(state, [] {
    Capture r = call("vault_unlock_from_remembered");
    if (r.ok && r.value["loaded"] != 3) r.ok = false, r.error = "nothing loaded";
    return r;
  });
}

struct SignCase {
  const char* path;
  const char* mode;
  std::size_t bytes;
};
constexpr SignCase kSecp{"m/44'/144'/0'/0/0", "secp256k1-der", 32};
constexpr SignCase kEd{"m/44'/501'/0'/0'", "ed25519-raw", 250};

// One derive-and-sign on the keys module's road; its duration.
double raw_sign(const SignCase& c) {
  const bool ed = std::string_view(c.mode) == "ed25519-raw";
  const std::vector<std::uint8_t> msg(c.bytes, 0x5a);
  const auto mode = *varnholm::keys::parse_sign_mode(c.mode);
  auto t0 = Clock::now();
  auto key = varnholm::keys::derive_keypair(kPhrase, "", c.path, ed);
  auto sig = varnholm::keys::sign_with_mode(mode, *key, msg);
  benchmark::DoNotOptimize(sig->data());
  return seconds_since(t0);
}

void BM_RawDeriveAndSign(benchmark::State& state, SignCase c) {
  const bool ed = std::string_view(c.mode) == "ed25519-raw";
  const std::vector<std::uint8_t> msg(c.bytes, 0x5a);
  const auto mode = *varnholm::keys::parse_sign_mode(c.mode);
  for (auto _ : state) {
    auto key = varnholm::keys::derive_keypair(kPhrase, "", c.path, ed);
    auto sig = varnholm::keys::sign_with_mode(mode, *key, msg);
    benchmark::DoNotOptimize(sig->data());
  }
}

void BM_WalletSign(benchmark::State& state, SignCase c) {
  auto& f = fixture();
  if (!call("wallet_load", {{"password", kPassword}}).ok) {
    state.SkipWithError("load failed");
    return;
  }
  double raw = 1e9;
  const json args = {{"wallet_id", f.wallet_id},
                     {"derivation_path", c.path},
                     {"mode", c.mode},
                     {"bytes_hex", std::string(c.bytes * 2, 'a')}};
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    raw = std::min(raw, raw_sign(c));  // the baseline, beside each signature
    state.ResumeTiming();
    auto t0 = Clock::now();
    Capture r = call("wallet_sign", args);
    best = std::min(best, seconds_since(t0));
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
  state.counters["ratio"] = best / raw;
}

BENCHMARK(BM_Argon2idBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WalletLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_VaultUnlockFromRemembered)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_RawDeriveAndSign, secp256k1_der, kSecp)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WalletSign, secp256k1_der, kSecp)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawDeriveAndSign, ed25519_raw, kEd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WalletSign, ed25519_raw, kEd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
