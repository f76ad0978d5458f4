// Durability of the sealed files: saves killed at any moment, full disks, and damaged files of
// every kind the wallet core reads.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "keys/derive.h"
#include "platform/protect.h"
#include "trading/scopes.h"
#include "vault/envelope.h"
#include "vault/state.h"
#include "wallets/pending.h"
#include "wallets/persist.h"
#include "wallets_proofs_util.h"
#include "wallets_test_util.h"

extern char** environ;

namespace varnholm::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPassword = "crash-pw";

// Temporary files of the atomic writer left in a folder.
std::vector<fs::path> temporaries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path());
  }
  return out;
}

// ---- crash safety
// --------------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
};

Child spawn_child_args(const fs::path& app, const fs::path& cfg, std::vector<std::string> args,
                       const std::string& crash_at) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("APPDATA=") || v.starts_with("XDG_CONFIG_HOME=") ||
        v.starts_with("VARNHOLM_TEST_CRASH_AT=")) {
      continue;
    }
    env.emplace_back(v);
  }
  env.push_back("APPDATA=" + app.string());
  env.push_back("XDG_CONFIG_HOME=" + cfg.string());
  if (!crash_at.empty()) env.push_back("VARNHOLM_TEST_CRASH_AT=" + crash_at);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = WALLETS_PROOFS_CHILD;
  std::vector<char*> argv{prog.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, prog.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    c.pid = -1;
  }
  return c;
}

Child spawn_child(const fs::path& app, const fs::path& cfg, std::uint64_t first, unsigned count,
                  const std::string& crash_at) {
  return spawn_child_args(app, cfg, {kPassword, std::to_string(first), std::to_string(count)},
                          crash_at);
}

int wait_child(const Child& c) {
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The generation held by a wallets.bin, or a description of why it is not a valid one.
std::variant<std::uint64_t, std::string> generation_in(const Bytes& bytes) {
  auto plain = vault::open_vault(bytes, platform::SecretString(kPassword).bytes());
  if (!plain) return "does not open: " + vault::vault_error_to_string(plain.error());
  auto doc = wallets::decode_wallets_document(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!doc) return std::string("not a wallet document");
  if (doc->version != 1) return std::string("wrong version");
  auto g = generation_of(doc->wallets);
  if (!g) return std::string("holds a list that was never saved");
  return *g;
}

class wallets_crash : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // The user key exists before any child runs, as it does after the first start.
    ASSERT_TRUE(platform::dpapi_protect(Bytes{1}).has_value());
  }
};

// Children save generation after generation and are killed with SIGKILL: at a random moment, or
// by the writer's own test hook at one of its steps (after creating the temporary file, half-way
// through writing it, after writing, after fsync, after the rename). wallets.bin must always open
// and hold the last completed generation or, when the kill came after the rename, the next one.
TEST_F(wallets_crash, KilledSavesLeaveTheOldOrTheNewFile) {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 3, 2u, 6u);
  const unsigned rounds_per_worker = (210 + workers - 1) / workers;
  constexpr unsigned kSavesPerChild = 3;
  constexpr unsigned kRandomKills = 30;
  const std::vector<std::string> steps = {"created", "half-written", "written", "synced",
                                          "renamed"};
  std::mutex mutex;
  std::vector<std::string> faults;
  unsigned rounds_done = 0, random_kills = 0, hook_kills = 0;

  auto worker = [&](unsigned index) {
    std::mt19937_64 rng(0x5eed0000u + index);
    const fs::path app = root_ / ("w" + std::to_string(index));
    const fs::path file = app / "Varnholm" / "vaults" / "wallets.bin";
    auto report = [&](std::string text) {
      std::lock_guard lock(mutex);
      faults.push_back("worker " + std::to_string(index) + ": " + std::move(text));
    };
    // Generation 0, saved without interruption; its duration sets the range of random kills.
    auto t0 = std::chrono::steady_clock::now();
    int status = wait_child(spawn_child(app, root_ / "cfg", 0, 1, ""));
    auto one_save = std::chrono::steady_clock::now() - t0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return report("first save failed");
    std::uint64_t gen = 0;
    Bytes bytes = read_bytes(file);

    for (unsigned round = 0;; ++round) {
      // Whether a random kill lands before the child ends depends on the machine's load; extra
      // random-only rounds (bounded) make sure enough of them do.
      const bool extra = round >= rounds_per_worker;
      if (extra) {
        std::lock_guard lock(mutex);
        if (random_kills >= kRandomKills || round >= rounds_per_worker + 60) break;
      }
      const bool use_hook = !extra && rng() % 3 != 0;
      std::uint64_t low = gen, high = gen + kSavesPerChild;
      std::string crash_at;
      if (use_hook) {
        const std::string& step = steps[rng() % steps.size()];
        const unsigned nth = 1 + static_cast<unsigned>(rng() % kSavesPerChild);
        crash_at = step + "@" + std::to_string(nth);
        low = high = gen + nth - (step == "renamed" ? 0 : 1);
      }
      Child child = spawn_child(app, root_ / "cfg", gen + 1, kSavesPerChild, crash_at);
      if (child.pid < 0) return report("spawn failed");
      if (!use_hook) {
        auto range = std::chrono::duration_cast<std::chrono::microseconds>(one_save).count();
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(range * kSavesPerChild))));
        ::kill(child.pid, SIGKILL);
      }
      status = wait_child(child);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (use_hook && !killed) return report("hook " + crash_at + " did not fire");
      if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        return report("child failed");
      }
      if (!killed) low = high;  // every save completed

      Bytes now = read_bytes(file);
      std::uint64_t found = gen;
      if (now != bytes) {
        auto g = generation_in(now);
        if (auto* why = std::get_if<std::string>(&g)) {
          return report("round " + std::to_string(round) + " (" + crash_at + "): " + *why);
        }
        found = std::get<std::uint64_t>(g);
      }
      if (found < low || found > high) {
        return report("round " + std::to_string(round) + " (" + (use_hook ? crash_at : "random") +
                      "): generation " + std::to_string(found) + ", expected " +
                      std::to_string(low) + ".." + std::to_string(high));
      }
      gen = found;
      bytes = std::move(now);
      // A killed writer may leave its temporary file; clear it so each round starts alike.
      for (const auto& t : temporaries(file.parent_path())) fs::remove(t);
      std::lock_guard lock(mutex);
      ++rounds_done;
      if (killed) ++(use_hook ? hook_kills : random_kills);
    }
  };

  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(worker, i);
  for (auto& t : threads) t.join();
  for (const auto& f : faults) ADD_FAILURE() << f;
  EXPECT_GE(rounds_done, 200u);
  EXPECT_GE(hook_kills, 100u);
  EXPECT_GE(random_kills, kRandomKills);
}

// Two processes saving into the same folder at the same time never leave a damaged file.
TEST_F(wallets_crash, ConcurrentSavesFromTwoProcesses) {
  const fs::path app = root_ / "shared";
  for (int round = 0; round < 3; ++round) {
    Child a = spawn_child(app, root_ / "cfg", 100 + round * 10, 3, "");
    Child b = spawn_child(app, root_ / "cfg", 200 + round * 10, 3, "");
    int sa = wait_child(a), sb = wait_child(b);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    auto g = generation_in(read_bytes(app / "Varnholm" / "vaults" / "wallets.bin"));
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(g)) << std::get<std::string>(g);
    const std::uint64_t found = std::get<std::uint64_t>(g);
    EXPECT_TRUE(found == 102u + round * 10 || found == 202u + round * 10) << found;
    EXPECT_TRUE(temporaries(app / "Varnholm" / "vaults").empty());
  }
}

// Every file under the folder that holds one of the texts: in its bytes, or in what they unseal
// to with this user's key (a sealed file holds nothing readable by itself).
std::vector<std::string> files_holding(const fs::path& dir, const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    const Bytes raw = read_bytes(e.path());
    std::string seen(raw.begin(), raw.end());
    if (auto opened = platform::dpapi_unprotect(raw)) {
      seen.append(reinterpret_cast<const char*>(opened->data()), opened->size());
    }
    for (const auto& t : texts) {
      if (seen.find(t) != std::string::npos) found.push_back(e.path().string() + ": " + t);
    }
  }
  return found;
}

// Saves of the remembered password killed at each step before the rename leave temporaries, one
// of which still unsealed to the password after a forget. Forget leaves nothing of any password
// in the data folder; a later successful save removes every older temporary, whatever its age.
TEST_F(wallets_crash, KilledRememberSavesLeaveNothingAfterForgetOrTheNextSave) {
  const std::vector<std::string> steps = {"created", "half-written", "written", "synced"};
  for (const bool forget : {true, false}) {
    SCOPED_TRACE(forget ? "forget" : "next save");
    const fs::path app = root_ / (forget ? "forget" : "save");
    const fs::path dir = app / "Varnholm";
    setenv("APPDATA", app.c_str(), 1);
    auto remember = [&](const std::string& password, const std::string& crash_at) {
      secret(password);
      return wait_child(spawn_child_args(app, root_ / "cfg", {"remember", password}, crash_at));
    };
    std::vector<std::string> passwords = {"first-remembered-pw"};
    int status = remember(passwords[0], "");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& step : steps) {
      passwords.push_back("killed-at-" + step + "-pw");
      status = remember(passwords.back(), step);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;
    }
    ASSERT_EQ(temporaries(dir).size(), steps.size());
    // What was left behind: the written temporaries unseal to their passwords.
    ASSERT_EQ(files_holding(dir, passwords).size(), 3u);

    if (forget) {
      ASSERT_TRUE(call("wallet_forget_password").ok);
      EXPECT_EQ(call("wallet_remember_exists").value, false);
      EXPECT_EQ(call("vault_unlock_from_remembered").value["unlocked"], false);
      EXPECT_EQ(files_holding(dir, passwords), std::vector<std::string>{});
    } else {
      status = remember("next-remembered-pw", "");
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(files_holding(dir, passwords), std::vector<std::string>{});
      auto loaded = vault::session_pw_load();
      ASSERT_TRUE(loaded && *loaded);
      EXPECT_EQ((*loaded)->view(), "next-remembered-pw");
    }
    EXPECT_TRUE(temporaries(dir).empty());
  }
}

// ---- full disks
// ----------------------------------------------------------------------------------

// Every command that writes a file, run while the disk refuses to grow any file: the answer is an
// error, every file keeps its bytes, no temporary file remains, and memory is as it was.
class wallets_nospace : public CoreFixture {
 protected:
  struct Writer {
    std::string name;
    json args;
    std::size_t added_in_memory = 0;  // kept unsaved, as after any failed save of an import
  };

  void prepare() {
    wallet_id_ = first_run();
    ASSERT_FALSE(add_remembered_duress_and_scope(wallet_id_, {{"allowed_chains", {"xrpl"}},
                                                              {"allowed_assets", {"XRP"}},
                                                              {"allowed_recipients", json::array()},
                                                              {"max_notional_usd_per_period", 100},
                                                              {"period_seconds", 3600},
                                                              {"max_txs_per_period", 5}})
                     .empty());
    // One wallet in memory only, and a seed handed over by another program.
    secret(kFamilySeed);
    ASSERT_TRUE(call("wallet_import_xrpl_seed",
                     {{"label", "Unsaved"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}})
                    .ok);
    const std::string other_seed(keys::encode_family_seed(Bytes(16, 0x11)).view());
    secret(other_seed);
    auto blob = platform::dpapi_protect(Bytes(other_seed.begin(), other_seed.end()));
    ASSERT_TRUE(blob.has_value());
    write_bytes(wallets::pending_seed_path(), *blob);
    files_ = {wallets_bin(), data() / "session-pw.bin", data() / "duress-check.bin",
              trading::scopes_path(), wallets::pending_seed_path()};
    for (const auto& f : files_) before_.push_back(read_bytes(f));
  }

  std::vector<Writer> writers() const {
    return {
        {"wallet_persist_session", nullptr},
        {"wallet_persist", {{"password", "master-pw-1"}}},
        {"wallet_delete", {{"wallet_id", wallet_id_}, {"password", "master-pw-1"}}},
        {"wallet_change_password", {{"old_password", "master-pw-1"}, {"new_password", "np"}}},
        {"wallet_remember_password", {{"password", "master-pw-1"}}},
        {"wallet_duress_set", {{"duress_password", "duress-2"}}},
        {"trading_bot_set_kill_switch", {{"scope_id", "Bot"}, {"active", true}}},
        {"trading_bot_revoke_scope", {{"scope_id", "Bot"}, {"password", "master-pw-1"}}},
        {"wallet_ingest_pending_xrpl", nullptr, 1},
    };
  }

  // Runs every writer with `limit` active around the call only.
  void run_all(const std::function<void(bool)>& limit, int expected_errno) {
    secret("np");
    secret("another-pw");
    secret("duress-2");
    auto listed = call("wallet_list").value.size();
    for (const auto& w : writers()) {
      listed += w.added_in_memory;
      limit(true);
      auto r = call(w.name, w.args);
      limit(false);
      EXPECT_FALSE(r.ok) << w.name;
      // The failure is the injected one, reported with the system's text.
      EXPECT_NE(r.error.find(std::strerror(expected_errno)), std::string::npos)
          << w.name << ": " << r.error;
      for (std::size_t i = 0; i < files_.size(); ++i) {
        EXPECT_EQ(read_bytes(files_[i]), before_[i]) << w.name << " changed " << files_[i];
      }
      EXPECT_TRUE(temporaries(data()).empty()) << w.name;
      EXPECT_TRUE(temporaries(data() / "vaults").empty()) << w.name;
      EXPECT_EQ(call("wallet_list").value.size(), listed) << w.name;
    }
    // The session still holds the old password, and saving works again once there is room.
    EXPECT_TRUE(call("wallet_persist", {{"password", "master-pw-1"}}).ok);
    call("wallet_lock_all");
    auto loaded = call("wallet_load", {{"password", "master-pw-1"}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.value["loaded"], listed);
  }

  std::string wallet_id_;
  std::vector<fs::path> files_;
  std::vector<Bytes> before_;
};

// RLIMIT_FSIZE with SIGXFSZ ignored: writes past the limit fail with EFBIG.
TEST_F(wallets_nospace, FileSizeLimit) {
  prepare();
  struct rlimit original {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  run_all(
      [&](bool on) {
        struct rlimit l = original;
        if (on) l.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
      },
      EFBIG);
  signal(SIGXFSZ, old_handler);
}

// A real full file system: a small tmpfs filled to the last block (needs mount rights).
TEST_F(wallets_nospace, FullFileSystem) {
  // Mounted over the test's APPDATA folder, so every file of the test lives on it.
  const fs::path mnt = root_ / "app";
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  prepare();
  const fs::path filler = mnt / "filler";
  auto fill = [&](bool on) {
    if (!on) {
      fs::remove(filler);
      return;
    }
    FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    // Single bytes too, so not even a partial page is left.
    int fd = ::open(filler.c_str(), O_WRONLY | O_APPEND);
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
  };
  run_all(fill, ENOSPC);
}

// ---- damaged files
// -------------------------------------------------------------------------------

// Truncations, bit flips and a wrong format version of a sealed file, each with a name.
std::vector<std::pair<std::string, Bytes>> damaged(const Bytes& good) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{25},
                        good.size() / 2, good.size() - 1}) {
    out.emplace_back("truncated to " + std::to_string(n),
                     Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // Every header byte, then a spread over the rest.
  for (std::size_t i = 0; i < good.size(); i += (i < 25 ? 1 : 1 + good.size() / 9)) {
    Bytes b = good;
    b[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    out.emplace_back("bit flipped at " + std::to_string(i), std::move(b));
  }
  Bytes v = good;
  v[4] = 2;
  out.emplace_back("protection version 2", std::move(v));
  out.emplace_back("extended by one byte", good);
  out.back().second.push_back(0);
  return out;
}

// Re-seals the protected content after changing it (a correctly sealed file whose content is of
// another version).
Bytes reseal(const Bytes& sealed, const std::function<void(Bytes&)>& change) {
  auto inner = platform::dpapi_unprotect(sealed);
  EXPECT_TRUE(inner.has_value());
  Bytes b(inner->data(), inner->data() + inner->size());
  change(b);
  return *platform::dpapi_protect(b);
}

class wallets_sweep : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    wallet_id_ = first_run();
    ASSERT_FALSE(add_remembered_duress_and_scope(wallet_id_, {{"allowed_chains", {"xrpl"}},
                                                              {"allowed_assets", {"XRP"}},
                                                              {"allowed_recipients", json::array()},
                                                              {"max_notional_usd_per_period", 1},
                                                              {"period_seconds", 60},
                                                              {"max_txs_per_period", 1}})
                     .empty());
    secret(kFamilySeed);
    auto blob = platform::dpapi_protect(Bytes(kFamilySeed, kFamilySeed + std::strlen(kFamilySeed)));
    write_bytes(wallets::pending_seed_path(), *blob);
  }

  // Runs `probe` on every damaged form of the file (and the intact file under another user's
  // key), with the intact file put back after each.
  void sweep(const fs::path& file, const std::vector<std::pair<std::string, Bytes>>& extra,
             const std::function<void(const std::string&, const Bytes&)>& probe) {
    const Bytes good = read_bytes(file);
    ASSERT_FALSE(good.empty()) << file;
    auto variants = damaged(good);
    variants.insert(variants.end(), extra.begin(), extra.end());
    for (const auto& [name, bytes] : variants) {
      write_bytes(file, bytes);
      probe(name, bytes);
      write_bytes(file, good);
    }
    // Another user's key: the same bytes no longer open.
    fs::rename(root_ / "cfg", root_ / "cfg-mine");
    fs::create_directories(root_ / "cfg");
    ASSERT_TRUE(platform::dpapi_protect(Bytes{1}).has_value());
    probe("another user's key", good);
    fs::remove_all(root_ / "cfg");
    fs::rename(root_ / "cfg-mine", root_ / "cfg");
  }

  std::string wallet_id_;
};

TEST_F(wallets_sweep, WalletsFile) {
  vault::vault_forget();  // as after a restart: only the file can vouch for a password
  const Bytes other_version = reseal(read_bytes(wallets_bin()), [](Bytes& b) { b[8] = 2; });
  sweep(wallets_bin(), {{"envelope version 2", other_version}},
        [&](const std::string& name, const Bytes& bytes) {
          call("wallet_lock_all");
          EXPECT_FALSE(call("wallet_load", {{"password", "master-pw-1"}}).ok) << name;
          EXPECT_EQ(call("wallet_list").value.size(), 0u) << name;
          EXPECT_FALSE(call("vault_unlock_from_remembered").ok) << name;
          EXPECT_EQ(call("wallet_list").value.size(), 0u) << name;
          EXPECT_FALSE(wallets::session_password_held()) << name;
          EXPECT_FALSE(
              call("wallet_delete", {{"wallet_id", wallet_id_}, {"password", "master-pw-1"}}).ok)
              << name;
          EXPECT_FALSE(call("wallet_persist", {{"password", "master-pw-1"}}).ok) << name;
          EXPECT_EQ(read_bytes(wallets_bin()), bytes) << name;
          EXPECT_TRUE(temporaries(data() / "vaults").empty()) << name;
        });
}

TEST_F(wallets_sweep, RememberedPasswordFile) {
  const fs::path file = data() / "session-pw.bin";
  sweep(file, {}, [&](const std::string& name, const Bytes& bytes) {
    call("wallet_lock_all");
    auto r = call("vault_unlock_from_remembered");
    // A damaged remembered password never unlocks; any cut that still unseals as a shorter text
    // is impossible because the whole blob is authenticated.
    EXPECT_FALSE(r.ok) << name;
    EXPECT_FALSE(wallets::session_password_held()) << name;
    EXPECT_EQ(call("wallet_list").value.size(), 0u) << name;
    EXPECT_EQ(read_bytes(file), bytes) << name;
  });
}

TEST_F(wallets_sweep, DuressCheckFile) {
  const fs::path file = data() / "duress-check.bin";
  // The real wallet stays in memory throughout: no damaged record may replace it with a decoy.
  sweep(file, {}, [&](const std::string& name, const Bytes& bytes) {
    auto r = call("wallet_duress_unlock", {{"duress_password", "duress-pw"}});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_TRUE(r.error.starts_with("dpapi unprotect failed: ")) << name << ": " << r.error;
    EXPECT_EQ(call("wallet_is_duress").value, false) << name;
    ASSERT_EQ(call("wallet_list").value.size(), 1u) << name;
    EXPECT_EQ(call("wallet_list").value[0]["id"], wallet_id_) << name;
    EXPECT_FALSE(call("wallet_duress_verify", {{"duress_password", "duress-pw"}}).ok) << name;
    EXPECT_EQ(read_bytes(file), bytes) << name;
  });
  // A sealed record of another version or length is an old format: refused as no match and
  // removed, never opened as a duress session.
  const Bytes good = read_bytes(file);
  const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> foreign = {
      {"record version 1", [](Bytes& b) { b[8] = 1; }},
      {"record cut to 40 bytes", [](Bytes& b) { b.resize(40); }},
      {"record with another magic", [](Bytes& b) { b[0] = 'X'; }},
  };
  for (const auto& [name, change] : foreign) {
    write_bytes(file, reseal(good, change));
    EXPECT_EQ(call("wallet_duress_unlock", {{"duress_password", "duress-pw"}}).error,
              "decrypt failed")
        << name;
    EXPECT_EQ(call("wallet_is_duress").value, false) << name;
    EXPECT_EQ(call("wallet_list").value.size(), 1u) << name;
    EXPECT_FALSE(fs::exists(file)) << name;
  }
}

TEST_F(wallets_sweep, ScopesFile) {
  const fs::path file = trading::scopes_path();
  const Bytes not_a_list = reseal(read_bytes(file), [](Bytes& b) { b = {'{', '}'}; });
  const Bytes cut_json = reseal(read_bytes(file), [](Bytes& b) { b.resize(b.size() / 2); });
  sweep(
      file, {{"sealed object", not_a_list}, {"sealed half list", cut_json}},
      [&](const std::string& name, const Bytes& bytes) {
        EXPECT_FALSE(call("trading_bot_list_scopes").ok) << name;
        EXPECT_FALSE(
            call("trading_bot_set_kill_switch", {{"scope_id", "Bot"}, {"active", true}}).ok)
            << name;
        EXPECT_FALSE(
            call("trading_bot_revoke_scope", {{"scope_id", "Bot"}, {"password", "master-pw-1"}}).ok)
            << name;
        EXPECT_EQ(read_bytes(file), bytes) << name;
        EXPECT_TRUE(temporaries(data()).empty()) << name;
      });
}

TEST_F(wallets_sweep, HandOverSeedFile) {
  const fs::path file = wallets::pending_seed_path();
  const Bytes wallets_before = read_bytes(wallets_bin());
  const Bytes not_utf8 = reseal(read_bytes(file), [](Bytes& b) { b[3] = 0xff; });
  sweep(file, {{"sealed non-UTF-8 seed", not_utf8}},
        [&](const std::string& name, const Bytes& bytes) {
          auto r = call("wallet_ingest_pending_xrpl");
          EXPECT_FALSE(r.ok) << name << ": " << r.value.dump();
          EXPECT_EQ(call("wallet_list").value.size(), 1u) << name;
          EXPECT_EQ(read_bytes(file), bytes) << name;
          EXPECT_EQ(read_bytes(wallets_bin()), wallets_before) << name;
        });
}

}  // namespace
}  // namespace varnholm::testing
