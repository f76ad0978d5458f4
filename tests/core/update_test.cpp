// Self-update: versions, manifests, minisign files made by Debian's minisign, and the whole
// check-download-install-relaunch path against a loopback HTTPS server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/update.h"
#include "update/version.h"

// POSIX leaves the declaration of environ to the program. LoopbackServer::start passes it to
// posix_spawn so that the Python server inherits this process's environment.
extern char** environ;

namespace varnholm::update {
namespace {

namespace fs = std::filesystem;
using varnholm::test::TempDir;

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string instead of an error, so a missing file shows up as a failed comparison in the
// caller.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier content. The stream is closed when the function returns, so a minisign
// process started right afterwards sees the complete file.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Standard padded base64 without line breaks. Every three bytes become four characters, and "="
// fills up the last group, so four input bytes give eight characters, the last two of them "==".
std::string base64(std::string_view text) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    // The three bytes form one 24-bit number, which is cut into 6-bit table indexes from the top:
    // shifts 18, 12, 6 and 0.
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  // One or two bytes are left over. For the single byte "a" (0x61), v is 0x610000, the indexes are
  // 24 and 16, and the result is "YQ==". With two bytes left the third character carries data and
  // only the fourth is padding.
  if (i < text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < text.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Goes through the shell, so callers must quote an argument that holds spaces. The result is the
// raw status of std::system, which callers compare only with 0, meaning that the command ran and
// exited with 0.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A minisign key pair made by Debian's minisign, without a password.
struct KeyPair {
  // Only the paths are kept here. The key material stays in the files, where the minisign command
  // line needs it.
  fs::path pub, sec;
  // The -W option makes a key without a password, so minisign does not stop to ask for one. EXPECT
  // is used because the ASSERT macros return without a value and cannot stand in a function that
  // returns one.
  static KeyPair make(const fs::path& dir, const std::string& name) {
    KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(run("minisign -G -W -p " + k.pub.string() + " -s " + k.sec.string()), 0);
    return k;
  }
  // Signs `file` into `file`.minisig; legacy signs the file itself instead of its digest.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& comment = "varnholm test") const {
    // minisign writes its result beside the input as `file`.minisig, which is then read back, so
    // signing the same path again replaces the earlier signature. The comment stands in single
    // quotes for the shell and must not contain one itself.
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec.string() +
                  " -m " + file.string() + " -t '" + comment + "'"),
              0);
    return read_text(file.string() + ".minisig");
  }
  std::string public_text() const { return read_text(pub); }
};

// ---------------------------------------------------------------------------------------------

TEST(UpdateVersion, PrecedenceFollowsSemver) {
  // The ordering example of semver 2.0.0, then the numeric parts and build metadata.
  const std::vector<std::string> ascending = {"0.0.9",
                                              "0.0.29",
                                              "0.0.30",
                                              "0.1.0",
                                              "1.0.0-alpha",
                                              "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta",
                                              "1.0.0-beta",
                                              "1.0.0-beta.2",
                                              "1.0.0-beta.11",
                                              "1.0.0-rc.1",
                                              "1.0.0",
                                              "1.9.0",
                                              "1.10.0",
                                              "2.0.0"};
  // Runs over all ordered pairs, so each comparison is checked in both directions and each version
  // against itself. The place in the list gives the expected sign: "1.0.0-beta.2" stands before
  // "1.0.0-beta.11" and must give -1, which a plain text comparison would get wrong.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_version(ascending[i]);
      const auto b = parse_version(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare_versions(*a, *b), expected) << ascending[i] << " vs " << ascending[j];
    }
  }
  // Build metadata takes no part in precedence, so two versions that differ only after the "+"
  // compare as equal.
  EXPECT_EQ(compare_versions(*parse_version("1.0.0+build.5"), *parse_version("1.0.0")), 0);
}

// Each text breaks one rule of the strict form: three numbers, no prefix or surrounding blanks, no
// leading zeros, no empty or ill-formed identifiers. The last one has a major number of 2^64, one
// more than an unsigned 64-bit integer can hold, and must be refused rather than wrap to 0.
TEST(UpdateVersion, RefusesLooseForms) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0",
                           "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a_b",
                           "-1.0.0", "1.0.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
}

TEST(UpdateManifest, ReadsThePlatformEntry) {
  const auto m = parse_manifest(
      R"({"version":"0.0.30","notes":"fixes","pub_date":"2026-01-02T03:04:05Z",
          "platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},
                       "linux-x86_64":{"url":"https://x/l","signature":"sig"}}})",
      "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.0.30");
  EXPECT_EQ(m->notes, "fixes");
  EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(m->url, "https://x/l");
  EXPECT_EQ(m->signature, "sig");
}

// A well-formed manifest without the requested platform has an error of its own, which names the
// platform. Wrong types, absent fields and broken JSON share the general text. The last case is a
// complete entry whose outermost closing brace is absent.
TEST(UpdateManifest, RefusesMalformedDocuments) {
  struct Case {
    const char* json;
    const char* error;
  };
  const std::string bad = "invalid update manifest";
  for (const Case& c : {
           Case{"", "invalid update manifest"},
           Case{"[]", "invalid update manifest"},
           Case{R"({"platforms":{}})", "invalid update manifest"},
           Case{R"({"version":1,"platforms":{}})", "invalid update manifest"},
           Case{R"({"version":"1.0.0","notes":5,"platforms":{}})", "invalid update manifest"},
           Case{R"({"version":"1.0.0"})", "invalid update manifest"},
           Case{R"({"version":"1.0.0","platforms":{}})", "no update for platform linux-x86_64"},
           Case{R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
                "invalid update manifest"},
           Case{R"({"version":"1.0.0","platforms":{"linux-x86_64":"u"}})",
                "invalid update manifest"},
           Case{R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}})",
                "invalid update manifest"},
       }) {
    const auto m = parse_manifest(c.json, "linux-x86_64");
    ASSERT_FALSE(m) << c.json;
    EXPECT_EQ(m.error(), c.error) << c.json;
  }
}

// ---------------------------------------------------------------------------------------------

class Minisign : public ::testing::Test {
 protected:
  // Both key pairs are made once and shared, since each one costs a run of minisign. The tests
  // also share the folder, so each must use file names of its own.
  static void SetUpTestSuite() {
    dir_ = new TempDir("varnholm-update");
    a_ = new KeyPair(KeyPair::make(dir_->path, "a"));
    b_ = new KeyPair(KeyPair::make(dir_->path, "b"));
  }
  static void TearDownTestSuite() {
    delete a_;
    delete b_;
    delete dir_;
  }
  static inline TempDir* dir_ = nullptr;
  static inline KeyPair* a_ = nullptr;
  static inline KeyPair* b_ = nullptr;
};

TEST_F(Minisign, KeyIsReadInEveryAcceptedForm) {
  const std::string file = a_->public_text();
  // The key line follows the comment line. It encodes 42 bytes (2 for the algorithm, 8 for the key
  // id, 32 for the key), and 42 / 3 * 4 gives exactly 56 characters without padding.
  const std::string bare = file.substr(file.find('\n') + 1, 56);
  const auto from_file = parse_minisign_key(file);
  ASSERT_TRUE(from_file) << from_file.error();
  // The accepted forms are the bare key line, the same line with its newline, and the whole file
  // wrapped in base64 once more. All must give the same key and key id as the plain file.
  for (const std::string& form : {bare, bare + "\n", base64(file)}) {
    const auto key = parse_minisign_key(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->public_key, from_file->public_key);
    EXPECT_EQ(key->key_id, from_file->key_id);
  }
}

TEST_F(Minisign, VerifiesWhatMinisignSigned) {
  const auto key = parse_minisign_key(a_->public_text());
  ASSERT_TRUE(key);
  const std::string content = "a package\n";
  // The two kinds of signature get different file names, so that each .minisig still belongs to
  // its own file when minisign verifies it at the end of the round.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const fs::path file = dir_->path / (legacy ? "legacy.bin" : "hashed.bin");
    write_text(file, content);
    const std::string sig_text = a_->sign(file, legacy);
    // The signature is accepted as the plain four-line text and also with that whole text in
    // base64, which is how most of the manifests in the loopback tests carry it.
    for (const std::string& form : {sig_text, base64(sig_text)}) {
      const auto sig = parse_minisign_signature(form);
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "varnholm test");
      EXPECT_TRUE(verify_minisign(*key, *sig, bytes_of(content)));
    }
    // Our verdicts agree with minisign's own on the same files.
    EXPECT_EQ(run("minisign -V -q -p " + a_->pub.string() + " -m " + file.string()), 0);
  }
}

TEST_F(Minisign, RefusesWhatMinisignRefuses) {
  const fs::path file = dir_->path / "refuse.bin";
  write_text(file, "original");
  const std::string sig_text = a_->sign(file);
  const auto key_a = parse_minisign_key(a_->public_text());
  const auto key_b = parse_minisign_key(b_->public_text());
  ASSERT_TRUE(key_a && key_b);

  std::string other_comment = sig_text;
  // 13 is the length of "varnholm test", so the text keeps its size. The signature over the file
  // still fits; only the second signature, which covers the trusted comment, can notice the
  // change, hence the separate error expected below.
  other_comment.replace(other_comment.find("varnholm test"), 13, "varnholm TEST");
  std::string flipped = sig_text;  // one bit of the signature itself
  const auto sig_line = flipped.find('\n') + 1;
  // Character 40 of the line starts at decoded byte 30, well past the 2 algorithm bytes and the 8
  // key id bytes. The file therefore still parses and still names key a, and the failure must come
  // from the signature check. Choosing between A and B makes sure that the character really
  // changes.
  flipped[sig_line + 40] = flipped[sig_line + 40] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    // Signature and key are references to locals that outlive the loop. The key must stay a
    // reference, because the loop compares its address to find the matching public key file.
    const std::string& signature;
    const MinisignKey& key;
    std::string message;
    std::string error;
  };
  for (const Case& c : {
           Case{"tampered file", sig_text, *key_a, "originaL",
                "update signature verification failed"},
           Case{"wrong key", sig_text, *key_b, "original", "update signed with another key"},
           Case{"altered signature", flipped, *key_a, "original",
                "update signature verification failed"},
           Case{"altered trusted comment", other_comment, *key_a, "original",
                "update trusted comment verification failed"},
       }) {
    SCOPED_TRACE(c.name);
    const auto sig = parse_minisign_signature(c.signature);
    ASSERT_TRUE(sig);
    const auto result = verify_minisign(c.key, *sig, bytes_of(c.message));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // minisign agrees that these do not verify.
    const fs::path msg = dir_->path / "msg.bin";
    const fs::path sig_file = dir_->path / "msg.bin.minisig";
    // The message is rewritten in each round under one name, with the signature as
    // msg.bin.minisig, the place where minisign looks by default.
    write_text(msg, c.message);
    write_text(sig_file, c.signature);
    // Tells by address which parsed key the case uses, so that minisign is given the same key as
    // verify_minisign.
    const fs::path& pub = &c.key == &*key_a ? a_->pub : b_->pub;
    EXPECT_NE(run("minisign -V -q -p " + pub.string() + " -m " + msg.string()), 0);
  }
}

TEST_F(Minisign, RefusesMalformedFiles) {
  const fs::path file = dir_->path / "shape.bin";
  write_text(file, "x");
  const std::string good = a_->sign(file);
  std::vector<std::string> lines;
  std::stringstream in(good);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // A signature file has four lines: untrusted comment, signature, trusted comment, and the
  // signature over the trusted comment. The check must be fatal, since the code below indexes all
  // four.
  ASSERT_EQ(lines.size(), 4u);
  const auto join = [](std::vector<std::string> parts) {
    std::string out;
    for (auto& p : parts) out += p + "\n";
    return out;
  };
  std::string wrong_alg = lines[1];
  wrong_alg[1] = 'X';  // "RX…": the algorithm bytes become "E\x17"-like garbage
  // The cases vary the number of lines, the two prefixes, the base64 and the decoded sizes.
  // Dropping 4 characters from the signature line leaves valid base64 of 71 bytes instead of 74,
  // and 40 characters of the last line give 30 bytes instead of 64, so decoding alone is not
  // enough to refuse them.
  for (const std::string& text : {
           std::string(),
           std::string("untrusted comment: x\n"),
           join({lines[0], lines[1], lines[2]}),
           join({lines[0], lines[1], lines[2], lines[3], "extra"}),
           join({"comment: x", lines[1], lines[2], lines[3]}),
           join({lines[0], lines[1], "comment: x", lines[3]}),
           join({lines[0], lines[1] + "=", lines[2], lines[3]}),
           join({lines[0], lines[1].substr(4), lines[2], lines[3]}),
           join({lines[0], wrong_alg, lines[2], lines[3]}),
           join({lines[0], lines[1], lines[2], lines[3].substr(0, 40)}),
           join({lines[0], lines[1], "trusted comment: " + std::string(9000, 'x'), lines[3]}),
       }) {
    EXPECT_FALSE(parse_minisign_signature(text)) << text;
  }
  // The first 56 characters of a signature line decode to 42 bytes, exactly the size of a key.
  // What gives them away is the algorithm mark, which for a prehashed signature differs from that
  // of a key.
  for (const std::string& text :
       {std::string(), std::string("RWQ"), lines[1], lines[1].substr(0, 56), join({lines[0]})}) {
    EXPECT_FALSE(parse_minisign_key(text)) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// The whole path against a loopback HTTPS server with a throwaway certificate.

class LoopbackServer {
 public:
  // Makes the certificate, writes and starts the server script, then waits for the port it
  // reports. A false result means that one of these steps failed. Files below `root` may be added
  // later, since the server reads them at each request.
  bool start(const fs::path& root, const fs::path& dir) {
    const fs::path cert = dir / "cert.pem", key = dir / "key.pem", script = dir / "serve.py";
    // The certificate is self-signed and names only the address 127.0.0.1. A client that uses it
    // as its CA file can therefore connect by that address, while "localhost" fails the name
    // check.
    if (run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key.string() + " -out " + cert.string()) != 0) {
      return false;
    }
    ca_file = cert.string();
    // Binding to port 0 lets the system choose a free port, so parallel runs do not collide. The
    // port is printed only once the socket listens, and must be flushed because standard output is
    // a pipe here and Python would otherwise hold the line back.
    write_text(script, R"(import http.server, ssl, sys
root, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end of the pipe becomes standard output, so the port printed by the
    // script arrives at out[0].
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{"/usr/bin/python3", script.string(), root.string(), cert.string(),
                                  key.string()};
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn has returned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end. Otherwise a server that dies before
    // printing would never produce an end of file, and the read loop would sit out its whole
    // timeout.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return false;
    }
    std::string port;
    // The port is read byte by byte up to the newline. Each wait is limited to 20 seconds, and a
    // timeout, an end of file or a read error also ends the loop.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
    base = "https://127.0.0.1:" + port;
    return !port.empty();
  }
  ~LoopbackServer() {
    // The guard matters: kill with pid -1 would signal every process this user may signal. Waiting
    // after the signal reaps the child, so that no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string base, ca_file;

 private:
  pid_t pid_ = -1;
};

// Old and new executable are both shell scripts, so the file that gets installed can really be
// started by the relaunch test.
constexpr std::string_view kOld = "#!/bin/sh\necho old\n";
// The new executable records the arguments it was started with.
constexpr std::string_view kNew = "#!/bin/sh\n# new\necho \"$@\" > \"$2\"\n";

class UpdateLoopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("varnholm-update");
    server_ = new LoopbackServer;
    const fs::path root = dir_->path / "www";
    fs::create_directories(root);
    if (!server_->start(root, dir_->path)) return;
    trusted_ = new KeyPair(KeyPair::make(dir_->path, "trusted"));
    // Only the signature made with this second key is needed, so the pair is not kept. Its public
    // key never reaches the settings, which is what makes "wrong-key" fail.
    const KeyPair other = KeyPair::make(dir_->path, "other");

    // A minisign signature covers the content and not the file name. This one signature therefore
    // fits every published copy of kNew.
    write_text(dir_->path / "package", kNew);
    const std::string good_sig = trusted_->sign(dir_->path / "package");
    write_text(dir_->path / "unrelated", "#!/bin/sh\necho unrelated\n");
    // A genuine signature by the accepted key, but over other content. It passes the key id check
    // and must fail on the package bytes.
    const std::string unrelated_sig = trusted_->sign(dir_->path / "unrelated");
    write_text(dir_->path / "package-other", kNew);
    const std::string other_sig = other.sign(dir_->path / "package-other");

    // Lays out one scenario as a folder below the web root, with the package and a manifest that
    // points to it. This can only happen after the server has started, because the package address
    // contains its port.
    const auto publish = [&](const std::string& name, const std::string& version,
                             std::string_view package, const std::string& signature) {
      fs::create_directories(root / name);
      write_text(root / name / "pkg", package);
      nlohmann_like_manifest(root / name / "latest.json", version,
                             server_->base + "/" + name + "/pkg", signature);
    };
    publish("good", "0.0.30", kNew, base64(good_sig));
    publish("good-plain-signature", "0.0.30", kNew, good_sig);
    publish("bad-signature", "0.0.30", kNew, base64(unrelated_sig));
    publish("wrong-key", "0.0.30", kNew, base64(other_sig));
    // The signature covers kNew alone, so the line added at the end must make verification fail.
    publish("tampered", "0.0.30", std::string(kNew) + "# extra\n", base64(good_sig));
    publish("older", "0.0.28", kNew, base64(good_sig));
    publish("equal", "0.0.29", kNew, base64(good_sig));
    publish("prerelease", "0.0.30-rc.1", kNew, base64(good_sig));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete server_;
    delete dir_;
  }
  static void nlohmann_like_manifest(const fs::path& path, const std::string& version,
                                     const std::string& url, const std::string& signature) {
    // JSON does not allow a raw line break inside a string, and the plain signature has several.
    // Only line breaks are escaped, so no argument may contain quotes or backslashes.
    std::string escaped;
    for (char c : signature) {
      if (c == '\n') {
        escaped += "\\n";
      } else {
        escaped += c;
      }
    }
    write_text(path, "{\"version\":\"" + version +
                         "\",\"notes\":\"n\",\"pub_date\":\"2026-01-01T00:00:00Z\","
                         "\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                         url + "\",\"signature\":\"" + escaped + "\"}}}");
  }

  void SetUp() override {
    // An empty base means that start gave up before a server was running. The suite then has no
    // key pair either, and settings() would dereference a null trusted_.
    if (server_->base.empty()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
    // Every call makes a new folder, which lets tests call SetUp again inside a loop to get a
    // fresh old executable for each round.
    install_dir_ = dir_->path / ("app-" + std::to_string(counter_++));
    fs::create_directories(install_dir_);
    target_ = install_dir_ / "varnholm";
    write_text(target_, kOld);
    // 0751 is an unusual mode, so an installer that fell back to a common one such as 0755 would
    // be noticed.
    chmod(target_.c_str(), 0751);
  }
  // The settings fit the server and the accepted key. Tests that need a fault change their own
  // copy.
  UpdateSettings settings(const std::string& name) const {
    UpdateSettings s;
    s.endpoint = server_->base + "/" + name + "/latest.json";
    s.pubkey = trusted_->public_text();
    s.ca_file = server_->ca_file;
    s.executable = target_;
    return s;
  }
  // Checks content, mode and folder. A refused or skipped update must leave the old bytes, the
  // 0751 permissions and exactly one entry in the install folder.
  void expect_untouched() const {
    EXPECT_EQ(read_text(target_), kOld);
    struct stat info {};
    ASSERT_EQ(stat(target_.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir_), fs::directory_iterator()), 1)
        << "no temporary file is left beside the executable";
  }

  static inline TempDir* dir_ = nullptr;
  static inline LoopbackServer* server_ = nullptr;
  static inline KeyPair* trusted_ = nullptr;
  static inline int counter_ = 0;
  fs::path install_dir_, target_;
};

TEST_F(UpdateLoopback, GoodPackageInstallsAndRelaunches) {
  for (const char* name : {"good", "good-plain-signature"}) {
    SCOPED_TRACE(name);
    // The first round replaces the executable, so the second needs a new folder with the old one
    // in it.
    SetUp();
    const auto s = settings(name);
    const auto info = check_for_update(s, "0.0.29");
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(info->has_value());
    EXPECT_EQ((*info)->version, "0.0.30");
    EXPECT_EQ((*info)->current_version, "0.0.29");
    EXPECT_EQ((*info)->body, "n");
    EXPECT_EQ((*info)->date, "2026-01-01T00:00:00Z");

    std::uint64_t last_done = 0;
    std::optional<std::uint64_t> last_total;
    const auto installed =
        download_and_install(s, **info, target_, [&](std::uint64_t d, auto total) {
          last_done = d;
          last_total = total;
        });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(target_), kNew);
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u) << "the executable keeps its mode";
    EXPECT_EQ(last_done, kNew.size());
    EXPECT_EQ(last_total, kNew.size());

    // The relaunch starts the installed file with the same arguments.
    const fs::path marker = install_dir_ / "relaunched";
    // The relaunch happens in a child, so the test process stays as it is. The child leaves
    // through _exit, which skips the exit handlers inherited from the test program.
    const pid_t child = fork();
    if (child == 0) {
      // The new script sees "--after-update" as $1 and the marker path as $2. It writes all its
      // arguments into the file named by $2, which yields the line compared below.
      auto failed = relaunch(target_, {target_.string(), "--after-update", marker.string()});
      _exit(failed ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_text(marker), "--after-update " + marker.string() + "\n");
  }
}

TEST_F(UpdateLoopback, RefusedPackagesChangeNothing) {
  struct Case {
    const char* name;
    const char* error;
  };
  for (const Case& c : {Case{"bad-signature", "update signature verification failed"},
                        Case{"wrong-key", "update signed with another key"},
                        Case{"tampered", "update signature verification failed"}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    const auto s = settings(c.name);
    const auto info = check_for_update(s, "0.0.29");
    // The check still offers these updates, because it does not judge the signature. The refusal
    // has to come from download_and_install, once the package is there.
    ASSERT_TRUE(info && info->has_value());
    const auto installed = download_and_install(s, **info, target_, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    expect_untouched();
  }
}

TEST_F(UpdateLoopback, NoUpdateUnlessStrictlyNewer) {
  struct Case {
    const char* name;
    const char* current;
    bool offered;
  };
  // A prerelease ranks below its release: 0.0.30-rc.1 is no update for 0.0.30 but is one for
  // 0.0.29, and 0.0.30 is an update for 0.0.30-beta.
  for (const Case& c : {Case{"older", "0.0.29", false}, Case{"equal", "0.0.29", false},
                        Case{"prerelease", "0.0.30", false}, Case{"prerelease", "0.0.29", true},
                        Case{"good", "0.0.30-beta", true}}) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.current);
    const auto info = check_for_update(settings(c.name), c.current);
    // Having no update is a success with an empty optional. Only a check that could not be carried
    // out is an error.
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->has_value(), c.offered);
    expect_untouched();
  }
}

TEST_F(UpdateLoopback, RefusesUntrustedTransport) {
  struct Case {
    const char* name;
    std::function<void(UpdateSettings&)> change;
  };
  for (const Case& c : {
           Case{"plain http", [](UpdateSettings& s) { s.endpoint.replace(0, 5, "http"); }},
           Case{"certificate not trusted", [](UpdateSettings& s) { s.ca_file.clear(); }},
           Case{"host name mismatch",
                [](UpdateSettings& s) { s.endpoint.replace(8, 9, "localhost"); }},
           Case{"missing manifest",
                [](UpdateSettings& s) { s.endpoint.replace(s.endpoint.find("good"), 4, "nope"); }},
       }) {
    SCOPED_TRACE(c.name);
    auto s = settings("good");
    c.change(s);
    const auto info = check_for_update(s, "0.0.29");
    EXPECT_FALSE(info);
  }
  // A package address that is not https is refused before anything is fetched.
  auto s = settings("good");
  UpdateInfo info{"0.0.30", "0.0.29", "", "", "http://127.0.0.1:1/pkg", "x"};
  const auto installed = download_and_install(s, info, target_, {});
  ASSERT_FALSE(installed);
  // The text tells a refusal of the scheme from a mere failure to connect to the address.
  EXPECT_NE(installed.error().find("not https"), std::string::npos);
  expect_untouched();
}

TEST_F(UpdateLoopback, NoUpdateCanBeInstalledWithoutWriteAccess) {
  const auto s = settings("good");
  // The missing write access is already reported by the check, before any download, so the user is
  // not offered an update that could not be installed.
  const auto refused = [&] {
    const auto info = check_for_update(s, "0.0.29");
    return !info && info.error().find("no update can be installed") != std::string::npos;
  };
  if (geteuid() != 0) {
    chmod(install_dir_.c_str(), 0555);
    // The result is stored first and the folder made writable again before the expectation, so
    // that its contents can be deleted at the end whatever the outcome.
    const bool result = refused();
    chmod(install_dir_.c_str(), 0755);
    EXPECT_TRUE(result);
    return;
  }
  // Root may write everywhere: ask as an unprivileged user, who can read the certificate and
  // the executable but not write to its folder.
  chmod(dir_->path.c_str(), 0711);
  chmod(server_->ca_file.c_str(), 0644);
  chmod(install_dir_.c_str(), 0755);
  // Dropping root cannot be undone, so it happens in a child. The exit code carries the answer: 0
  // for refused as expected, 1 for not refused, 2 if the user could not be changed.
  const pid_t child = fork();
  if (child == 0) {
    // The group must be changed first, since after setuid the process no longer has the right to
    // call setgid.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(refused() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace varnholm::update
