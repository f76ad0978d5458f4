// Behaviour of the keys module: chain table, path readers, phrase parsing, family seeds,
// Secret Numbers, addresses, signing and the error texts.
#include <gtest/gtest.h>
#include <secp256k1.h>

#include <set>

#include "keys/base58.h"
#include "keys/keys.h"
#include "keys_test_util.h"

using namespace varnholm::keys;
using keys_test::hex;
using keys_test::unhex;

namespace {

// Twelve words with a valid checksum, which depends on the last word: with "abandon" in place of
// "about" the parser test below expects a checksum error.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// A valid secp256k1 family seed, as the family seed tests below show.
constexpr const char* kGenesisSeed = "snoPBrXtMeMyMHUVTgbuqAfg1SUTb";

// Runs one of the two path readers and gives "ok" or the error text, so that a table can hold both
// outcomes as strings. It also checks the kind of each error. EXPECT is used because ASSERT cannot
// return from a function with a result.
std::string path_error(std::string_view path, bool ed25519) {
  auto r = ed25519 ? parse_ed25519_path(path) : parse_bip32_path(path);
  if (r) return "ok";
  EXPECT_EQ(r.error().kind, KeyError::Kind::InvalidDerivationPath);
  return r.error().display();
}

}  // namespace

// Chain names are case-sensitive: "xrpl" is known and "XRPL" is not. The error repeats the name as
// it was given.
TEST(Chains, TableFunctions) {
  EXPECT_EQ(*parse_chain("xrpl"), Curve::Secp256k1);
  EXPECT_EQ(*parse_chain("tx"), Curve::Secp256k1);
  EXPECT_EQ(*parse_chain("solana"), Curve::Ed25519);
  EXPECT_EQ(parse_chain("XRPL").error().text, "unknown chain: XRPL");
  EXPECT_EQ(*bech32_hrp_for_chain("tx"), "core");
  // "xrpl" and "solana" are known chains but have no bech32 prefix, so they fail with the same
  // text as an unknown name.
  for (const char* c : {"xrpl", "solana", "btc", ""}) {
    EXPECT_EQ(bech32_hrp_for_chain(c).error().text, std::string("no bech32 hrp for chain: ") + c);
  }
  EXPECT_EQ(default_derivation_path("eth", 0).error().text, "unknown chain: eth");
  EXPECT_EQ(curve_name(Curve::Secp256k1), "Secp256k1");
  EXPECT_EQ(curve_name(Curve::Ed25519), "Ed25519");
}

TEST(Chains, DerivationPathFor) {
  struct Case {
    const char* chain;
    std::uint32_t index;
    std::optional<std::string_view> tmpl;
    std::string path;  // or the InvalidArgs text
    bool ed25519;
    bool ok;
  };
  // An absent or blank template gives the chain's default path. Otherwise the template is trimmed,
  // including the wide space U+3000, and each {i} is replaced: index 2 turns
  // "M/44'/144'/{i}'/0/{i}" into "M/44'/144'/2'/0/2". An index of 4294967295 is written out
  // although the path readers take no number that large, so building a path does not prove that it
  // can be read.
  const Case cases[] = {
      {"solana", 3, std::nullopt, "m/44'/501'/3'/0'", true, true},
      {"tx", 0, std::nullopt, "m/44'/990'/0'/0/0", false, true},
      {"xrpl", 7, "   ", "m/44'/144'/7'/0/0", false, true},
      {"xrpl", 4294967295u, std::nullopt, "m/44'/144'/4294967295'/0/0", false, true},
      {"xrpl", 2, "M/44'/144'/{i}'/0/{i}", "M/44'/144'/2'/0/2", false, true},
      {"solana", 9, " \u3000m/44'/501'/0'/0'\t", "m/44'/501'/0'/0'", true, true},
      {"xrpl", 2, "44'/0'", "custom derivation path must start with 'm', got '44'/0''", false,
       false},
      {"tx", 2, "  x/{i} ", "custom derivation path must start with 'm', got 'x/{i}'", false,
       false},
      {"doge", 0, "m/0", "unknown chain: doge", false, false},
  };
  for (const auto& c : cases) {
    auto r = derivation_path_for(c.chain, c.index, c.tmpl);
    // Must stop the test on a mismatch, since the branches below read either the value or the
    // error.
    ASSERT_EQ(r.has_value(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(r->path, c.path);
      EXPECT_EQ(r->ed25519, c.ed25519);
    } else {
      EXPECT_EQ(r.error().text, c.path);
    }
  }
  // The capital-M template: refused by the BIP-32 reader, accepted by the Ed25519 reader.
  EXPECT_EQ(path_error("M/44'/144'/2'/0/2", false), "invalid derivation path: decoding error");
  EXPECT_EQ(path_error("M/44'/501'/2'/0'", true), "ok");
}

TEST(Paths, Ed25519Reader) {
  struct Case {
    std::string path;
    std::string expect;  // "ok" or the display text
  };
  // This reader forgives spelling: blanks around segments, a plus sign and the marks ', h and H
  // are accepted, but each segment must be hardened. Numbers stop at 2147483647. 2147483648 still
  // fits in 32 bits and is called too large, while 4294967296 does not fit and is called an
  // invalid segment.
  const Case cases[] = {
      {"m", "ok"},
      {"m/44h/501H/0'", "ok"},
      {" m / 44' / 501' ", "ok"},
      {"m/+5'", "ok"},
      {"m/2147483647'", "ok"},
      {"", "invalid derivation path: path must start with 'm', got "},
      {"mm/0'", "invalid derivation path: path must start with 'm', got mm"},
      {"44'/0'", "invalid derivation path: path must start with 'm', got 44'"},
      {"m/44'/501'/0'/0",
       "invalid derivation path: SLIP-0010 ed25519 requires every segment "
       "hardened (got 0)"},
      {"m/44'//0'", "invalid derivation path: empty segment in 'm/44'//0''"},
      {" m/44'/ ", "invalid derivation path: empty segment in 'm/44'/'"},
      {"m/", "invalid derivation path: empty segment in 'm/'"},
      {"m/2147483648'", "invalid derivation path: segment 2147483648' too large (must be < 2^31)"},
      {"m/4294967296'", "invalid derivation path: invalid segment '4294967296''"},
      {"m/-1'", "invalid derivation path: invalid segment '-1''"},
      {"m/'", "invalid derivation path: invalid segment '''"},
      {"m/+'", "invalid derivation path: invalid segment '+''"},
      {"m/1''", "invalid derivation path: invalid segment '1'''"},
      {"m/0x1'", "invalid derivation path: invalid segment '0x1''"},
      // Reading finishes before the hardened check: the later bad segment wins.
      {"m/0/x", "invalid derivation path: invalid segment 'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_error(c.path, true), c.expect) << c.path;
  // Being accepted is not enough: different spellings must also give the same path, or one wallet
  // would become two.
  EXPECT_EQ(*parse_ed25519_path("m/+5'"), *parse_ed25519_path("m/5'"));
  EXPECT_EQ(*parse_ed25519_path(" m / 44' / 501' "), *parse_ed25519_path("m/44'/501'"));
}

TEST(Paths, Bip32Reader) {
  struct Case {
    std::string path;
    std::string expect;
  };
  // This reader is stricter than the Ed25519 one: no blanks, no capital M and no H as a mark. It
  // does allow unhardened segments. A bad start is a decoding error, and a bad segment is an
  // invalid child number.
  const Case cases[] = {
      {"m", "ok"},
      {"m/0h/1/2'", "ok"},
      {"m/+7", "ok"},
      {"m/2147483647", "ok"},
      {"M/0", "invalid derivation path: decoding error"},
      {" m/0", "invalid derivation path: decoding error"},
      {"", "invalid derivation path: decoding error"},
      {"m/0H", "invalid derivation path: invalid child number"},
      {"m/", "invalid derivation path: invalid child number"},
      {"m//0", "invalid derivation path: invalid child number"},
      {"m/ 0", "invalid derivation path: invalid child number"},
      {"m/2147483648", "invalid derivation path: invalid child number"},
      {"m/-1", "invalid derivation path: invalid child number"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_error(c.path, false), c.expect) << c.path;
  // A hardened segment has kHardened combined with its number, so 2' is stored as kHardened | 2
  // and a plain 1 stays 1.
  EXPECT_EQ(*parse_bip32_path("m/0h/1/2'"),
            (std::vector<std::uint32_t>{kHardened, 1, kHardened | 2}));
}

// BIP-32 stores the depth in one byte, so 255 steps are the limit. The loop builds exactly 255
// segments, and the "/0" added below makes the 256th.
TEST(Derivation, DepthLimit) {
  const auto seed = unhex("000102030405060708090a0b0c0d0e0f");
  std::string path = "m";
  for (int i = 0; i < 255; ++i) path += "/0";
  EXPECT_TRUE(derive_from_seed(seed, path, false));
  auto deep = derive_from_seed(seed, path + "/0", false);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "derivation failed: maximum derivation depth exceeded");
  // The seed's length is checked even for the path "m", which derives no child.
  auto short_seed = derive_from_seed(unhex("0001"), "m", false);
  EXPECT_EQ(short_seed.error().display(), "derivation failed: seed length invalid");
}

TEST(Mnemonic, ParserErrors) {
  struct Case {
    std::string phrase;
    std::string error;
  };
  const std::string eleven =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
  // Words are counted from 0, so a misspelt second word is reported as word 1. Each "abandon" with
  // its blank takes 8 characters: substr(16) drops two words and leaves nine, which keeps the
  // count at twelve so that the count check does not hide the error meant here. Capital letters
  // are not folded, and the messages never quote the word itself.
  const Case cases[] = {
      {eleven + " abandon about",
       "mnemonic has an invalid word count: 13. Word count must be 12, "
       "15, 18, 21, or 24"},
      {"", "mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24"},
      {"abandon abandn " + eleven.substr(16) + " about",
       "mnemonic contains an unknown word (word 1)"},
      {"Abandon " + eleven.substr(8) + " about", "mnemonic contains an unknown word (word 0)"},
      {eleven + " abandon", "the mnemonic has an invalid checksum"},
      {"abandon\xff " + eleven.substr(8) + " about", "the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = mnemonic_to_seed(c.phrase);
    ASSERT_FALSE(r) << c.phrase;
    EXPECT_EQ(r.error().kind, KeyError::Kind::InvalidMnemonic);
    EXPECT_EQ(r.error().display(), "invalid mnemonic: " + c.error);
  }
  // The phrase error comes before any path error.
  auto both = derive_keypair("abandon", "", "bad", true);
  EXPECT_EQ(both.error().kind, KeyError::Kind::InvalidMnemonic);
}

TEST(Mnemonic, WhiteSpaceAndNormalisationNeverChangeTheWallet) {
  // The reference seed, which each rewritten phrase below has to reproduce.
  const std::string base = hex(mnemonic_to_seed(kPhrase, "TREZOR")->span());
  std::string tabbed = kPhrase;
  for (auto& c : tabbed) {
    if (c == ' ') c = '\t';
  }
  std::string wide = "\u3000 " + std::string(kPhrase) + "\n\u2003";
  std::string doubled;
  // Doubles each blank, so a parser that split at single blanks would find empty words.
  for (char c : std::string(kPhrase)) doubled += (c == ' ') ? std::string("  ") : std::string(1, c);
  // Full-width letters fold to ASCII under NFKD.
  std::string fullwidth = std::string(kPhrase).substr(0, std::string(kPhrase).size() - 5) +
                          "\uff41\uff42\uff4f\uff55\uff54";
  for (const auto& variant : {tabbed, wide, doubled, fullwidth}) {
    auto seed = mnemonic_to_seed(variant, "TREZOR");
    ASSERT_TRUE(seed) << variant;
    EXPECT_EQ(hex(seed->span()), base);
  }
  // Passphrases are NFKD-normalised: composed and decomposed forms are one wallet.
  EXPECT_EQ(hex(mnemonic_to_seed(kPhrase, "caf\u00e9")->span()),
            hex(mnemonic_to_seed(kPhrase, "cafe\u0301")->span()));
  // Normalising must not strip the accent: "cafe" and "café" remain two passphrases and so two
  // wallets.
  EXPECT_NE(hex(mnemonic_to_seed(kPhrase, "cafe")->span()),
            hex(mnemonic_to_seed(kPhrase, "caf\u00e9")->span()));
}

TEST(Mnemonic, GenerationGivesValidDistinctPhrases) {
  for (unsigned words : {12u, 15u, 18u, 21u, 24u}) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
      auto phrase = new_mnemonic(words);
      ASSERT_TRUE(phrase);
      EXPECT_TRUE(validate_mnemonic(phrase->view()));
      // Words are separated by single blanks, so their number is one more than the number of
      // blanks.
      std::size_t count = 1;
      for (char c : phrase->view()) count += (c == ' ');
      EXPECT_EQ(count, words);
      seen.insert(std::string(phrase->view()));
    }
    // The set drops repeats, so eight entries mean that no phrase came up twice for this length.
    EXPECT_EQ(seen.size(), 8u);
  }
  EXPECT_EQ(new_mnemonic(13).error().text, "word_count must be 12, 15, 18, 21 or 24, got 13");
  // 15 bytes is one short of the smallest entropy, 16 bytes, which gives twelve words.
  EXPECT_FALSE(mnemonic_from_entropy(std::vector<std::uint8_t>(15)));
}

TEST(SecretNumbers, DecoderTable) {
  struct Case {
    std::string text;
    std::string expect;  // hex of the entropy, or the display text
  };
  const std::string zeros = "000000 000000 000000 000000 000000 000000 000000 000000";
  // In each group the first five digits are a value and the sixth is its check digit. 12345 is
  // 0x3039, so "123456" as group 1 gives the bytes 30 39. The check digit depends on the position:
  // for the same value group 1 takes 6 and group 2 takes 0. A value must fit in two bytes, so
  // 65536 is out of range, and that is reported ahead of the check digit. Other characters between
  // digits are skipped, and the digits are counted before any group is read.
  const Case cases[] = {
      {zeros, std::string(32, '0')},
      {"123456 " + zeros.substr(7), "30390000000000000000000000000000"},
      {"000000 123456 " + zeros.substr(14),
       "derivation failed: Secret Numbers checksum failed on group 2"},
      {"000000 123450 " + zeros.substr(14), "00003039000000000000000000000000"},
      {"000000 000000 000011 " + zeros.substr(21),
       "derivation failed: Secret Numbers checksum failed on group 3"},
      {"655360 " + zeros.substr(7), "derivation failed: Secret Numbers group 1 out of range"},
      {"000000-000000-000000-000000\n000000/000000 000000.000000", std::string(32, '0')},
      {zeros.substr(7),
       "derivation failed: XRPL Secret Numbers need 48 digits (8 groups of 6); "
       "got 42"},
      {"", "derivation failed: XRPL Secret Numbers need 48 digits (8 groups of 6); got 0"},
  };
  for (const auto& c : cases) {
    auto r = decode_secret_numbers(c.text);
    EXPECT_EQ(r ? hex(r->span()) : r.error().display(), c.expect) << c.text;
  }
  // U+0663 is a digit in Unicode but not in ASCII, so it must be dropped, not read as 3.
  EXPECT_EQ(keep_ascii_digits("a1-b2 3\u0663").view(), "123");
}

TEST(SecretNumbers, NormaliseToFamilySeed) {
  const std::string zeros = "000000 000000 000000 000000 000000 000000 000000 000000";
  auto seed = normalize_xrpl_secret("  " + zeros + "\n");
  ASSERT_TRUE(seed);
  // Eight zero groups decode to 16 zero bytes, so the result must equal the family seed encoded
  // from those bytes directly.
  EXPECT_EQ(seed->view(), encode_family_seed(std::vector<std::uint8_t>(16)).view());
  EXPECT_EQ(seed->view().front(), 's');
  // With a letter it is not Secret Numbers: returned trimmed and unchanged.
  EXPECT_EQ(normalize_xrpl_secret(" x" + zeros + " ")->view(), "x" + zeros);
  // A text that is already a family seed is trimmed and otherwise left alone.
  EXPECT_EQ(normalize_xrpl_secret(std::string(" ") + kGenesisSeed)->view(), kGenesisSeed);
  EXPECT_EQ(normalize_xrpl_secret("")->view(), "");
  // Text recognised as Secret Numbers but with a bad check digit is an error. It must not pass
  // through unchanged like other text.
  EXPECT_EQ(normalize_xrpl_secret("000000 123456" + zeros.substr(13)).error().display(),
            "derivation failed: Secret Numbers checksum failed on group 2");
}

TEST(FamilySeed, KeyTypesAndDeterminism) {
  auto secp = keypair_from_family_seed(std::string("\t") + kGenesisSeed + " ");
  ASSERT_TRUE(secp);
  EXPECT_EQ(secp->curve, Curve::Secp256k1);
  EXPECT_EQ(secp->public_key.size(), 33u);
  // The blanks around the seed above must not matter, and the same seed must give the same key
  // again.
  EXPECT_EQ(hex(secp->public_key), hex(keypair_from_family_seed(kGenesisSeed)->public_key));

  // An Ed25519 family seed: payload 01 E1 4B followed by the entropy.
  std::vector<std::uint8_t> payload = {0x01, 0xe1, 0x4b};
  // The largest value is 15 * 7 = 105, so it fits in a byte. Distinct values would expose bytes
  // that were swapped or dropped.
  for (int i = 0; i < 16; ++i) payload.push_back(static_cast<std::uint8_t>(i * 7));
  const auto ed_seed = base58check_encode(payload, kXrplAlphabet);
  EXPECT_EQ(ed_seed.view().substr(0, 3), "sEd");
  auto ed = keypair_from_family_seed(ed_seed.view());
  ASSERT_TRUE(ed);
  EXPECT_EQ(ed->curve, Curve::Ed25519);
  ASSERT_EQ(ed->public_key.size(), 33u);
  // XRPL puts 0xed before the 32 key bytes. This makes the key 33 bytes long, as a compressed
  // secp256k1 key is, and the first byte tells the two apart.
  EXPECT_EQ(ed->public_key[0], 0xed);
  EXPECT_EQ(ed->secret_key.size(), 32u);
  EXPECT_TRUE(xrpl_classic_address(ed->public_key));
  // Bytes beyond the nineteenth are ignored.
  payload.push_back(0x99);
  auto longer = keypair_from_family_seed(base58check_encode(payload, kXrplAlphabet).view());
  EXPECT_EQ(hex(longer->public_key), hex(ed->public_key));
}

// The text for the user may quote the offending character, but the debug form leaves it out and
// keeps just its position, because the character is part of what may be a secret.
TEST(FamilySeed, DecoderErrorsAndTheirLogForms) {
  struct Case {
    std::string text;
    std::string display;
    std::string log;  // the debug form for logs
  };
  // Has the right Ed25519 prefix but only two bytes of entropy, so it fails with the Ed25519 text.
  // The two-byte payload in the table is too short for the whole prefix and is reported as a bad
  // secp256k1 seed.
  const std::vector<std::uint8_t> short_ed = {0x01, 0xe1, 0x4b, 1, 2};
  // Has the right length of 17 bytes but the version 0x22 where 0x21 is expected.
  const std::vector<std::uint8_t> v22 = {0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string flipped = kGenesisSeed;
  // Replaces one character, here the "r" at index 5, with another of the same alphabet. The text
  // then still decodes, and the fault is found by the checksum alone.
  flipped[5] = flipped[5] == 'M' ? 'N' : 'M';
  const std::string prefix = "derivation failed: invalid XRPL family seed: ";
  const Case cases[] = {
      {"", prefix + "provided string is too small to contain a checksum",
       "DerivationFailed(\"invalid XRPL family seed: provided string is too small to contain a "
       "checksum\")"},
      {"snoPB0rXt", prefix + "provided string contained invalid character '0' at byte 5",
       "DerivationFailed(\"invalid XRPL family seed: provided string contained invalid character "
       "at byte 5\")"},
      {"sno\tB", prefix + "provided string contained invalid character '\\t' at byte 3",
       "DerivationFailed(\"invalid XRPL family seed: provided string contained invalid character "
       "at byte 3\")"},
      {"sn\xc3\xa9", prefix + "provided string contained non-ascii character starting at byte 2",
       "DerivationFailed(\"invalid XRPL family seed: provided string contained non-ascii character "
       "starting at byte 2\")"},
      {std::string(base58check_encode(short_ed, kXrplAlphabet).view()),
       "derivation failed: not an ed25519 XRPL family seed (expected 01E14B prefix + 16-byte "
       "payload)",
       ""},
      {std::string(base58check_encode(v22, kXrplAlphabet).view()),
       "derivation failed: not a secp256k1 XRPL family seed (expected version 0x21 + 16-byte "
       "payload)",
       ""},
      {std::string(base58check_encode(std::vector<std::uint8_t>{0x01, 0xe1}, kXrplAlphabet).view()),
       "derivation failed: not a secp256k1 XRPL family seed (expected version 0x21 + 16-byte "
       "payload)",
       ""},
  };
  for (const auto& c : cases) {
    auto r = keypair_from_family_seed(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().display(), c.display);
    // An empty log form means that the debug text is not compared for this case.
    if (!c.log.empty()) {
      EXPECT_EQ(r.error().debug(), c.log);
    }
  }
  // A mistyped seed's checksums are quoted nowhere: they are computed from the secret.
  auto bad = keypair_from_family_seed(flipped);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), prefix + "invalid checksum");
  EXPECT_EQ(bad.error().debug(),
            "DerivationFailed(\"invalid XRPL family seed: invalid checksum\")");
}

// The "xrpl" and "tx" addresses need the 33-byte secp256k1 key and "solana" the 32-byte Ed25519
// one. Giving each chain the other key must fail on its length, not produce an address that
// belongs to nobody.
TEST(Addresses, KeyLengthsPerChain) {
  auto secp = derive_keypair(kPhrase, "", "m/44'/990'/0'/0/0", false);
  auto ed = derive_keypair(kPhrase, "", "m/44'/501'/0'/0'", true);
  ASSERT_TRUE(secp && ed);
  EXPECT_EQ(secp->public_key.size(), 33u);
  EXPECT_EQ(ed->public_key.size(), 32u);
  const std::string bad = "invalid public key length";
  EXPECT_EQ(account_address("xrpl", ed->public_key).error().display(), bad);
  EXPECT_EQ(account_address("tx", ed->public_key).error().display(), bad);
  EXPECT_EQ(account_address("solana", secp->public_key).error().display(), bad);
  EXPECT_EQ(account_address("xrpl", {}).error().display(), bad);
  // The key has a valid length, so the unknown chain is the one thing left to refuse.
  EXPECT_EQ(account_address("eth", secp->public_key).error().display(),
            "address derivation failed: unknown chain: eth");

  const auto tx = *account_address("tx", secp->public_key);
  EXPECT_EQ(tx.substr(0, 5), "core1");
  // "core1" takes 5 characters. The other 38 are 32 that carry 5 bits each, 160 bits or 20 bytes
  // in all, and the 6 of the bech32 checksum.
  EXPECT_EQ(tx.size(), 5u + 38u);
  for (char c : tx) EXPECT_FALSE(c >= 'A' && c <= 'Z');
  EXPECT_EQ(account_address("xrpl", secp->public_key)->front(), 'r');
  // A Solana address is the public key itself in base58, without a version byte or a checksum.
  EXPECT_EQ(*account_address("solana", ed->public_key),
            base58_encode(ed->public_key, kBitcoinAlphabet));
  // The key is fine here; the empty prefix is what gets refused.
  auto refused = bech32_address(secp->public_key, "");
  EXPECT_EQ(refused.error().display(), "address derivation failed: invalid length");
  EXPECT_EQ(bech32_address(ed->public_key, "core").error().kind,
            KeyError::Kind::InvalidPublicKeyLength);
}

TEST(Signing, ModesCurvesAndDigests) {
  auto secp = derive_keypair(kPhrase, "", "m/44'/144'/0'/0/0", false);
  auto ed = derive_keypair(kPhrase, "", "m/44'/501'/0'/0'", true);
  ASSERT_TRUE(secp && ed);
  // 64 hex digits make 32 bytes of 0xaa, the digest length that both secp256k1 modes demand.
  const auto digest = unhex(std::string(64, 'a'));

  EXPECT_EQ(*parse_sign_mode("ed25519-raw"), SignMode::Ed25519Raw);
  EXPECT_FALSE(parse_sign_mode("secp256k1"));
  for (auto m : {SignMode::Secp256k1Der, SignMode::Secp256k1Compact, SignMode::Ed25519Raw}) {
    // The names and the modes must convert both ways without loss.
    EXPECT_EQ(*parse_sign_mode(sign_mode_text(m)), m);
  }

  // A key on the wrong curve is a KeyError, whereas a digest of the wrong length, tested below, is
  // an InvalidArgs. Callers have to look at both alternatives of the error.
  auto wrong = sign_with_mode(SignMode::Ed25519Raw, *secp, digest);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(std::get<KeyError>(wrong.error()).display(),
            "signing failed: wrong curve: have Secp256k1, need Ed25519");
  auto wrong2 = sign_with_mode(SignMode::Secp256k1Der, *ed, digest);
  EXPECT_EQ(std::get<KeyError>(wrong2.error()).display(),
            "signing failed: wrong curve: have Ed25519, need Secp256k1");

  struct LengthCase {
    SignMode mode;
    std::size_t size;
    const char* text;
  };
  // Covers lengths on both sides of 32, and the text names the mode that was asked for.
  const LengthCase lengths[] = {
      {SignMode::Secp256k1Compact, 31, "secp256k1 compact signing expects a 32-byte digest"},
      {SignMode::Secp256k1Compact, 33, "secp256k1 compact signing expects a 32-byte digest"},
      {SignMode::Secp256k1Der, 0, "secp256k1 DER signing expects a 32-byte digest"},
      {SignMode::Secp256k1Der, 33, "secp256k1 DER signing expects a 32-byte digest"},
  };
  for (const auto& c : lengths) {
    auto r = sign_with_mode(c.mode, *secp, std::vector<std::uint8_t>(c.size, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<InvalidArgs>(r.error()).text, c.text);
  }

  // Ed25519 signs the message itself rather than a digest, so any length will do, even zero.
  auto empty = sign_with_mode(SignMode::Ed25519Raw, *ed, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 64u);

  auto compact = *sign_with_mode(SignMode::Secp256k1Compact, *secp, digest);
  auto der = *sign_with_mode(SignMode::Secp256k1Der, *secp, digest);
  // Signing the same digest twice must give the same bytes, so the nonce is derived and not
  // random.
  EXPECT_EQ(compact, *sign_with_mode(SignMode::Secp256k1Compact, *secp, digest));
  // 72 is the DER maximum: 6 bytes of tags and lengths plus r and s at 33 bytes each, when both
  // need a leading zero.
  EXPECT_LE(der.size(), 72u);
  // DER and compact carry the same r and s.
  const auto* ctx = secp256k1_context_static;
  secp256k1_ecdsa_signature parsed;
  ASSERT_EQ(secp256k1_ecdsa_signature_parse_der(ctx, &parsed, der.data(), der.size()), 1);
  std::vector<std::uint8_t> from_der(64);
  secp256k1_ecdsa_signature_serialize_compact(ctx, from_der.data(), &parsed);
  EXPECT_EQ(from_der, compact);

  // Filled in by hand, because keypair_from_secret refuses a zero key. This way the signing
  // function's own check is reached.
  DerivedKey broken;
  broken.curve = Curve::Secp256k1;
  broken.secret_key = varnholm::platform::SecretBytes(32);  // zero is not a scalar
  EXPECT_EQ(sign_secp256k1_compact(broken, digest).error().display(),
            "signing failed: malformed or out-of-range secret key");
}

// A secp256k1 secret must be above zero and below the group order: 32 zero bytes fail the first
// rule and 32 bytes of 0xff the second. An Ed25519 secret of 31 bytes fails on its length.
TEST(Signing, RawPrivateKeys) {
  EXPECT_FALSE(keypair_from_secret(Curve::Secp256k1, std::vector<std::uint8_t>(32, 0)));
  EXPECT_FALSE(keypair_from_secret(Curve::Secp256k1, std::vector<std::uint8_t>(32, 0xff)));
  EXPECT_FALSE(keypair_from_secret(Curve::Ed25519, std::vector<std::uint8_t>(31, 1)));
  auto k = keypair_from_secret(Curve::Secp256k1, std::vector<std::uint8_t>(32, 1));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->public_key.size(), 33u);
}

TEST(Errors, DisplayTexts) {
  using K = KeyError::Kind;
  struct Case {
    K kind;
    const char* display;
    const char* debug;
  };
  // The display text is a prefix followed by the detail, and the debug form is the kind's name
  // around the quoted detail. InvalidPublicKeyLength is the exception: it drops the detail "t" in
  // both forms.
  const Case cases[] = {
      {K::InvalidMnemonic, "invalid mnemonic: t", "InvalidMnemonic(\"t\")"},
      {K::InvalidDerivationPath, "invalid derivation path: t", "InvalidDerivationPath(\"t\")"},
      {K::DerivationFailed, "derivation failed: t", "DerivationFailed(\"t\")"},
      {K::SigningFailed, "signing failed: t", "SigningFailed(\"t\")"},
      {K::InvalidPublicKeyLength, "invalid public key length", "InvalidPublicKeyLength"},
      {K::AddressDerivationFailed, "address derivation failed: t",
       "AddressDerivationFailed(\"t\")"},
  };
  for (const auto& c : cases) {
    const auto e = KeyError::make(c.kind, "t");
    EXPECT_EQ(e.display(), c.display);
    EXPECT_EQ(e.debug(), c.debug);
  }
}
