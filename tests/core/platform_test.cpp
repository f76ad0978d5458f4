/*
 * Checks folder choice, file writes, secret buffers and text cleaning. The file tests create a
 * throwaway folder under /tmp, act on it through the platform calls, inspect the outcome with stat
 * or std::filesystem, and delete the folder at the end. The path tests only compare computed
 * paths, so the folders they name need not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace varnholm::platform;
using varnholm::test::EnvGuard;

namespace {

fs::path temp_dir() {
  // mkdtemp fills in the XXXXXX in place, so this has to be a writable array and not a pointer to
  // a literal.
  char tmpl[] = "/tmp/vh-platform-XXXXXX";
  return fs::path(mkdtemp(tmpl));
}

}  // namespace

// APPDATA wins over XDG_DATA_HOME, which wins over HOME. In the last row the relative XDG value is
// passed over, so the result comes from /home/u.
TEST(Paths, FoldersFollowTheEnvironment) {
  struct Case {
    const char* appdata;
    const char* xdg_data;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/a/roaming", "/x/data", "/home/u", "/a/roaming/Varnholm"},
      {nullptr, "/x/data", "/home/u", "/x/data/Varnholm"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/Varnholm"},
      {nullptr, "relative/ignored", "/home/u", "/home/u/.local/share/Varnholm"},
  };
  for (const auto& c : cases) {
    EnvGuard a("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg_data), h("HOME", c.home);
    EXPECT_EQ(data_dir(), fs::path(c.expected));
    EXPECT_EQ(logs_dir(), fs::path(c.expected) / "logs");
    EXPECT_EQ(vaults_dir(), fs::path(c.expected) / "vaults");
  }
  EnvGuard a("APPDATA", "/a"), r("XDG_RUNTIME_DIR", nullptr), c("XDG_CONFIG_HOME", nullptr),
      h("HOME", "/home/u");
  // With no XDG_RUNTIME_DIR the runtime folder falls back to run inside the data folder, while the
  // config folder ignores APPDATA.
  EXPECT_EQ(runtime_dir(), fs::path("/a/Varnholm/run"));
  EXPECT_EQ(config_dir(), fs::path("/home/u/.config/varnholm"));
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  fs::path dir = temp_dir();
  ASSERT_TRUE(ensure_private_dir(dir / "a" / "b"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::path target = dir / "a" / "b" / "file.bin";
  // The second content differs in length and value, so a mix of old and new bytes would show in
  // the comparison.
  std::vector<std::uint8_t> one{1, 2, 3}, two(100000, 7);
  ASSERT_TRUE(write_file_atomic(target, one));
  ASSERT_TRUE(write_file_atomic(target, two));
  auto back = read_file(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, two);
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir / "a" / "b")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);

  // A target in a missing folder fails and leaves nothing behind.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", one));
  fs::remove_all(dir);
}

TEST(Files, SaveRemovesOldLeftoverTemporariesOnly) {
  fs::path dir = temp_dir();
  fs::path target = dir / "wallets.bin";
  const fs::path stale = dir / ".wallets.bin.tmp-0011223344556677";
  const fs::path fresh = dir / ".wallets.bin.tmp-8899aabbccddeeff";
  const fs::path other = dir / ".other.bin.tmp-0011223344556677";
  for (const auto& p : {stale, fresh, other}) std::ofstream(p) << "sealed";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Ageing these two separates the conditions: other is old enough to go and is spared by its name
  // alone, fresh has the right name and is spared by its age alone.
  fs::last_write_time(stale, old);
  fs::last_write_time(other, old);
  ASSERT_TRUE(write_file_atomic(target, std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(fs::exists(stale));  // left by a killed save: removed
  EXPECT_TRUE(fs::exists(fresh));   // may belong to a save still running: kept
  EXPECT_TRUE(fs::exists(other));   // another file's: not ours to touch
  fs::remove_all(dir);
}

TEST(Files, ExistsTellsNotFoundFromErrors) {
  fs::path dir = temp_dir();
  auto r = file_exists(dir / "nope");
  // The outer result says whether the lookup worked and the inner bool is the answer. A missing
  // file is an answer here but an error for read_file.
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  auto rd = read_file(dir / "nope");
  ASSERT_FALSE(rd);
  EXPECT_EQ(rd.error().kind, FileError::Kind::NotFound);
  // A symbolic link is not followed by the reader.
  std::ofstream(dir / "real") << "x";
  fs::create_symlink(dir / "real", dir / "link");
  EXPECT_FALSE(read_file(dir / "link"));
  fs::remove_all(dir);
}

TEST(Secret, WipesAndCompares) {
  SecretString a("correct horse battery staple");
  SecretString b = a.clone();
  EXPECT_TRUE(a == b);
  SecretString moved(std::move(b));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(moved.view(), "correct horse battery staple");
  moved.wipe();
  EXPECT_TRUE(moved.empty());
  SecretBytes k(32);
  k[0] = 9;
  SecretBytes k2 = k.clone();
  EXPECT_TRUE(constant_time_equal(k.span(), k2.span()));
  // Byte 31 is the last of 32, so a comparison that stopped short would still find them equal.
  k2[31] = 1;
  EXPECT_FALSE(constant_time_equal(k.span(), k2.span()));
}

namespace varnholm::platform {
namespace {

TEST(Text, RemovesControlAndBidiCharacters) {
  // Tab, LF, CR, VT, FF and NEL become a space, while the other controls vanish. The NUL case
  // passes its length because a plain literal would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"a\nb\tc\rd\ve\ff", "a b c d e f"},       // separators stay separators
      {std::string("nul\0here", 8), "nulhere"},  // C0
      {"esc\x1b[31mred", "esc[31mred"},          // terminal escapes lose their ESC
      {"del\x7f", "del"},                        // DEL
      {"c1\u0085next\u0090x", "c1 nextx"},       // C1 (NEL is a line break)
      {"abc\u202Egpj.exe", "abcgpj.exe"},        // right-to-left override
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},    // isolates
      {"\u200E\u200F\u061C\u202A\u202B\u202C\u202Dk", "k"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"},
      {"zw\u200Dj", "zw\u200Dj"},      // joiners are not bidi controls
      {"bad\xff\xfe", "bad\xff\xfe"},  // malformed bytes are left to callers
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(remove_control_and_bidi(in), want) << in;
}

// The limit counts bytes, and a cut inside a character moves back to its start: "a" plus é is
// three bytes, so a limit of 2 leaves one byte.
TEST(Text, CutsBetweenCharacters) {
  EXPECT_EQ(cut_utf8("abc", 3), "abc");
  EXPECT_EQ(cut_utf8("abc", 2), "ab");
  EXPECT_EQ(cut_utf8("a\u00e9", 2), "a");     // é is two bytes
  EXPECT_EQ(cut_utf8("\U0001F600x", 3), "");  // a four-byte character
  EXPECT_EQ(cut_utf8("\U0001F600x", 4), "\U0001F600");
}

}  // namespace
}  // namespace varnholm::platform
