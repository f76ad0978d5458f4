/*
 * Checks the vault from the bottom up: key derivation and AES-GCM against known vectors, then the
 * envelope bytes, then whole vaults inside the user protection layer. The format tests start from
 * one deterministic envelope made with cheap costs, and cut or alter its bytes. Where costs or
 * headers are refused, the tests look at the error and also at argon2_invocations, which shows
 * whether the expensive hash was run. A global environment moves XDG_CONFIG_HOME to a temporary
 * folder before the first test, so the tests that use the protection layer depend on it.
 */
#include <argon2.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "log/log.h"
#include "platform/protect.h"
#include "vault/envelope.h"

namespace fs = std::filesystem;
using namespace varnholm::vault;
using varnholm::platform::SecretBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Expects pairs of valid hex digits and does not check them; an odd last digit is dropped. Setting
// bit 0x20 turns upper-case letters into lower case, so "1F" and "1f" both give 1 * 16 + 15 = 31.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// Writes lower-case digits to match the fixtures. Comparing text instead of vectors makes a failed
// expectation readable.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A missing or broken fixture makes parse throw, so the test fails instead of passing with nothing
// to check.
nlohmann::json load_vectors(const char* name) {
  std::ifstream in(fs::path(VARNHOLM_FIXTURES) / "vectors" / name);
  return nlohmann::json::parse(in);
}

// Every test process gets its own protection key folder, so nothing touches the real one.
class TempConfigHome : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/vh-vault-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // With the error code overload a failed cleanup does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};
// Registered while static objects are set up, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const auto* const kConfigHome = ::testing::AddGlobalTestEnvironment(new TempConfigHome);

// Cheap costs for tables that run the KDF many times.
constexpr KdfParams kCheap{32, 1, 1};

// Salt and nonce are fixed, so equal input gives equal bytes and the offsets used by the tests
// stay put. The size is 53 header bytes, the plaintext and a 16-byte tag. If sealing fails, the
// test is marked as failed and gets an empty vector.
Bytes cheap_envelope(std::string_view plaintext, std::string_view password) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kNonceSize> nonce{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x10 + i);
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0x70 + i);
  auto env = seal_envelope(bytes_of(plaintext), bytes_of(password), kCheap, salt, nonce);
  EXPECT_TRUE(env.has_value());
  return env ? *env : Bytes{};
}

// Writes the little-endian order of the header fields: 27 becomes 1b 00 00 00. The four bytes from
// `at` on must exist.
void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// libargon2 with 4 lanes against RFC 9106 (which adds a secret and associated data, so the
// context interface is used); our wrapper must then agree with that same function.
TEST(vault_kdf, Rfc9106AndWrapperAgreeWithLibargon2) {
  auto vectors = load_vectors("argon2id-rfc9106.json");
  for (const auto& v : vectors["vectors"]) {
    Bytes pwd = from_hex(v["password_hex"].get<std::string>());
    Bytes salt = from_hex(v["salt_hex"].get<std::string>());
    Bytes secret = from_hex(v["secret_hex"].get<std::string>());
    Bytes ad = from_hex(v["associated_data_hex"].get<std::string>());
    Bytes out(v["tag_length"].get<std::size_t>());
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    ctx.pwd = pwd.data();
    ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
    ctx.salt = salt.data();
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = secret.data();
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = ad.data();
    ctx.adlen = static_cast<std::uint32_t>(ad.size());
    ctx.t_cost = v["passes"].get<std::uint32_t>();
    ctx.m_cost = v["memory_kib"].get<std::uint32_t>();
    // The number of lanes changes the hash, the number of threads only its speed. Both are set to
    // the value from the vector.
    ctx.lanes = ctx.threads = v["parallelism"].get<std::uint32_t>();
    ctx.version = v["version"].get<std::uint32_t>();
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    EXPECT_EQ(to_hex(out), v["tag_hex"].get<std::string>());
  }

  struct Case {
    KdfParams params;
    std::string_view password;
  };
  // The first case is the least memory Argon2 allows for its lanes, 8 KiB for each of 4. The
  // second has an empty password, which must be accepted.
  const Case cases[] = {{{32, 3, 4}, "pw"}, {{64, 1, 1}, ""}, {{256, 2, 2}, "correct horse"}};
  const Bytes salt = from_hex("000102030405060708090a0b0c0d0e0f");
  for (const auto& c : cases) {
    Bytes pwd = bytes_of(c.password);
    Bytes expected(32);
    argon2_context ctx{};
    ctx.out = expected.data();
    ctx.outlen = 32;
    ctx.pwd = pwd.data();
    ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
    // The context struct has no const pointers, although Argon2 only reads the salt.
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = 16;
    ctx.t_cost = c.params.t_cost;
    ctx.m_cost = c.params.m_cost;
    ctx.lanes = ctx.threads = c.params.p_cost;
    ctx.version = ARGON2_VERSION_13;
    ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
    auto key = derive_key_argon2id(pwd, salt, c.params);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(to_hex(key->span()), to_hex(expected)) << c.params.m_cost;
  }
}

TEST(vault_kdf, RefusedParametersNameTheFaultWithoutHashing) {
  struct Case {
    KdfParams params;
    std::string text;
  };
  // Argon2 needs at least 8 KiB for each lane. That makes 64 KiB too little for 16 lanes, which
  // need 128, and 7 KiB too little even for one.
  const Case cases[] = {
      {{64, 3, 16}, "kdf error: invalid argon2 params: Memory cost is too small"},
      {{7, 1, 1}, "kdf error: invalid argon2 params: Memory cost is too small"},
      {{64, 0, 1}, "kdf error: invalid argon2 params: Time cost is too small"},
      {{64, 1, 0}, "kdf error: invalid argon2 params: Too few lanes"},
  };
  const Bytes salt(16, 1);
  for (const auto& c : cases) {
    // The counter is read before and after, so the test also proves that the refusal comes without
    // any hashing.
    const auto before = argon2_invocations();
    auto key = derive_key_argon2id(bytes_of("pw"), salt, c.params);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, VaultError::Kind::Kdf);
    EXPECT_EQ(vault_error_to_string(key.error()), c.text);
    EXPECT_EQ(argon2_invocations(), before);
  }
}

// McGrew & Viega test cases 13-16 (AES-256).
TEST(vault_aead, GcmPublishedCases) {
  auto vectors = load_vectors("aes256gcm.json");
  // Without this check an empty fixture would let the loop run zero times and the test pass.
  ASSERT_FALSE(vectors["vectors"].empty());
  for (const auto& v : vectors["vectors"]) {
    SCOPED_TRACE(v["test_case"].dump());
    Bytes key = from_hex(v["key_hex"].get<std::string>());
    Bytes iv = from_hex(v["iv_hex"].get<std::string>());
    Bytes pt = from_hex(v["plaintext_hex"].get<std::string>());
    Bytes aad = from_hex(v["aad_hex"].get<std::string>());
    auto sealed = aead_seal(key, iv, pt, aad);
    ASSERT_TRUE(sealed.has_value());
    // aead_seal returns one buffer with the tag straight after the ciphertext, and aead_open
    // expects that same layout.
    EXPECT_EQ(to_hex(*sealed),
              v["ciphertext_hex"].get<std::string>() + v["tag_hex"].get<std::string>());
    auto opened = aead_open(key, iv, *sealed, aad);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_hex(opened->span()), to_hex(pt));
    Bytes bad = *sealed;
    // The last byte belongs to the tag, so this alters only the tag and leaves the ciphertext as
    // it was.
    bad.back() ^= 1;
    EXPECT_FALSE(aead_open(key, iv, bad, aad).has_value());
  }
  // Anything shorter than a tag is refused, never read past its end.
  const Bytes key(32, 7), nonce(12, 9);
  for (std::size_t n = 0; n < kTagSize; ++n) {
    auto r = aead_open(key, nonce, Bytes(n, 0), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, VaultError::Kind::DecryptFailed);
  }
}

// Known answer computed outside this code base (Argon2id + AES-256-GCM over the given inputs).
TEST(vault_envelope, KnownAnswer) {
  Bytes salt = from_hex("000102030405060708090a0b0c0d0e0f");
  Bytes nonce = from_hex("a0a1a2a3a4a5a6a7a8a9aaab");
  const Bytes password = bytes_of("correct horse battery staple");
  auto env = seal_envelope(bytes_of(R"({"settings":{}})"), password, KdfParams{65536, 3, 4},
                           std::span<const std::uint8_t, 16>(salt.data(), 16),
                           std::span<const std::uint8_t, 12>(nonce.data(), 12));
  ASSERT_TRUE(env.has_value());
  // The rows are magic, version, the three costs, salt, nonce, ciphertext length and ciphertext.
  // Numbers are little-endian, so 65536 is written as 00000100. The length 1f is 31: 15 bytes of
  // plaintext and 16 of tag. A change to any of these bytes means that existing vaults can no
  // longer be read.
  EXPECT_EQ(to_hex(*env),
            "5641524e484f5631"
            "01"
            "00000100"
            "03000000"
            "04000000"
            "000102030405060708090a0b0c0d0e0f"
            "a0a1a2a3a4a5a6a7a8a9aaab"
            "1f000000"
            "19bacb51e36d15a5c85a30f39cf160757561b9891fdac6754a35f1aa42be4f");
  auto opened = open_envelope(*env, password);
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE(opened->legacy_aad);
  EXPECT_EQ(std::string(opened->plaintext.span().begin(), opened->plaintext.span().end()),
            R"({"settings":{}})");
}

TEST(vault_envelope, HeaderRoundTripAndAad) {
  Bytes env = cheap_envelope("hello", "pw");
  auto parsed = parse_vault_header(env);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->m_cost, kCheap.m_cost);
  EXPECT_EQ(parsed->t_cost, kCheap.t_cost);
  EXPECT_EQ(parsed->p_cost, kCheap.p_cost);
  EXPECT_EQ(parsed->version, 1);
  EXPECT_EQ(parsed->ciphertext.size(), 5 + kTagSize);
  // Encoding the parsed header must give back the same bytes, which shows that parsing loses
  // nothing.
  EXPECT_EQ(encode_vault(*parsed), env);
  auto aad = vault_aad(parsed->version, kCheap, parsed->salt, parsed->nonce);
  // The associated data is the beginning of the envelope itself, so changing a header field it
  // covers makes the tag check fail.
  EXPECT_TRUE(std::equal(aad.begin(), aad.end(), env.begin()));
  EXPECT_EQ(legacy_vault_aad().size(), 17u);

  // Extra bytes after the stated ciphertext are ignored.
  Bytes longer = env;
  longer.insert(longer.end(), {1, 2, 3});
  auto opened = open_envelope(longer, bytes_of("pw"));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->plaintext.size(), 5u);

  // An empty plaintext gives 53 + 16 bytes.
  EXPECT_EQ(cheap_envelope("", "pw").size(), 69u);
}

TEST(vault_envelope, ErrorTextsAndDebugForms) {
  struct Case {
    VaultError error;
    std::string display;
    std::string debug;
  };
  // Each error has a text for display and a short debug form, and both carry its detail, such as
  // the version number or the inner message. The strings are compared whole, so any change of
  // wording has to be made here too.
  const Case cases[] = {
      {VaultError::bad_magic(), "invalid vault magic \u2014 file is not a Varnholm vault",
       "BadMagic"},
      {VaultError::bad_version(2), "unsupported vault version: 2 (this build supports 1)",
       "BadVersion(2)"},
      {VaultError::truncated(), "vault file truncated or corrupted", "Truncated"},
      {VaultError::decrypt_failed(), "decrypt failed (wrong password or tampered file)",
       "DecryptFailed"},
      {VaultError::kdf("argon2 hash failed: x"), "kdf error: argon2 hash failed: x",
       "Kdf(argon2 hash failed: x)"},
      {VaultError::dpapi("dpapi unprotect failed: y"), "dpapi error: dpapi unprotect failed: y",
       "Dpapi(dpapi unprotect failed: y)"},
      {VaultError::io("No such file or directory"), "io error: No such file or directory",
       "Io(No such file or directory)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vault_error_to_string(c.error), c.display);
    EXPECT_EQ(vault_error_debug(c.error), c.debug);
  }
}

// Malformed headers: the error each one must give, and no KDF work for any of them unless the
// costs are in bounds.
TEST(vault_envelope, MalformedHeaders) {
  // The offsets used below are: magic at 0, version at 8, m_cost at 9, t_cost at 13, p_cost at 17,
  // salt at 21, nonce at 37, ciphertext length at 49 and ciphertext from 53. With 11 bytes of
  // plaintext the stated length is 27.
  const Bytes good = cheap_envelope("secret data", "pw");
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    VaultError::Kind kind;
    bool runs_kdf;
  };
  // Turns an edit into a maker that works on its own copy of the good envelope, so no case sees
  // the changes of another.
  auto with = [&](auto edit) {
    return [=]() {
      Bytes b = good;
      edit(b);
      return b;
    };
  };
  // The order of the checks shows in the results: 52 bytes of junk are Truncated although the
  // magic is wrong too, while 53 zero bytes get as far as BadMagic. Costs out of bounds give the
  // same DecryptFailed as a wrong password, and only the hash counter tells the two apart.
  const Case cases[] = {
      {"52 bytes of a good header", [&] { return Bytes(good.begin(), good.begin() + 52); },
       VaultError::Kind::Truncated, false},
      {"52 bytes of junk", [] { return Bytes(52, 0xff); }, VaultError::Kind::Truncated, false},
      {"empty", [] { return Bytes{}; }, VaultError::Kind::Truncated, false},
      {"bad magic", with([](Bytes& b) { b[0] = 'X'; }), VaultError::Kind::BadMagic, false},
      {"53 bytes bad magic", [] { return Bytes(53, 0); }, VaultError::Kind::BadMagic, false},
      {"version 2", with([](Bytes& b) { b[8] = 2; }), VaultError::Kind::BadVersion, false},
      {"version 0", with([](Bytes& b) { b[8] = 0; }), VaultError::Kind::BadVersion, false},
      {"length one too long", with([](Bytes& b) { set_u32(b, 49, 11 + 16 + 1); }),
       VaultError::Kind::Truncated, false},
      {"length 2^32-1", with([](Bytes& b) { set_u32(b, 49, 0xffffffffu); }),
       VaultError::Kind::Truncated, false},
      {"length 0 (header only)",
       [&] {
         // A bare header that states zero bytes is consistent, so the hash runs. Decryption then
         // refuses it because there is no room for a tag.
         Bytes b(good.begin(), good.begin() + 53);
         set_u32(b, 49, 0);
         return b;
       },
       VaultError::Kind::DecryptFailed, true},
      {"ciphertext shorter than a tag",
       [&] {
         Bytes b(good.begin(), good.begin() + 53 + 15);
         set_u32(b, 49, 15);
         return b;
       },
       VaultError::Kind::DecryptFailed, true},
      {"m_cost 0", with([](Bytes& b) { set_u32(b, 9, 0); }), VaultError::Kind::DecryptFailed,
       false},
      {"m_cost 1048577", with([](Bytes& b) { set_u32(b, 9, 1048577); }),
       VaultError::Kind::DecryptFailed, false},
      {"m_cost 2^32-1", with([](Bytes& b) { set_u32(b, 9, 0xffffffffu); }),
       VaultError::Kind::DecryptFailed, false},
      {"t_cost 0", with([](Bytes& b) { set_u32(b, 13, 0); }), VaultError::Kind::DecryptFailed,
       false},
      {"t_cost 17", with([](Bytes& b) { set_u32(b, 13, 17); }), VaultError::Kind::DecryptFailed,
       false},
      {"p_cost 0", with([](Bytes& b) { set_u32(b, 17, 0); }), VaultError::Kind::DecryptFailed,
       false},
      {"p_cost 17", with([](Bytes& b) { set_u32(b, 17, 17); }), VaultError::Kind::DecryptFailed,
       false},
      {"m_cost 64 p_cost 16 (in bounds, refused by the KDF)", with([](Bytes& b) {
         // Each cost is within its own bound, but 16 lanes need 128 KiB. Argon2's own parameter
         // check refuses the pair, so the kind is Kdf and not DecryptFailed.
         set_u32(b, 9, 64);
         set_u32(b, 17, 16);
       }),
       VaultError::Kind::Kdf, false},
      {"t_cost 2 (in bounds)", with([](Bytes& b) { set_u32(b, 13, 2); }),
       VaultError::Kind::DecryptFailed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = argon2_invocations();
    const Bytes made = c.make();
    auto r = open_envelope(made, bytes_of("pw"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << vault_error_debug(r.error());
    if (c.kind == VaultError::Kind::BadVersion) {
      // The error carries the version found in the file, here 2 or 0.
      EXPECT_EQ(r.error().version, made[8]);
    }
    // Only asks whether the counter moved, so the test does not fix how many hashes one attempt
    // may take.
    EXPECT_EQ(argon2_invocations() != before, c.runs_kdf);
    if (c.kind == VaultError::Kind::Kdf) {
      EXPECT_EQ(vault_error_to_string(r.error()),
                "kdf error: invalid argon2 params: Memory cost is too small");
    }
  }
}

TEST(vault_envelope, EveryTruncationAndBitFlipFails) {
  const Bytes good = cheap_envelope("0123456789", "pw");
  ASSERT_TRUE(open_envelope(good, bytes_of("pw")).has_value());
  // Below 53 bytes there is no full header. From 53 on the stated length of 26 is more than what
  // follows, so every shorter prefix of the 79 bytes is Truncated.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = open_envelope(std::span<const std::uint8_t>(good.data(), n), bytes_of("pw"));
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_EQ(r.error().kind, VaultError::Kind::Truncated) << n;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      // Raising m_cost by 2^16 KiB or more stays in bounds and only costs memory to refute.
      if (i == 11) continue;
      Bytes b = good;
      b[i] ^= static_cast<std::uint8_t>(1u << bit);
      auto r = open_envelope(b, bytes_of("pw"));
      ASSERT_FALSE(r.has_value()) << "byte " << i << " bit " << bit;
      // Bytes 21 to 48 are salt and nonce, and from 53 on come ciphertext and tag; a flip there is
      // found only by decryption. Elsewhere the kind depends on the bit: a length of 26 turned
      // into 27 is Truncated, but turned into 24 it fails in decryption.
      if ((i >= 21 && i < 49) || i >= 53) {
        EXPECT_EQ(r.error().kind, VaultError::Kind::DecryptFailed);
      }
    }
  }
  auto wrong = open_envelope(good, bytes_of("pW"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, VaultError::Kind::DecryptFailed);
}

TEST(vault_envelope, SealRefusesOutOfBoundCostsBeforeAnyWork) {
  // Each row leaves two costs at usable values and puts the third just outside its range, so no
  // bound is covered by another. Sealing reports the same kind as opening does for such costs.
  const KdfParams bad[] = {{0, 3, 4},      {1048577, 3, 4}, {65536, 0, 4},
                           {65536, 17, 4}, {65536, 3, 0},   {65536, 3, 17}};
  for (const auto& p : bad) {
    const auto before = argon2_invocations();
    auto r = seal_vault(bytes_of("x"), bytes_of("pw"), p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, VaultError::Kind::DecryptFailed);
    EXPECT_EQ(argon2_invocations(), before);
  }
}

// Data sealed under the legacy associated data opens with the right password, once logged.
TEST(vault_envelope, LegacyAssociatedData) {
  const Bytes password = bytes_of("legacy pw");
  const Bytes salt(16, 0x33);
  const Bytes nonce(12, 0x44);
  auto key = derive_key_argon2id(password, salt, kCheap);
  ASSERT_TRUE(key.has_value());
  // The envelope is put together by hand, because seal_envelope binds the header. Here the tag
  // covers the fixed legacy data instead.
  auto ct = aead_seal(key->span(), nonce, bytes_of("old data"), legacy_vault_aad());
  ASSERT_TRUE(ct.has_value());
  VaultEnvelope env;
  env.m_cost = kCheap.m_cost;
  env.t_cost = kCheap.t_cost;
  env.p_cost = kCheap.p_cost;
  std::copy(salt.begin(), salt.end(), env.salt.begin());
  std::copy(nonce.begin(), nonce.end(), env.nonce.begin());
  env.ciphertext = *ct;
  const Bytes legacy = encode_vault(env);

  auto opened = open_envelope(legacy, password);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->legacy_aad);
  EXPECT_EQ(opened->plaintext.size(), 8u);
  // The legacy try must not loosen anything: with a wrong password both attempts fail.
  EXPECT_FALSE(open_envelope(legacy, bytes_of("wrong")).has_value());

  // open_vault expects the outer protection layer, so the bare envelope has to be wrapped first.
  auto stored = varnholm::platform::dpapi_protect(legacy);
  ASSERT_TRUE(stored.has_value());
  // Capturing starts after the direct open_envelope calls, so the records counted below can only
  // come from open_vault.
  varnholm::log::Capture capture;
  auto plain = open_vault(*stored, password);
  ASSERT_TRUE(plain.has_value());
  int lines = 0;
  for (const auto& rec : capture.records()) {
    if (rec.message ==
        "vault unlocked under legacy AAD; will re-seal under envelope-bound AAD on next save") {
      ++lines;
      EXPECT_EQ(rec.level, varnholm::log::Level::Info);
      EXPECT_EQ(rec.target, "varnholm_lib::vault");
    }
  }
  EXPECT_EQ(lines, 1);

  // Re-sealing binds the header: the result no longer needs the legacy try.
  auto resealed = seal_vault(plain->span(), password, kCheap);
  ASSERT_TRUE(resealed.has_value());
  // Takes off the outer layer to reach the envelope, since open_vault returns only the plaintext
  // and not which associated data was used.
  auto inner = varnholm::platform::dpapi_unprotect(*resealed);
  ASSERT_TRUE(inner.has_value());
  auto again = open_envelope(inner->span(), password);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->legacy_aad);
}

TEST(vault_seal, RoundTripThroughUserProtection) {
  const Bytes password = bytes_of("correct horse battery staple");
  varnholm::log::Capture capture;
  auto a = seal_vault(bytes_of("wallet json"), password, KdfParams{});
  auto b = seal_vault(bytes_of("wallet json"), password, KdfParams{});
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);  // fresh salt and nonce every time

  auto opened = open_vault(*a, password);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(std::string(opened->span().begin(), opened->span().end()), "wallet json");
  // A vault sealed in the current form opens without a log line, in contrast to the legacy case.
  EXPECT_TRUE(capture.records().empty());

  auto wrong = open_vault(*a, bytes_of("correct horse battery stapler"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(vault_error_to_string(wrong.error()),
            "decrypt failed (wrong password or tampered file)");

  // Bytes altered outside the envelope fail in the protection layer.
  Bytes altered = *a;
  // One flipped bit in the middle of the stored bytes is enough. The error must come from the
  // outer layer, before the password plays a part.
  altered[altered.size() / 2] ^= 0x01;
  auto outer = open_vault(altered, password);
  ASSERT_FALSE(outer.has_value());
  EXPECT_EQ(outer.error().kind, VaultError::Kind::Dpapi);
  // rfind with position 0 matches only at the start of the text, so this checks the prefix and
  // leaves the detail after it open.
  EXPECT_EQ(vault_error_to_string(outer.error()).rfind("dpapi error: dpapi unprotect failed: ", 0),
            0u);

  // An empty plaintext: a 69-byte envelope inside.
  auto empty = seal_vault({}, password, kCheap);
  ASSERT_TRUE(empty.has_value());
  auto inner = varnholm::platform::dpapi_unprotect(*empty);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->size(), 69u);
  auto back = open_vault(*empty, password);
  ASSERT_TRUE(back.has_value());
  // An empty plaintext is a valid result and must not be confused with a failure to open.
  EXPECT_TRUE(back->empty());
}
