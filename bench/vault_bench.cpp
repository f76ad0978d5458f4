// Sealing and opening cost against the Argon2id derivation they are built around. Both should
// stay within 5 % of a bare argon2id_hash_raw with the same costs (65536 KiB, 3 passes, 4 lanes):
// everything else (AES-GCM, the header, the user-scope protection) must be noise.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vault/envelope.h"

namespace {

using namespace varnholm::vault;

const KdfParams kParams{};  // the costs every caller seals with
const std::vector<std::uint8_t> kPassword = {'c', 'o', 'r', 'r', 'e', 'c', 't',
                                             ' ', 'h', 'o', 'r', 's', 'e'};
const std::vector<std::uint8_t> kPlaintext(4096, 0x5a);  // a wallet file's order of size

void BM_Argon2idHashRaw(benchmark::State& state) {
  std::uint8_t salt[16] = {1};
  std::uint8_t out[32];
  for (auto _ : state) {
    int rc = argon2id_hash_raw(kParams.t_cost, kParams.m_cost, kParams.p_cost, kPassword.data(),
                               kPassword.size(), salt, sizeof salt, out, sizeof out);
    if (rc != ARGON2_OK) state.SkipWithError("argon2 failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_SealVault(benchmark::State& state) {
  for (auto _ : state) {
    auto stored = seal_vault(kPlaintext, kPassword, kParams);
    if (!stored) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(stored);
  }
}

void BM_OpenVault(benchmark::State& state) {
  auto stored = seal_vault(kPlaintext, kPassword, kParams);
  if (!stored) {
    state.SkipWithError("seal failed");
    return;
  }
  for (auto _ : state) {
    auto plain = open_vault(*stored, kPassword);
    if (!plain) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(plain);
  }
}

BENCHMARK(BM_Argon2idHashRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealVault)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenVault)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then each operation as a ratio to the bare derivation.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the benchmark; otherwise the one run.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    auto base = times_.find("BM_Argon2idHashRaw");
    if (base == times_.end() || base->second <= 0) return;
    for (const char* name : {"BM_SealVault", "BM_OpenVault"}) {
      auto it = times_.find(name);
      if (it == times_.end()) continue;
      std::printf("%s / argon2id_hash_raw = %.3f (goal <= 1.05)\n", name,
                  it->second / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // The user-scope key goes to a scratch folder, never the real one.
  char tmpl[] = "/tmp/vh-bench-vault-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) return 1;
  setenv("XDG_CONFIG_HOME", dir, 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
