/*
 * Seals byte strings with a key kept in a file and checks that they open again, and that altered
 * data or a damaged, exposed or foreign key file is refused with a telling message. The fixture
 * supplies paths under a fresh root where neither the key folder nor the key exists yet; the first
 * successful protect call creates both. Tests then alter the blob, the key file or its permissions
 * and compare the error text, often by prefix. One test forks processes to race for that first
 * creation.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "platform/random.h"

namespace fs = std::filesystem;
using namespace varnholm::platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// GoogleTest builds a new fixture object for each test, so no key carries over from one to the
// next. Only root_ exists after SetUp; dir_ and key_ are just paths, which lets a test observe who
// creates them.
class protect_keyfile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vh-protect-XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ / "varnholm";
    key_ = dir_ / "protect.key";
  }
  void TearDown() override {
    std::error_code ec;
    // Owner access is restored first so that remove_all can enter the root. Both calls take an
    // error_code, so a failed cleanup does not throw.
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // Gives an empty vector when the file cannot be opened.
  Bytes file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // For calls that have to fail. EXPECT is used because ASSERT cannot return from a function with
  // a result, so an unexpected success is recorded and then yields a marker text instead of
  // reading an error that is not there.
  std::string unprotect_text(std::span<const std::uint8_t> blob, const fs::path& key) {
    auto r = unprotect_with_key_file(key, blob);
    EXPECT_FALSE(r.has_value());
    return r ? std::string("<opened>") : dpapi_error_to_string(r.error());
  }

  fs::path root_, dir_, key_;
};

Bytes random_bytes(std::size_t n) {
  Bytes b(n);
  fill_random(b);
  return b;
}

// With a start position of 0, rfind can match only at index 0, so the rest of the string is not
// searched.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST_F(protect_keyfile, RoundTripAndKeyFileShape) {
  // The sizes cover empty input, both sides of 16 bytes, and 1 MiB (1u << 20).
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u, 1u << 20}) {
    const Bytes data = random_bytes(n);
    auto blob = protect_with_key_file(key_, data);
    ASSERT_TRUE(blob.has_value()) << dpapi_error_to_string(blob.error());
    // The overhead is constant and there is no padding: 15, 16 and 17 bytes of data differ in blob
    // size by exactly one each.
    EXPECT_EQ(blob->size(), kProtectHeaderSize + n + kProtectTagSize);
    auto back = unprotect_with_key_file(key_, *blob);
    ASSERT_TRUE(back.has_value()) << dpapi_error_to_string(back.error());
    // The four-iterator form also compares lengths, so a shortened result fails too.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back->span().begin(), back->span().end()));
  }
  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kProtectKeyFileSize));
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same data protects differently each time (fresh nonce), with the same key.
  const Bytes key_before = file_bytes(key_);
  auto a = protect_with_key_file(key_, Bytes{1, 2, 3});
  auto b = protect_with_key_file(key_, Bytes{1, 2, 3});
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // The key file is created once and then reused; a rewrite here would make the earlier blobs
  // unreadable.
  EXPECT_EQ(file_bytes(key_), key_before);
  // Only the key file is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(protect_keyfile, DefaultKeyLivesInTheConfigFolder) {
  // dpapi_protect takes no path and finds its key through the config folder. Pointing that at the
  // root makes the default path equal key_ and keeps the test off the real user's key.
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  EXPECT_EQ(user_protect_key_path(), key_);
  auto blob = dpapi_protect(Bytes{9, 9});
  ASSERT_TRUE(blob.has_value());
  EXPECT_TRUE(fs::exists(key_));
  auto back = dpapi_unprotect(*blob);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), 2u);
}

TEST_F(protect_keyfile, EveryCorruptionIsRefused) {
  const Bytes data = random_bytes(24);
  auto blob = protect_with_key_file(key_, data);
  ASSERT_TRUE(blob.has_value());
  // Tries each proper prefix, from zero bytes up to one byte short of the whole blob.
  for (std::size_t n = 0; n < blob->size(); ++n) {
    auto text = unprotect_text(std::span<const std::uint8_t>(blob->data(), n), key_);
    EXPECT_TRUE(starts_with(text, "dpapi unprotect failed: ")) << n << ": " << text;
  }
  for (std::size_t i = 0; i < blob->size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes b = *blob;
      // Flips a single bit per round; bit 3, for example, gives the mask 8. Header, data and tag
      // are all covered, so no byte of the blob may go unchecked.
      b[i] ^= static_cast<std::uint8_t>(1u << bit);
      auto text = unprotect_text(b, key_);
      EXPECT_TRUE(starts_with(text, "dpapi unprotect failed: ")) << i << "/" << bit;
    }
  }
  struct Case {
    std::function<void(Bytes&)> edit;
    std::string text;
  };
  // Pins the exact message for particular damage. Byte 0 belongs to the format mark, byte 4 is the
  // version, whose value 2 appears in the text, and byte 7 lies in the key id, so a change there
  // reads as a different key rather than as corruption.
  const Case cases[] = {
      {[](Bytes& b) { b[0] = 'X'; }, "dpapi unprotect failed: not protected data"},
      {[](Bytes& b) { b[4] = 2; }, "dpapi unprotect failed: unsupported protected data version 2"},
      {[](Bytes& b) { b[7] ^= 1; },
       "dpapi unprotect failed: data was protected under another user key"},
      {[](Bytes& b) { b[20] ^= 1; },
       "dpapi unprotect failed: protected data is corrupt or was altered"},
      {[](Bytes& b) { b.resize(40); }, "dpapi unprotect failed: protected data is truncated"},
  };
  for (const auto& c : cases) {
    Bytes b = *blob;
    c.edit(b);
    EXPECT_EQ(unprotect_text(b, key_), c.text);
  }
}

TEST_F(protect_keyfile, AnotherKeyFileCannotOpen) {
  auto blob = protect_with_key_file(key_, Bytes{1, 2, 3});
  ASSERT_TRUE(blob.has_value());
  const fs::path other = root_ / "other" / "protect.key";
  // Sealing anything under a new path is what creates the second key.
  ASSERT_TRUE(protect_with_key_file(other, Bytes{0}).has_value());
  EXPECT_EQ(unprotect_text(*blob, other),
            "dpapi unprotect failed: data was protected under another user key");

  // Same key id but different key bytes (a forged key file) still cannot open it.
  Bytes forged = file_bytes(key_);
  Bytes other_bytes = file_bytes(other);
  // The first 13 bytes, which include the version and key id, stay from the first key, and the
  // rest comes from the other. The expected text blames the key file and not the blob, so the
  // mismatch has to be noticed when the key is loaded.
  std::copy(other_bytes.begin() + 13, other_bytes.end(), forged.begin() + 13);
  const fs::path forged_path = root_ / "forged" / "protect.key";
  ASSERT_TRUE(ensure_private_dir(forged_path.parent_path()).has_value());
  ASSERT_TRUE(write_file_atomic(forged_path, forged).has_value());
  EXPECT_TRUE(starts_with(unprotect_text(*blob, forged_path),
                          "dpapi unprotect failed: key file is corrupt"));
}

TEST_F(protect_keyfile, MissingKeyIsNeverCreatedByUnprotect) {
  // Sealed under a different path so that dir_ stays absent, and the last check can show that
  // unprotect creates not even the folder.
  auto blob = protect_with_key_file(root_ / "elsewhere" / "protect.key", Bytes{1});
  ASSERT_TRUE(blob.has_value());
  EXPECT_TRUE(starts_with(unprotect_text(*blob, key_),
                          "dpapi unprotect failed: no protection key for this user"));
  EXPECT_FALSE(fs::exists(dir_));
}

// A damaged key file is an error, never a reason to make a new key.
TEST_F(protect_keyfile, CorruptKeyFileIsNeverReplaced) {
  auto blob = protect_with_key_file(key_, Bytes{1, 2});
  ASSERT_TRUE(blob.has_value());
  const Bytes good = file_bytes(key_);
  struct Case {
    const char* name;
    std::function<Bytes()> make;
  };
  // Covers wrong lengths on both sides and one changed byte in each part of the file. The key byte
  // and id byte cases keep the length and format valid, so only a check between id and key can
  // catch them.
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"short", [&] { return Bytes(good.begin(), good.end() - 1); }},
      {"long",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }},
      {"magic",
       [&] {
         Bytes b = good;
         b[0] ^= 1;
         return b;
       }},
      {"version",
       [&] {
         Bytes b = good;
         b[4] = 2;
         return b;
       }},
      {"key byte",
       [&] {
         Bytes b = good;
         b[30] ^= 0x80;
         return b;
       }},
      {"id byte",
       [&] {
         Bytes b = good;
         b[6] ^= 0x01;
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bad = c.make();
    // The atomic write leaves mode 0600, so the refusal comes from the content and not from the
    // permissions.
    ASSERT_TRUE(write_file_atomic(key_, bad).has_value());
    auto p = protect_with_key_file(key_, Bytes{5});
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(starts_with(dpapi_error_to_string(p.error()),
                            "dpapi protect failed: key file is corrupt: "));
    EXPECT_TRUE(
        starts_with(unprotect_text(*blob, key_), "dpapi unprotect failed: key file is corrupt"));
    // Protect must fail without touching the file: a new key would lock out all data sealed under
    // the old one, while a damaged file might still be restored.
    EXPECT_EQ(file_bytes(key_), bad);
  }
}

TEST_F(protect_keyfile, UnsafeOwnershipOrModeIsRefused) {
  ASSERT_TRUE(protect_with_key_file(key_, Bytes{1}).has_value());
  auto blob = protect_with_key_file(key_, Bytes{1});
  ASSERT_TRUE(blob.has_value());
  // apply breaks one condition and undo has to put it back completely, because the cases share one
  // key file and run in sequence.
  struct Case {
    const char* name;
    std::function<void()> apply;
    std::function<void()> undo;
    std::string_view reason;
  };
  const bool root = ::geteuid() == 0;
  std::vector<Case> cases = {
      {"key file group-readable", [&] { ::chmod(key_.c_str(), 0640); },
       [&] { ::chmod(key_.c_str(), 0600); }, "key file is open to other users"},
      {"key file world-readable", [&] { ::chmod(key_.c_str(), 0604); },
       [&] { ::chmod(key_.c_str(), 0600); }, "key file is open to other users"},
      {"folder group-searchable", [&] { ::chmod(dir_.c_str(), 0710); },
       [&] { ::chmod(dir_.c_str(), 0700); }, "key folder is open to other users"},
      {"key file is a symbolic link",
       [&] {
         // The link leads to the intact key with its proper mode, so the link itself is the only
         // ground for refusal.
         fs::rename(key_, dir_ / "real.key");
         fs::create_symlink(dir_ / "real.key", key_);
       },
       [&] {
         fs::remove(key_);
         fs::rename(dir_ / "real.key", key_);
       },
       "key file is a symbolic link"},
  };
  if (root) {
    // Root could still read a file given to user 65534, so the refusal has to come from comparing
    // owners, not from a failed open.
    cases.push_back({"key file owned by another user",
                     [&] { ASSERT_EQ(::chown(key_.c_str(), 65534, 65534), 0); },
                     [&] { ASSERT_EQ(::chown(key_.c_str(), 0, 0), 0); },
                     "key file belongs to another user"});
    cases.push_back(
        {"folder owned by another user", [&] { ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0); }, "key folder belongs to another user"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.apply();
    auto p = protect_with_key_file(key_, Bytes{2});
    ASSERT_FALSE(p.has_value());
    EXPECT_TRUE(starts_with(dpapi_error_to_string(p.error()),
                            "dpapi protect failed: " + std::string(c.reason)))
        << dpapi_error_to_string(p.error());
    EXPECT_TRUE(starts_with(unprotect_text(*blob, key_),
                            "dpapi unprotect failed: " + std::string(c.reason)));
    c.undo();
    // Opening the blob sealed before the loop shows both that undo worked and that the key was not
    // replaced meanwhile.
    ASSERT_TRUE(unprotect_with_key_file(key_, *blob).has_value());
  }
  // Skipping comes last so that the mode and link cases have already run without root.
  if (!root) GTEST_SKIP() << "ownership cases need root to give files away";
}

// Several processes sealing for the first time at once end up with one key that all use.
TEST_F(protect_keyfile, ConcurrentFirstSealAgreesOnOneKey) {
  constexpr int kProcs = 8;
  // Serves as a starting gate. Nothing is written to it; a child's read returns at end of file,
  // which comes once all write ends are closed. That is why each child closes its own copy of
  // go[1] first.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < kProcs; ++i) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(out[0]);
      char c;
      (void)::read(go[0], &c, 1);  // wait until every child exists
      const Bytes data{static_cast<std::uint8_t>(i)};
      auto blob = protect_with_key_file(key_, data);
      if (!blob) _exit(1);
      (void)!::write(out[1], blob->data(), blob->size());
      // _exit bypasses the test framework and the fixture's TearDown, which would delete the
      // folder the other processes are using.
      _exit(0);
    }
    ::close(out[1]);
    children.emplace_back(pid, out[0]);
  }
  ::close(go[0]);
  ::close(go[1]);  // EOF releases every child at once
  for (int i = 0; i < kProcs; ++i) {
    auto [pid, fd] = children[i];
    // A blob for one byte of data is small, so a single read is expected to take it whole. If the
    // child fails, its end closes and the read gives 0 instead of blocking.
    Bytes blob(256);
    ssize_t n = ::read(fd, blob.data(), blob.size());
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(n, 0);
    blob.resize(static_cast<std::size_t>(n));
    // The parent opens each blob with the key file that is left at the end. Had two children
    // sealed under different keys, the loser's blob would fail here.
    auto back = unprotect_with_key_file(key_, blob);
    ASSERT_TRUE(back.has_value()) << i << ": " << dpapi_error_to_string(back.error());
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0], i);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The kind picks the prefix and the reason follows unchanged. The other tests match against these
// prefixes, so a new wording has to be changed there too.
TEST(protect, ErrorTexts) {
  const DpapiError p{DpapiError::Kind::Protect, "reason a"};
  const DpapiError u{DpapiError::Kind::Unprotect, "reason b"};
  EXPECT_EQ(dpapi_error_to_string(p), "dpapi protect failed: reason a");
  EXPECT_EQ(dpapi_error_to_string(u), "dpapi unprotect failed: reason b");
  EXPECT_EQ(dpapi_error_debug(p), "Protect(reason a)");
  EXPECT_EQ(dpapi_error_debug(u), "Unprotect(reason b)");
}
