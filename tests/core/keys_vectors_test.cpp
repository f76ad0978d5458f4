// Published test vectors, loaded from tests/fixtures/vectors: BIP-39, BIP-32, SLIP-0010,
// BIP-173, RFC 8032, RIPEMD-160, the XRP Ledger documentation and XLS-12.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "keys/base58.h"
#include "keys/bech32.h"
#include "keys/bip32.h"
#include "keys/hash.h"
#include "keys/keys.h"
#include "keys_test_util.h"

using namespace varnholm::keys;
using keys_test::hex;
using keys_test::load_vectors;
using keys_test::unhex;

namespace {

// Binary mode keeps line endings as stored, which the digest and byte-for-byte comparisons of the
// word list rely on. A missing file reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A view, not a copy: the string passed in must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(Bip39Vectors, EmbeddedWordListIsThePublishedOne) {
  const auto doc = load_vectors("bip39-english.json");
  const std::string file = read_text(std::string(VARNHOLM_FIXTURES) + "/vectors/bip39-english.txt");
  EXPECT_EQ(hex(sha256(as_bytes(file))), doc["wordlist"]["sha256"].get<std::string>());
  std::string joined;
  // Each word gets a line feed, the last one too, so the fixture must end with a newline and hold
  // no carriage returns.
  for (auto word : bip39_wordlist()) joined += std::string(word) + "\n";
  EXPECT_EQ(joined, file);
  EXPECT_TRUE(std::is_sorted(bip39_wordlist().begin(), bip39_wordlist().end()));
  // The build embeds src/keys/data's copy; it must be byte-identical to the fixture.
  EXPECT_EQ(read_text(std::string(VARNHOLM_SOURCE_DIR) + "/src/keys/data/bip39-english.txt"), file);
}

TEST(Bip39Vectors, EntropyPhraseSeedAndMasterKey) {
  const auto doc = load_vectors("bip39-english.json");
  ASSERT_EQ(doc["vectors"].size(), 24u);
  for (const auto& v : doc["vectors"]) {
    const std::string phrase = v["mnemonic"];
    SCOPED_TRACE(phrase);
    // Walks the chain from entropy to phrase to seed to master key. Later steps start from the
    // fixture's phrase, which the line before has already compared with the encoded one, and the
    // ASSERTs stop the test before a failed result is dereferenced.
    auto encoded = mnemonic_from_entropy(unhex(v["entropy_hex"].get<std::string>()));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->view(), phrase);
    auto seed = mnemonic_to_seed(phrase, v["passphrase"].get<std::string>());
    ASSERT_TRUE(seed);
    EXPECT_EQ(hex(seed->span()), v["seed_hex"].get<std::string>());
    auto master = detail::bip32_master(seed->span());
    ASSERT_TRUE(master);
    EXPECT_EQ(detail::serialize_xprv(*master).view(), v["bip32_xprv"].get<std::string>());
  }
  for (const auto& v : doc["invalid"]) {
    auto result = validate_mnemonic(v["mnemonic"].get<std::string>());
    ASSERT_FALSE(result);
    // Comparing the full text proves that each phrase fails on its checksum and not on a word
    // count or an unknown word.
    EXPECT_EQ(result.error().display(), "invalid mnemonic: the mnemonic has an invalid checksum");
  }
}

TEST(Bip32Vectors, EveryChainOfVectorsOneToFour) {
  const auto doc = load_vectors("bip32.json");
  ASSERT_EQ(doc["vectors"].size(), 4u);
  for (const auto& v : doc["vectors"]) {
    const auto seed = unhex(v["seed_hex"].get<std::string>());
    for (const auto& chain : v["chains"]) {
      std::string path = chain["path"];
      SCOPED_TRACE(path);
      // The fixture marks hardened steps with H while the parser is given an apostrophe, so "m/0H"
      // becomes "m/0'". The trace above was recorded before the change and shows the fixture's
      // form.
      std::replace(path.begin(), path.end(), 'H', '\'');
      auto indexes = parse_bip32_path(path);
      ASSERT_TRUE(indexes);
      // Hardened steps carry the top bit, so 0' is compared as 2147483648.
      EXPECT_EQ(*indexes, chain["path_indexes"].get<std::vector<std::uint32_t>>());
      auto key = detail::bip32_derive(seed, *indexes);
      ASSERT_TRUE(key);
      EXPECT_EQ(detail::serialize_xprv(*key).view(), chain["ext_prv"].get<std::string>());
      // Both serialised forms come from the one derived key. They also cover depth, parent
      // fingerprint, child number and chain code, which a comparison of the raw key alone would
      // miss.
      EXPECT_EQ(detail::serialize_xpub(*key), chain["ext_pub"].get<std::string>());
      // The public entry point agrees with the extended key.
      auto derived = derive_from_seed(seed, path, false);
      ASSERT_TRUE(derived);
      EXPECT_EQ(hex(derived->secret_key.span()), hex(key->key.span()));
      EXPECT_EQ(derived->curve, Curve::Secp256k1);
      // Compressed form: one parity byte followed by the 32-byte x coordinate.
      EXPECT_EQ(derived->public_key.size(), 33u);
    }
  }
}

TEST(Slip10Vectors, Ed25519VectorsOneAndTwo) {
  const auto doc = load_vectors("slip10-ed25519.json");
  ASSERT_EQ(doc["vectors"].size(), 2u);
  for (const auto& v : doc["vectors"]) {
    const auto seed = unhex(v["seed_hex"].get<std::string>());
    for (const auto& chain : v["chains"]) {
      const std::string path = chain["path"];
      SCOPED_TRACE(path);
      auto indexes = parse_ed25519_path(path);
      ASSERT_TRUE(indexes);
      EXPECT_EQ(*indexes, chain["path_indexes"].get<std::vector<std::uint32_t>>());
      // This returns the key itself, not a result to test; a bad path has already been refused by
      // parse_ed25519_path.
      const auto key = detail::slip10_derive(seed, *indexes);
      EXPECT_EQ(hex(key.chain_code.span()), chain["chain_code_hex"].get<std::string>());
      EXPECT_EQ(hex(key.key.span()), chain["private_key_hex"].get<std::string>());
      // The last argument picks the scheme: true gives an Ed25519 key here, while the BIP-32 test
      // passes false and gets Secp256k1.
      auto derived = derive_from_seed(seed, path, true);
      ASSERT_TRUE(derived);
      EXPECT_EQ(derived->curve, Curve::Ed25519);
      // SLIP-0010 writes Ed25519 public keys with a leading zero byte to match the 33-byte length
      // of the other curves. The derived key is the bare 32 bytes, so "00" is put in front before
      // comparing.
      EXPECT_EQ("00" + hex(derived->public_key), chain["public_key_hex"].get<std::string>());
      EXPECT_EQ(hex(derived->secret_key.span()), chain["private_key_hex"].get<std::string>());
    }
  }
}

TEST(Bech32Vectors, ValidStringsRoundTripAndInvalidOnesAreRefused) {
  const auto doc = load_vectors("bip173.json");
  for (const auto& v : doc["valid_strings"]) {
    const std::string text = v["string"];
    SCOPED_TRACE(text);
    auto decoded = bech32_decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    auto encoded = bech32_encode(decoded->hrp, decoded->values5);
    ASSERT_TRUE(encoded) << encoded.error();
    std::string lower = text;
    // Bech32 accepts text that is wholly upper case, but the encoder emits lower case, so the
    // expected text is lowered first. Only A to Z move, by 32: 'A' is 65 and 'a' is 97.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    EXPECT_EQ(*encoded, lower);
  }
  for (const auto& v : doc["invalid_strings"]) {
    // Going through hex lets the text hold any byte, including ones that are not valid UTF-8 and
    // so could not stand in a JSON string.
    const auto bytes = unhex(v["bytes_hex"].get<std::string>());
    const std::string text(bytes.begin(), bytes.end());
    SCOPED_TRACE(v["reason"].get<std::string>());
    EXPECT_FALSE(bech32_decode(text));
  }
  // Segwit addresses are still valid Bech32 strings (BIP-173 checksum).
  for (const auto& v : doc["valid_addresses"]) {
    EXPECT_TRUE(bech32_decode(v["address"].get<std::string>())) << v["address"];
  }
}

TEST(Bech32Vectors, EncoderRefusesHumanReadablePartsBip173Forbids) {
  const std::vector<std::uint8_t> data = {0, 1, 2};
  struct Case {
    std::string hrp;
    std::string error;
  };
  // Lengths 0 and 84 sit just outside the accepted range of 1 to 83. A bad character is reported
  // by its unsigned byte value, so the two-byte letter in the fifth case is named by its first
  // byte, 0xc3, which is 195.
  const Case cases[] = {
      {"", "invalid length"},
      {std::string(84, 'a'), "invalid length"},
      {"co re", "invalid character (code=32)"},
      {std::string("co\x7f"), "invalid character (code=127)"},
      {std::string("co\xc3\xa9"), "invalid character (code=195)"},
      {"Core", "mixed-case strings not allowed"},
  };
  for (const auto& c : cases) {
    auto encoded = bech32_encode(c.hrp, data);
    ASSERT_FALSE(encoded) << c.hrp;
    EXPECT_EQ(encoded.error(), c.error);
  }
  // The longest part accepted. With the separator, three values and six checksum characters the
  // result is 83 + 1 + 3 + 6 = 93 characters, so the encoder must not apply the 90-character total
  // limit of BIP-173.
  EXPECT_TRUE(bech32_encode(std::string(83, 'a'), data));
  // The checksum must be computed over the lowered prefix, or the two results would differ in
  // their last six characters.
  EXPECT_EQ(*bech32_encode("A", {}), *bech32_encode("a", {}));
}

TEST(Rfc8032Vectors, KeysAndSignatures) {
  const auto doc = load_vectors("rfc8032-ed25519.json");
  for (const auto& v : doc["vectors"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    auto key = keypair_from_secret(Curve::Ed25519, unhex(v["secret_key_hex"].get<std::string>()));
    ASSERT_TRUE(key);
    EXPECT_EQ(hex(key->public_key), v["public_key_hex"].get<std::string>());
    // Ed25519 signing is deterministic, so the signature can be compared byte for byte. An empty
    // message is a valid input.
    auto sig = sign_ed25519(*key, unhex(v["message_hex"].get<std::string>()));
    ASSERT_TRUE(sig);
    EXPECT_EQ(hex(*sig), v["signature_hex"].get<std::string>());
  }
}

TEST(Ripemd160Vectors, PublishedDigests) {
  const auto doc = load_vectors("ripemd160.json");
  for (const auto& v : doc["vectors"]) {
    std::string message;
    const std::string unit = v["message_ascii"];
    // The message is the unit written out repeat times; a count of zero would hash the empty
    // string.
    for (int i = 0; i < v["repeat"].get<int>(); ++i) message += unit;
    EXPECT_EQ(hex(ripemd160(as_bytes(message))), v["digest_hex"].get<std::string>())
        << v["published_message"];
  }
}

TEST(XrplVectors, GenesisSeedKeyAndAddress) {
  const auto doc = load_vectors("xrpl-keys.json");
  for (const auto& v : doc["vectors"]) {
    const std::string seed = v["master_seed"];
    EXPECT_EQ(encode_family_seed(unhex(v["master_seed_hex"].get<std::string>())).view(), seed);
    // The master seed is the first 16 bytes of SHA-512 of the passphrase.
    const std::string pass = v["passphrase"];
    const auto digest = sha512(as_bytes(pass));
    // SHA-512 gives 64 bytes, and the seed is the leading quarter of them.
    EXPECT_EQ(hex(std::span(digest).first(16)), v["master_seed_hex"].get<std::string>());
    auto key = keypair_from_family_seed(seed);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->curve, Curve::Secp256k1);
    EXPECT_EQ(hex(key->public_key), v["public_key_hex"].get<std::string>());
    EXPECT_EQ(*xrpl_classic_address(key->public_key), v["account_id"].get<std::string>());
    // The literal is compared on every pass, so each entry in this list has to be the same genesis
    // key. This also checks that the lookup by chain name gives the classic address.
    EXPECT_EQ(*account_address("xrpl", key->public_key), "rHb9CJAWyB4rj91VRWn96DkukG4bwdtyTh");
    // The documented Base58 form of the public key (account public key prefix 0x23).
    auto prefixed = unhex("23" + v["public_key_hex"].get<std::string>());
    EXPECT_EQ(base58check_encode(prefixed, kXrplAlphabet).view(),
              v["public_key"].get<std::string>());
  }
  for (const auto& v : doc["address_encoding"]) {
    EXPECT_EQ(*xrpl_classic_address(unhex(v["public_key_hex"].get<std::string>())),
              v["address"].get<std::string>());
  }
  for (const auto& v : doc["special_addresses"]) {
    // Entries that give no account ID have nothing to encode from and are passed over.
    if (!v.contains("account_id_hex")) continue;
    // Zero is the type prefix of an account address: 1 byte plus the 20-byte ID makes a 21-byte
    // payload. Decoding must hand back all 21, prefix included and checksum removed.
    auto payload = unhex("00" + v["account_id_hex"].get<std::string>());
    EXPECT_EQ(base58check_encode(payload, kXrplAlphabet).view(), v["address"].get<std::string>());
    auto back = base58check_decode(v["address"].get<std::string>(), kXrplAlphabet);
    ASSERT_TRUE(back);
    EXPECT_EQ(hex(back->span()), hex(payload));
  }
}

TEST(SecretNumbersVectors, ChecksumTableAndExampleSecret) {
  const auto doc = load_vectors("xls12-secret-numbers.json");
  for (const auto& v : doc["vectors"]) {
    // Put the sample block at its position among otherwise all-zero blocks.
    const int position = v["position"];
    std::string text;
    for (int i = 0; i < 8; ++i) {
      // The checksum digit depends on the block's position, but for the value zero it is zero at
      // each one, so "000000" is valid filler anywhere. The text ends with a space, which the
      // decoder has to tolerate.
      text += (i == position ? v["block"].get<std::string>() : std::string("000000")) + " ";
    }
    auto entropy = decode_secret_numbers(text);
    ASSERT_TRUE(entropy) << text << ": " << entropy.error().display();
    // Each block decodes to two bytes, so position 3 fills bytes 6 and 7, and eight blocks make
    // the 16 bytes checked below.
    EXPECT_EQ(hex(std::span<const std::uint8_t>(entropy->data() + 2 * position, 2)),
              v["chunk_hex"].get<std::string>());
  }
  auto example = decode_secret_numbers(doc["example_secret"]["secret_numbers"].get<std::string>());
  ASSERT_TRUE(example);
  EXPECT_EQ(example->size(), 16u);
}
