/*
 * Drives the vault and wallet commands by name with JSON arguments and compares their answers, log
 * events and files on disk with fixed expectations. The fixture tests share one data folder, one
 * wallet store and one captured log within a test, so the order of calls inside a test is part of
 * what it checks. Many tests change the session state by locking, loading or entering a duress
 * session, then clear memory and load again to learn what the file really holds. The plain tests
 * call the JSON parser, the document codec and the label cleaner directly.
 */
#include <secp256k1.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include <openssl/sha.h>

#include "platform/files.h"
#include "platform/protect.h"
#include "wallets/json_strict.h"
#include "wallets/pending.h"
#include "wallets/persist.h"
#include "wallets_test_util.h"

namespace varnholm::testing {
namespace {

namespace fs = std::filesystem;
using wallets::sjson::JsonError;

// Reads two digits per byte, so "00ff10" becomes 0x00, 0xff, 0x10. The output size is rounded
// down, which leaves out an odd last digit, and std::stoi throws if a pair does not start with a
// number.
std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> out(h.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::stoi(h.substr(2 * i, 2), nullptr, 16);
  return out;
}

// ---- strict JSON -----------------------------------------------------------------------------

TEST(wallets_json, RefusesAmbiguousOrMalformedText) {
  // Checks the kind of each refusal and also its byte offset, counted from 0. The offset points at
  // the first byte that cannot be accepted, not at the start of the value that contains it.
  struct Case {
    std::string text;
    JsonError::Kind kind;
    std::size_t offset;
  };
  // In the first case the second "a" opens at byte 7, after {"a":1 and the comma. A lone high
  // surrogate is reported at byte 12, the closing quote where its low half would have to begin.
  // With a hundred opening brackets, bytes 0 to 63 open 64 levels and the 65th bracket, at offset
  // 64, is the one refused.
  const std::vector<Case> cases = {
      {R"({"a":1,"a":2})", JsonError::Kind::Duplicate, 7},
      {R"({"a":1} x)", JsonError::Kind::Trailing, 8},
      {R"({"a":"\ud800"})", JsonError::Kind::Syntax, 12},
      {"{\"a\":\"\xff\"}", JsonError::Kind::Syntax, 6},
      {"{\"a\":\"\x01\"}", JsonError::Kind::Syntax, 6},
      {R"([01])", JsonError::Kind::Syntax, 2},
      {R"({"a":})", JsonError::Kind::Syntax, 5},
      {std::string(100, '[') + std::string(100, ']'), JsonError::Kind::Depth, 64},
  };
  for (const auto& c : cases) {
    auto r = wallets::sjson::parse_strict(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
  }
  auto ok = wallets::sjson::parse_strict(R"( {"a":[1,-2,3.5,"\u00e9\ud83d\ude00"],"b":null} )");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][3].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(wallets_json, DocumentRoundTripKeepsKeyOrderAndRecordForms) {
  // The exact text fixes the member order, version before wallets, and the absence of spaces.
  EXPECT_EQ(wallets::encode_wallets_document({}).view(), R"({"version":1,"wallets":[]})");
  // Array forms, a tagged source kind, unknown members and missing optionals are accepted.
  std::string text =
      R"({"zzz":1,"wallets":[[["w1","L","xrplFamilySeed",null,false,["xrpl"],null,5,)"
      R"([{"id":"a","wallet_id":"w1","chain":"xrpl","account_index":0,"public_key_hex":"00",)"
      R"("address":"r","label":"XRPL L","read_only":false}]],"s\"eed",null],)"
      R"({"public":{"id":"w2","label":"M","source_kind":{"bip39":null},"has_passphrase":true,)"
      R"("enabled_chains":[],"created_at":-1,"accounts":[]},"mnemonic":"m","passphrase":""}],)"
      R"("version":1})";
  auto doc = wallets::decode_wallets_document(text);
  ASSERT_TRUE(doc.has_value()) << wallets::sjson::error_to_string(doc.error());
  ASSERT_EQ(doc->wallets.size(), 2u);
  // The escaped quote inside the mnemonic is resolved by decoding, so the secret is five
  // characters long.
  EXPECT_EQ(doc->wallets[0].secret.mnemonic.view(), "s\"eed");
  EXPECT_FALSE(doc->wallets[0].wallet.accounts[0].derivation_path.has_value());
  // An empty passphrase stays present after decoding. It must not be folded into the null of the
  // first wallet, because export reports the two differently.
  EXPECT_EQ(doc->wallets[1].secret.passphrase->view(), "");
  // Encodes what was read from the mixed forms and decodes it again. Comparing the second record
  // shows that its tagged source kind and its negative creation time survive the writer's own
  // form.
  auto again =
      wallets::decode_wallets_document(wallets::encode_wallets_document(doc->wallets).view());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->wallets[1].wallet, doc->wallets[1].wallet);

  // A missing list, a public part without its members, an array record with a number for the
  // mnemonic and a repeated key each fail as a whole; no partial list comes back. Version 256, one
  // more than eight bits can hold, is expected to fail in the decoder, while a document with
  // version 2 gets an error of its own from wallet_load.
  const std::vector<std::string> bad = {
      R"({"version":1})",
      R"({"version":256,"wallets":[]})",
      R"({"version":1,"wallets":[{"public":{},"mnemonic":"m"}]})",
      R"({"version":1,"wallets":[["only-two",1]]})",
      R"({"version":1,"wallets":[],"wallets":[]})",
  };
  for (const auto& b : bad) EXPECT_FALSE(wallets::decode_wallets_document(b).has_value()) << b;
}

// ---- creation, addresses and signatures against independent values ---------------------------

class wallets_cmd : public CoreFixture {};

// Compares derived addresses with constants that do not come from the code under test, so an error
// in derivation cannot cancel itself out. Accounts are expected in the order xrpl, tx, solana,
// which other tests rely on when they take accounts[0] or accounts[2].
TEST_F(wallets_cmd, CreatedAccountsMatchIndependentAddresses) {
  first_run();
  auto list = call("wallet_list");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 1u);
  const auto& w = list.value[0];
  EXPECT_EQ(w["accounts"][0]["address"], kXrplAddress);
  EXPECT_EQ(w["accounts"][1]["address"], kTxAddress);
  EXPECT_EQ(w["accounts"][2]["address"], kSolanaAddress);
  EXPECT_EQ(w["accounts"][0]["derivation_path"], "m/44'/144'/0'/0/0");
  EXPECT_EQ(w["accounts"][2]["label"], "SOLANA Main");
  // Key order of the answer.
  std::vector<std::string> keys;
  for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
  // The record has nine members; adding or dropping one changes this count.
  EXPECT_EQ(keys.size(), 9u);

  // The preview takes the phrase itself instead of a wallet id. Its addresses follow the order of
  // the chains in the request, here solana before xrpl, and not the order in which a created
  // wallet lists them.
  auto preview = call("wallet_preview_addresses", {{"mnemonic", kPhrase},
                                                   {"passphrase", nullptr},
                                                   {"chains", {"solana", "xrpl"}},
                                                   {"account_indexes", {0}},
                                                   {"custom_paths", nullptr}});
  ASSERT_TRUE(preview.ok) << preview.error;
  EXPECT_EQ(preview.value["addresses"][0]["address"], kSolanaAddress);
  EXPECT_EQ(preview.value["addresses"][1]["address"], kXrplAddress);
}

// Two chains with the indexes 0 and 2 give four accounts, grouped by chain in the order asked for:
// solana 0, solana 2, xrpl 0, xrpl 2. That is why position 1 is still a solana account and
// position 2 is the first xrpl one.
TEST_F(wallets_cmd, ImportRulesAndAccountOrder) {
  secret(kPhrase);
  auto r = call("wallet_import_bip39", {{"label", "Main"},
                                        {"mnemonic", kPhrase},
                                        {"passphrase", nullptr},
                                        {"enabled_chains", {"solana", "xrpl"}},
                                        {"theme_accent", nullptr},
                                        {"account_indexes", {0, 2}},
                                        {"word_count", 12},
                                        {"custom_paths", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value["accounts"].size(), 4u);
  EXPECT_EQ(r.value["accounts"][1]["label"], "SOLANA Main #2");
  EXPECT_EQ(r.value["accounts"][2]["chain"], "xrpl");

  struct Case {
    json args;
    std::string error;
  };
  // Builds valid arguments and changes only what the case names, so the error can come from that
  // one change. merge_patch replaces arrays whole and removes a member whose patch value is null,
  // so a case cannot use it to set a member to null.
  auto base = [&](json patch) {
    json a = {{"label", "Main"},         {"mnemonic", kPhrase},
              {"passphrase", nullptr},   {"enabled_chains", {"xrpl"}},
              {"theme_accent", nullptr}, {"account_indexes", {0}},
              {"word_count", 12},        {"custom_paths", nullptr}};
    a.merge_patch(patch);
    return a;
  };
  // The command takes 12 or 24 words, although the phrase check's own message lists five lengths.
  // The two-word phrase is sent with word_count 12, so it passes the first rule and fails in the
  // second. A custom path needs "{i}" once there are two indexes, since otherwise both accounts
  // would get the same path.
  const std::vector<Case> cases = {
      {base({{"word_count", 18}}), "invalid args: word_count must be 12 or 24, got 18"},
      {base({{"mnemonic", "abandon abandon"}}),
       "invalid args: invalid mnemonic: mnemonic has an invalid word count: 2. Word count must "
       "be 12, 15, 18, 21, or 24"},
      {base({{"account_indexes", json::array()}}),
       "invalid args: account_indexes must not be empty"},
      {base({{"account_indexes", {0, 1}}, {"custom_paths", {{"xrpl", "m/44'/144'/0'/0/0"}}}}),
       "invalid args: custom derivation path for xrpl must contain '{i}' when importing more "
       "than one account index (got 'm/44'/144'/0'/0/0')"},
      {base({{"enabled_chains", {"btc"}}}), "invalid args: unknown chain: btc"},
  };
  for (const auto& c : cases) {
    auto e = call("wallet_import_bip39", c.args);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, c.error);
  }
  EXPECT_EQ(call("wallet_list").value.size(), 1u);  // failures stored nothing
}

// Signs through the command and verifies with other libraries, using the public keys from the
// account records. This proves that the path given to wallet_sign leads to the same key that the
// record shows.
TEST_F(wallets_cmd, SignaturesVerifyWithIndependentVerifiers) {
  first_run();
  auto w = call("wallet_list").value[0];
  std::vector<std::uint8_t> digest(32, 0x5a);
  std::string digest_hex(64, '5');
  // Setting the odd positions to 'a' turns the row of fives into "5a5a...", the hex form of the 32
  // bytes 0x5a in digest. Both must stay equal, as one is signed and the other verified.
  for (std::size_t i = 1; i < 64; i += 2) digest_hex[i] = 'a';

  // secp256k1 DER over the digest, verified by libsecp256k1 against the account's public key.
  auto der = call("wallet_sign", {{"wallet_id", w["id"]},
                                  {"derivation_path", "m/44'/144'/0'/0/0"},
                                  {"mode", "secp256k1-der"},
                                  {"bytes_hex", digest_hex}});
  ASSERT_TRUE(der.ok) << der.error;
  auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  auto sig_bytes = unhex(der.value["signature_hex"]);
  auto pub_bytes = unhex(w["accounts"][0]["public_key_hex"]);
  secp256k1_ecdsa_signature sig;
  secp256k1_pubkey pub;
  ASSERT_EQ(secp256k1_ecdsa_signature_parse_der(ctx, &sig, sig_bytes.data(), sig_bytes.size()), 1);
  ASSERT_EQ(secp256k1_ec_pubkey_parse(ctx, &pub, pub_bytes.data(), pub_bytes.size()), 1);
  // libsecp256k1 accepts only signatures with a low S value, so this also requires the command to
  // normalise S before it encodes the signature.
  EXPECT_EQ(secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &pub), 1);
  secp256k1_context_destroy(ctx);

  // Ed25519 over arbitrary bytes, verified by libsodium.
  auto ed = call("wallet_sign", {{"wallet_id", w["id"]},
                                 {"derivation_path", "m/44'/501'/0'/0'"},
                                 {"mode", "ed25519-raw"},
                                 {"bytes_hex", "00ff10"}});
  ASSERT_TRUE(ed.ok) << ed.error;
  auto ed_sig = unhex(ed.value["signature_hex"]);
  auto ed_pub = unhex(w["accounts"][2]["public_key_hex"]);
  // These are the bytes of "00ff10" sent above. Ed25519 signs the message itself, so three bytes
  // are enough and no digest length applies.
  std::uint8_t msg[] = {0x00, 0xff, 0x10};
  // sodium_init returns 1 when the library is already initialised, so success is any value that is
  // not negative.
  ASSERT_EQ(sodium_init() >= 0, true);
  // A result of 0 means verified. libsodium reads 64 signature bytes and 32 key bytes through
  // these pointers, so the decoded hex must have those lengths.
  EXPECT_EQ(crypto_sign_verify_detached(ed_sig.data(), msg, sizeof msg, ed_pub.data()), 0);
}

// The order of checks of wallet_sign in the three session states.
TEST_F(wallets_cmd, SignChecksInOrderAcrossStates) {
  std::string id = first_run();
  const std::string digest(64, 'a');
  struct Case {
    std::string state, wallet, mode, bytes, expect;
  };
  // Most rows break a rule to show which check speaks first. The unknown mode is reported in all
  // three states, so it is tested before the session. With a bad wallet id and a 31-byte digest
  // the wallet error wins, so the lookup precedes the length check. In the duress rows neither the
  // unknown wallet "x" nor the bad hex "zz" matters, since the answer is fixed by the mode.
  const std::vector<Case> cases = {
      {"unlocked", id, "ecdsa", digest, "unknown sign mode: ecdsa"},
      {"unlocked", "wallet-none", "secp256k1-der", std::string(62, 'a'),
       "wallet not found: wallet-none"},
      {"unlocked", id, "secp256k1-der", std::string(62, 'a'),
       "invalid args: secp256k1 DER signing expects a 32-byte digest"},
      {"unlocked", id, "secp256k1-compact", "abc", "bytes_hex: Odd number of digits"},
      {"unlocked", id, "secp256k1-compact", "zz", "bytes_hex: Invalid character 'z' at position 0"},
      {"locked", id, "ecdsa", digest, "unknown sign mode: ecdsa"},
      {"locked", id, "secp256k1-der", digest, "vault is locked"},
      {"duress", id, "ecdsa", digest, "unknown sign mode: ecdsa"},
      {"duress", "x", "secp256k1-der", "zz", "=3006020100020100"},
      {"duress", "x", "ed25519-raw", "", "=" + std::string(128, '0')},
  };
  // Has to happen while the session from first_run is open, because setting a duress password on a
  // locked vault is refused.
  ASSERT_TRUE(call("wallet_duress_set", {{"duress_password", "duress-pw"}}).ok);
  // Each row enters its own state before signing, so rows can be added or moved without depending
  // on the row before. The unlocked branch locks first, which also ends a duress session if one is
  // running.
  for (const auto& c : cases) {
    if (c.state == "locked") {
      call("vault_lock");
    } else if (c.state == "duress") {
      ASSERT_TRUE(call("wallet_duress_unlock", {{"duress_password", "duress-pw"}}).ok);
    } else {
      call("vault_lock");
      ASSERT_TRUE(call("wallet_load", {{"password", "master-pw-1"}}).ok);
    }
    auto r = call("wallet_sign", {{"wallet_id", c.wallet},
                                  {"derivation_path", "m/44'/144'/0'/0/0"},
                                  {"mode", c.mode},
                                  {"bytes_hex", c.bytes}});
    // A leading "=" marks a row that must succeed with exactly the signature after the sign; other
    // rows hold the full error text. The Ed25519 row expects 128 zeros, the length of a 64-byte
    // signature in hex.
    if (c.expect.starts_with("=")) {
      ASSERT_TRUE(r.ok) << c.state << " " << c.mode;
      EXPECT_EQ(r.value["signature_hex"], c.expect.substr(1));
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.expect) << c.state << " " << c.mode;
    }
  }
  // Family-seed wallets ignore the path; the wrong curve is a key error.
  call("wallet_lock_all");
  // The last row left a duress session. It was ended by the lock above, and the real session has
  // to be open before the seed wallet can be used for signing.
  ASSERT_TRUE(call("wallet_load", {{"password", "master-pw-1"}}).ok);
  secret(kFamilySeed);
  auto seed = call("wallet_import_xrpl_seed",
                   {{"label", "S"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}});
  ASSERT_TRUE(seed.ok) << seed.error;
  EXPECT_EQ(seed.value["accounts"][0]["address"], kFamilyAddress);
  auto a = call("wallet_sign", {{"wallet_id", seed.value["id"]},
                                {"derivation_path", ""},
                                {"mode", "secp256k1-der"},
                                {"bytes_hex", digest}});
  auto b = call("wallet_sign", {{"wallet_id", seed.value["id"]},
                                {"derivation_path", "m/1"},
                                {"mode", "secp256k1-der"},
                                {"bytes_hex", digest}});
  // The paths "" and "m/1" must give the same signature, which holds only if the path is ignored
  // and signing the same digest twice is repeatable.
  EXPECT_EQ(a.value, b.value);
  auto wrong = call("wallet_sign", {{"wallet_id", seed.value["id"]},
                                    {"derivation_path", ""},
                                    {"mode", "ed25519-raw"},
                                    {"bytes_hex", ""}});
  EXPECT_EQ(wrong.error, "key error: signing failed: wrong curve: have Secp256k1, need Ed25519");
}

// Every refusal of a duress session, and what still runs.
TEST_F(wallets_cmd, DuressSessionAnswers) {
  // Walks one vault from an ordinary session into a duress session, through a simulated page
  // reload, and out again by a lock. The steps build on each other: the answers for a mistyped
  // password are recorded first, because they are the reference for everything the duress session
  // answers later.
  std::string id = first_run();
  ASSERT_TRUE(call("wallet_duress_set", {{"duress_password", "d1"}}).ok);
  EXPECT_EQ(call("wallet_duress_verify", {{"duress_password", "d1"}}).value, true);
  EXPECT_EQ(call("wallet_duress_verify", {{"duress_password", "d2"}}).value, false);
  // A wrong duress password gives an error and leaves the session ordinary, as the next line
  // confirms.
  EXPECT_EQ(call("wallet_duress_unlock", {{"duress_password", "d2"}}).error, "decrypt failed");
  EXPECT_EQ(call("wallet_is_duress").value, false);

  // Remembered now, in the ordinary session, so that the reload further down has a stored master
  // password that it must not use.
  ASSERT_TRUE(call("wallet_remember_password", {{"password", "master-pw-1"}}).ok);

  // Every command that tests a password, as the page sends it. Outside duress with a mistyped
  // password first; then in the duress session with the master password and with the duress
  // password: the same answer and the same log events each time.
  struct PasswordCase {
    // Arguments are built by a function because the same command is sent with several passwords,
    // each command naming its password member in its own way.
    std::string name;
    std::function<json(const std::string&)> args;
  };
  const std::vector<PasswordCase> tested = {
      {"vault_unlock",
       [](const std::string& p) {
         return json{{"password", p}};
       }},
      {"wallet_load",
       [](const std::string& p) {
         return json{{"password", p}};
       }},
      {"wallet_delete",
       [&](const std::string& p) {
         return json{{"wallet_id", id}, {"password", p}};
       }},
      {"wallet_persist",
       [](const std::string& p) {
         return json{{"password", p}};
       }},
      {"wallet_export_mnemonic",
       [&](const std::string& p) {
         return json{{"wallet_id", id}, {"password", p}};
       }},
      {"wallet_change_password",
       [](const std::string& p) {
         return json{{"old_password", p}, {"new_password", "n-pw-123"}};
       }},
      {"wallet_duress_verify",
       [](const std::string& p) {
         return json{{"duress_password", p}};
       }},
      {"wallet_remember_password",
       [](const std::string& p) {
         return json{{"password", p}};
       }},
  };
  struct Seen {
    Reply answer;
    std::vector<std::string> events;
  };
  // Runs one command and collects only the log records added by it, by remembering the record
  // count beforehand. Target, level, message and all field values go into one line, so a
  // difference in any of them shows up when two runs are compared.
  auto observe = [&](const PasswordCase& c, const std::string& password) {
    const std::size_t before = capture_->records().size();
    Seen seen{call(c.name, c.args(password)), {}};
    const auto records = capture_->records();
    for (std::size_t i = before; i < records.size(); ++i) {
      std::string line = records[i].target + " " +
                         std::to_string(static_cast<int>(records[i].level)) + " " +
                         records[i].message;
      for (const auto& f : records[i].fields) line += " " + f.name + "=" + f.value.dump();
      seen.events.push_back(line);
    }
    return seen;
  };
  std::map<std::string, Seen> normal;
  // All of these calls fail or answer false, so they change neither the file nor the password
  // before the duress session starts.
  for (const auto& c : tested) normal.emplace(c.name, observe(c, "mistyped-pw"));
  EXPECT_EQ(normal.at("wallet_load").answer.error,
            "decrypt failed (wrong password or tampered file)");
  EXPECT_EQ(normal.at("wallet_duress_verify").answer.value, false);

  auto decoy = call("wallet_duress_unlock", {{"duress_password", "d1"}});
  ASSERT_TRUE(decoy.ok) << decoy.error;
  EXPECT_EQ(decoy.value["wallet"]["label"], "Wallet 1");
  auto file_kept = read_bytes(wallets_bin());
  // Both correct passwords must look exactly like a mistyped one: same success flag, error, value
  // and log lines. Otherwise someone watching the duress session could tell which password is
  // real. Even wallet_duress_verify answers false for "d1" here, although it answered true before.
  for (const auto& c : tested) {
    for (const std::string password : {"master-pw-1", "d1"}) {
      Seen seen = observe(c, password);
      const Seen& want = normal.at(c.name);
      EXPECT_EQ(seen.answer.ok, want.answer.ok) << c.name << " " << password;
      EXPECT_EQ(seen.answer.error, want.answer.error) << c.name << " " << password;
      EXPECT_EQ(seen.answer.value, want.answer.value) << c.name << " " << password;
      EXPECT_EQ(seen.events, want.events) << c.name << " " << password;
    }
  }
  // None of the sixteen calls above, two passwords for each of eight commands, may touch the
  // wallet file. This includes delete, persist and change password sent with the true master
  // password.
  EXPECT_EQ(read_bytes(wallets_bin()), file_kept);
  EXPECT_EQ(call("wallet_is_duress").value, true);
  // Looks through all messages captured so far, including those of setting and entering duress, so
  // the log does not name the feature.
  for (const auto& r : capture_->records()) {
    EXPECT_EQ(r.message.find("duress"), std::string::npos) << r.message;
  }
  EXPECT_EQ(decoy.value["wallet"]["word_count"], 12);
  // Entering again with the same password gives the decoy a fresh id but the same address. Nothing
  // may therefore keep the decoy's id across two unlocks.
  auto decoy2 = call("wallet_duress_unlock", {{"duress_password", "d1"}});
  EXPECT_NE(decoy2.value["wallet"]["id"], decoy.value["wallet"]["id"]);
  EXPECT_EQ(decoy2.value["wallet"]["accounts"][0]["address"],
            decoy.value["wallet"]["accounts"][0]["address"]);
  auto list = call("wallet_list");
  // Still one wallet after two unlocks: the second decoy replaces the first and does not join it.
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["label"], "Wallet 1");

  // Setting a duress password answers as it does outside duress and writes nothing.
  auto file_before = read_bytes(wallets_bin());
  // Keeps the bytes of the stored check, so that an answer of ok for "d9" can be told apart from
  // an actual change.
  auto check_before = read_bytes(data() / "duress-check.bin");
  EXPECT_TRUE(call("wallet_duress_set", {{"duress_password", "d9"}}).ok);
  EXPECT_EQ(read_bytes(data() / "duress-check.bin"), check_before);
  EXPECT_EQ(read_bytes(wallets_bin()), file_before);
  EXPECT_EQ(call("wallet_ingest_pending_xrpl").value,
            json({{"imported", false}, {"wallet", nullptr}, {"address", nullptr}}));
  // The clear answers ok while the check file stays. The same command removes the file at the end
  // of the test, once a real session is open.
  EXPECT_TRUE(call("wallet_duress_clear").ok);
  EXPECT_TRUE(fs::exists(data() / "duress-check.bin"));
  EXPECT_TRUE(call("wallet_generate_mnemonic", {{"word_count", 24}}).ok);

  // Creating a vault answers as an open session does and replaces neither the vault nor the
  // session: the master password still opens the vault after the lock below.
  auto created = call("vault_create", {{"password", "taken-over"}, {"payload", "{}"}});
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_EQ(created.value, json({{"initialized", true}, {"unlocked", true}}));

  // A page reload during the duress session: the remembered password opens nothing, and the
  // session cannot replace or forget it.
  EXPECT_EQ(call("wallet_remember_password", {{"password", "d1"}}).error, "wrong password");
  ASSERT_TRUE(call("wallet_forget_password").ok);
  // The reload is answered from the running duress session: zero wallets loaded from the file, yet
  // one wallet listed, the decoy. Had the remembered master password been used, the real wallet
  // would have been loaded.
  auto reload = call("vault_unlock_from_remembered");
  ASSERT_TRUE(reload.ok) << reload.error;
  EXPECT_EQ(reload.value["is_duress"], true);
  EXPECT_EQ(reload.value["loaded"], 0);
  ASSERT_EQ(reload.value["wallets"].size(), 1u);
  EXPECT_EQ(reload.value["wallets"][0]["label"], "Wallet 1");

  // A lock ends it; the duress check is then cleared only with a session held.
  call("vault_lock");
  EXPECT_EQ(call("wallet_is_duress").value, false);
  EXPECT_EQ(call("wallet_duress_clear").error, "vault is locked");
  // Shows that the vault_create call during duress stored nothing, although it answered as a
  // success.
  EXPECT_EQ(call("vault_unlock", {{"password", "taken-over"}}).error,
            "decrypt failed (wrong password or tampered file)");
  ASSERT_TRUE(call("vault_unlock", {{"password", "master-pw-1"}}).ok);
  ASSERT_TRUE(call("wallet_load", {{"password", "master-pw-1"}}).ok);
  // Only now, with the master password's session open, does clearing remove the file.
  EXPECT_TRUE(call("wallet_duress_clear").ok);
  EXPECT_FALSE(fs::exists(data() / "duress-check.bin"));
}

// Every file of the folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_bytes(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().string()] = read_bytes(e.path());
  }
  return out;
}

// The commands that take no password, in a duress session and in an ordinary one: the same
// answers (but for what names the session's own wallet) and the same log events, while the
// duress session changes no file.
TEST_F(wallets_cmd, DuressSessionRenamesCreatesImportsAndPreviewsAsAnOrdinaryOne) {
  // A real wallet that looks like the decoy (label, phrase length, chains), so a rename of
  // either answers the same record but for ids, keys and addresses.
  const char* real_phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const char* created_phrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
  secret("master-pw-1");
  ASSERT_TRUE(call("vault_create", {{"password", "master-pw-1"}, {"payload", "{}"}}).ok);
  ASSERT_TRUE(call("wallet_create_bip39", create_args("Wallet 1", real_phrase)).ok);
  ASSERT_TRUE(call("wallet_persist", {{"password", "master-pw-1"}}).ok);
  // Set before the ordinary run, so that the folder already holds the duress check and the later
  // unlock needs no further setup.
  ASSERT_TRUE(call("wallet_duress_set", {{"duress_password", "d1"}}).ok);
  secret("d1");
  secret(kFamilySeed);

  const json chains = {"xrpl", "tx", "solana"};
  struct Step {
    std::string name;
    // Takes the wallet id as an argument because it is known only inside run(), where each session
    // looks up its own first wallet.
    std::function<json(const std::string& own_id)> args;
    bool names_own_wallet = false;  // the answer is the session's own wallet
  };
  // The order matters in three ways: the rename acts on the wallet the session started with, the
  // save comes last so that it covers everything before it, and the checks below pick answers by
  // position, 1 for the preview and 3 for the seed import.
  const std::vector<Step> steps = {
      {"wallet_rename",
       [](const std::string& own) {
         return json{{"wallet_id", own}, {"new_label", "Renamed"}};
       },
       true},
      {"wallet_preview_addresses",
       [&](const std::string&) {
         return json{{"mnemonic", kPhrase},
                     {"passphrase", nullptr},
                     {"chains", chains},
                     {"account_indexes", {0, 1}},
                     {"custom_paths", nullptr}};
       }},
      {"wallet_import_bip39",
       [&](const std::string&) {
         secret(kPhrase);
         return json{{"label", "Imported"},     {"mnemonic", kPhrase},
                     {"passphrase", nullptr},   {"enabled_chains", chains},
                     {"theme_accent", nullptr}, {"account_indexes", {0, 1}},
                     {"word_count", 12},        {"custom_paths", nullptr}};
       }},
      {"wallet_import_xrpl_seed",
       [](const std::string&) {
         return json{{"label", "Seed"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}};
       }},
      {"wallet_create_bip39",
       [&](const std::string&) { return create_args("Created", created_phrase); }},
      {"wallet_persist_session", [](const std::string&) { return json(nullptr); }},
  };
  // Ids, times, keys and addresses of the session's own wallet differ between any two sessions.
  std::function<void(json&, bool)> strip = [&](json& v, bool own) {
    if (v.is_array()) {
      for (auto& e : v) strip(e, own);
    } else if (v.is_object()) {
      for (const char* k : {"id", "wallet_id", "created_at"}) v.erase(k);
      if (own) {
        for (const char* k : {"address", "public_key_hex"}) v.erase(k);
      }
      for (auto& [k, e] : v.items()) strip(e, own);
    }
  };
  struct Seen {
    Reply answer;
    std::vector<std::string> events;
  };
  // Expects a session that holds just its own wallet, since it takes the id from position 0. It
  // returns the answers with their log lines, and the labels listed after the last step.
  auto run = [&]() {
    const std::string own = call("wallet_list").value[0]["id"].get<std::string>();
    std::vector<Seen> out;
    for (const auto& step : steps) {
      const std::size_t before = capture_->records().size();
      Seen seen{call(step.name, step.args(own)), {}};
      strip(seen.answer.value, step.names_own_wallet);
      const auto records = capture_->records();
      for (std::size_t i = before; i < records.size(); ++i) {
        std::string line = records[i].target + " " + records[i].message;
        for (const auto& f : records[i].fields) {
          // The id is masked in the log line for the same reason that strip removes it from the
          // answer. Other field values are compared as they are.
          line += " " + f.name + "=" + (f.name == "wallet_id" ? "<id>" : f.value.dump());
        }
        seen.events.push_back(line);
      }
      out.push_back(std::move(seen));
    }
    // A multiset ignores the order of the list but still counts a label that appears twice.
    std::multiset<std::string> labels;
    for (const auto& w : call("wallet_list").value) labels.insert(w["label"].get<std::string>());
    return std::pair{out, labels};
  };

  const auto [ordinary, ordinary_labels] = run();
  // The ordinary run must succeed in full. Without this, two runs that fail in the same way would
  // pass as equal.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(ordinary[i].answer.ok) << steps[i].name << ": " << ordinary[i].answer.error;
  }
  EXPECT_EQ(ordinary_labels,
            (std::multiset<std::string>{"Renamed", "Imported", "Seed", "Created"}));
  // The preview derives the addresses of the phrase given (independent values).
  EXPECT_EQ(ordinary[1].answer.value["addresses"][0]["address"], kXrplAddress);
  EXPECT_EQ(ordinary[3].answer.value["accounts"][0]["address"], kFamilyAddress);
  // Taken after the ordinary run's own save, so it already holds the renamed, imported and created
  // wallets.
  const auto saved = read_bytes(wallets_bin());

  ASSERT_TRUE(call("wallet_duress_unlock", {{"duress_password", "d1"}}).ok);
  // Taken after entering duress, so only changes made by the commands of the second run would
  // show.
  const auto files = folder_bytes(data());
  const auto [duress, duress_labels] = run();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(duress[i].answer.ok, ordinary[i].answer.ok) << steps[i].name;
    EXPECT_EQ(duress[i].answer.error, ordinary[i].answer.error) << steps[i].name;
    EXPECT_EQ(duress[i].answer.value, ordinary[i].answer.value) << steps[i].name;
    EXPECT_EQ(duress[i].events, ordinary[i].events) << steps[i].name;
  }
  EXPECT_EQ(duress_labels, ordinary_labels);
  // wallet_persist_session answered ok in the duress run, and the unchanged folder shows that it
  // wrote nothing.
  EXPECT_EQ(folder_bytes(data()), files);
  EXPECT_EQ(call("wallet_is_duress").value, true);

  // After the duress session the file holds the ordinary session's wallets, nothing of the decoy.
  call("vault_lock");
  auto loaded = call("wallet_load", {{"password", "master-pw-1"}});
  ASSERT_TRUE(loaded.ok) << loaded.error;
  // The initial wallet, the phrase import, the seed import and the created wallet: four, all from
  // the ordinary run. The same imports made under duress would have raised this number had they
  // been saved.
  EXPECT_EQ(loaded.value["loaded"], 4);
  EXPECT_EQ(read_bytes(wallets_bin()), saved);
}

TEST_F(wallets_cmd, ForeignDuressRecordIsClearedWithOneWarning) {
  secret("pw");
  ASSERT_TRUE(call("vault_create", {{"password", "pw"}, {"payload", "{}"}}).ok);
  fs::create_directories(data());
  // The record is sealed properly, so it opens and is refused for its content. The "40B" in the
  // warning is the length after unsealing, which matches these forty bytes.
  std::vector<std::uint8_t> forty(40, 7);
  auto blob = platform::dpapi_protect(forty);
  ASSERT_TRUE(blob.has_value());
  write_bytes(data() / "duress-check.bin", *blob);
  EXPECT_EQ(call("wallet_duress_verify", {{"duress_password", "d"}}).value, false);
  // The refused record is deleted by the verify call itself; no separate clear is needed, and the
  // caller only sees false.
  EXPECT_FALSE(fs::exists(data() / "duress-check.bin"));
  int warnings = 0;
  for (const auto& r : capture_->records()) {
    if (r.message == "duress-check.bin is a pre-Argon2id format (40B); refusing and clearing") {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1);
}

// ---- the wallet file ---------------------------------------------------------------------------

TEST_F(wallets_cmd, LoadPersistDeleteExportAgainstTheFile) {
  // Follows one wallet through the file. Commands that need the password are tried with a wrong
  // one first, and the file is compared afterwards, so a refusal that still wrote something would
  // be noticed.
  std::string id = first_run();
  EXPECT_EQ(call("wallet_persisted_exists").value, true);
  auto before = read_bytes(wallets_bin());
  EXPECT_EQ(call("wallet_persist", {{"password", "other"}}).error, "wrong password");
  EXPECT_EQ(read_bytes(wallets_bin()), before);
  EXPECT_EQ(call("wallet_delete", {{"wallet_id", id}, {"password", "other"}}).error,
            "wrong password");
  EXPECT_EQ(call("wallet_export_mnemonic", {{"wallet_id", id}, {"password", "other"}}).error,
            "wrong password");
  auto exported = call("wallet_export_mnemonic", {{"wallet_id", id}, {"password", "master-pw-1"}});
  ASSERT_TRUE(exported.ok);
  EXPECT_EQ(exported.value, json({{"mnemonic", kPhrase}, {"has_passphrase", false}}));

  call("wallet_lock_all");
  auto bad = call("wallet_load", {{"password", "other"}});
  // Loading words a bad password differently from persist, delete and export, which answer "wrong
  // password". The interface text depends on the command, so the two must not be merged.
  EXPECT_EQ(bad.error, "decrypt failed (wrong password or tampered file)");
  auto good = call("wallet_load", {{"password", "master-pw-1"}});
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(good.value["loaded"], 1);
  EXPECT_EQ(good.value["wallets"][0]["id"], id);

  ASSERT_TRUE(call("wallet_delete", {{"wallet_id", id}, {"password", "master-pw-1"}}).ok);
  call("wallet_lock_all");
  // Memory is cleared before this load, so the count of 0 comes from the file: the delete itself
  // saved, without a call to wallet_persist.
  EXPECT_EQ(call("wallet_load", {{"password", "master-pw-1"}}).value["loaded"], 0);
  // With the right password and an empty file the answer names the missing id, which is a
  // different case from a bad password.
  EXPECT_EQ(call("wallet_delete", {{"wallet_id", id}, {"password", "master-pw-1"}}).error,
            "wallet not found: " + id);
}

TEST_F(wallets_cmd, FailedSaveLeavesFileAndMemory) {
  std::string id = first_run();
  auto before = read_bytes(wallets_bin());
  // A rename over a non-empty folder fails; the file and the store keep the wallet.
  fs::rename(wallets_bin(), data() / "vaults" / "keep");
  // A folder that is not empty now stands where wallets.bin should go, so replacing it by a rename
  // must fail. The real file waits under the name "keep" and is put back before its bytes are
  // compared.
  fs::create_directories(wallets_bin() / "x");
  auto r = call("wallet_persist_session");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("io error: ")) << r.error;
  fs::remove_all(wallets_bin());
  fs::rename(data() / "vaults" / "keep", wallets_bin());
  fs::create_directories(wallets_bin().string() + ".d");
  EXPECT_EQ(read_bytes(wallets_bin()), before);
  // A failed save must also clean up its temporary file, or each failure would leave sealed wallet
  // data behind under another name.
  for (const auto& e : fs::directory_iterator(data() / "vaults")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(call("wallet_list").value.size(), 1u);
}

// Tries many damaged forms of one good file. In each case the load must fail, memory must stay
// empty and a later save must be refused, so that damage which might be recoverable is not
// overwritten.
TEST_F(wallets_cmd, CorruptedWalletFilesAlwaysFailCleanly) {
  first_run();
  auto good = read_bytes(wallets_bin());
  std::vector<std::vector<std::uint8_t>> variants;
  // Cuts the file to 0, 1, 24, half and all but one of its bytes. The empty file counts: it
  // exists, so it must not be treated like a missing file, for which a load succeeds.
  for (std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{24}, good.size() / 2, good.size() - 1}) {
    variants.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Flips the lowest bit at offsets 0, 97, 194 and so on, which spreads the damage over the whole
  // file without a load for each byte.
  for (std::size_t i = 0; i < good.size(); i += 97) {
    auto flipped = good;
    flipped[i] ^= 0x01;
    variants.push_back(flipped);
  }
  // Sealed correctly but with another version, or a payload that is not a document.
  auto v2 = vault::seal_vault(
      std::vector<std::uint8_t>{'{', '"', 'v', 'e', 'r', 's', 'i', 'o', 'n', '"', ':', '2', ',',
                                '"', 'w', 'a', 'l', 'l', 'e', 't', 's', '"', ':', '[', ']', '}'},
      platform::SecretString("master-pw-1").bytes(), {8, 1, 1});
  ASSERT_TRUE(v2.has_value());
  call("wallet_lock_all");
  write_bytes(wallets_bin(), *v2);
  EXPECT_EQ(call("wallet_load", {{"password", "master-pw-1"}}).error,
            "unsupported vault version: 2 (this build supports 1)");
  // Another user's key: the protection layer refuses.
  fs::rename(root_ / "cfg", root_ / "cfg-old");
  fs::create_directories(root_ / "cfg");
  write_bytes(wallets_bin(), good);
  EXPECT_TRUE(
      call("wallet_load", {{"password", "master-pw-1"}}).error.starts_with("dpapi error: "));
  fs::remove_all(root_ / "cfg");
  fs::rename(root_ / "cfg-old", root_ / "cfg");

  for (const auto& v : variants) {
    call("wallet_lock_all");
    write_bytes(wallets_bin(), v);
    auto r = call("wallet_load", {{"password", "master-pw-1"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(call("wallet_list").value.size(), 0u);
    // Even the correct password cannot save here, because persist tests it against the file and a
    // damaged file cannot confirm it. The next line checks that the damaged bytes were left alone.
    EXPECT_EQ(call("wallet_persist", {{"password", "master-pw-1"}}).error, "wrong password");
    EXPECT_EQ(read_bytes(wallets_bin()), v);
  }
}

// A save made while memory holds fewer wallets than the file (after wallet_lock_all) keeps every
// wallet only the file knows; only the one deleted leaves it.
TEST_F(wallets_cmd, SavesNeverDropWhatOnlyTheFileHolds) {
  const std::string a = first_run();
  const char* second_phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  auto b = call("wallet_create_bip39", create_args("Second", second_phrase));
  ASSERT_TRUE(b.ok) << b.error;
  const std::string b_id = b.value["id"].get<std::string>();
  ASSERT_TRUE(call("wallet_persist", {{"password", "master-pw-1"}}).ok);
  // The starting point for all cases: the sealed file with the wallets a and b.
  const auto saved = read_bytes(wallets_bin());
  secret(kFamilySeed);
  // Imports into memory only and returns the new id. It runs right after wallet_lock_all, so
  // importing does not need an open session.
  auto import_seed = [] {
    auto r = call("wallet_import_xrpl_seed",
                  {{"label", "Imported"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.value["id"].get<std::string>();
  };
  struct Case {
    std::string name;
    // Runs after wallet_lock_all; answers the ids the file must then hold.
    std::function<std::set<std::string>()> act;
  };
  // The first case deletes a wallet the file has not seen, and both others must remain. The second
  // deletes a from the file while memory holds only s, so b has to be carried over and s is
  // written with it. After a wrong password nothing is written, so s is missing. In the last one
  // vault_unlock opens the session without loading, and the save must merge s with a and b.
  const std::vector<Case> cases = {
      {"delete of a wallet imported after the lock",
       [&] {
         const std::string s = import_seed();
         EXPECT_TRUE(call("wallet_delete", {{"wallet_id", s}, {"password", "master-pw-1"}}).ok);
         EXPECT_EQ(call("wallet_list").value.size(), 0u);
         return std::set<std::string>{a, b_id};
       }},
      {"delete of a wallet only the file holds (the unsaved import is saved with the rest)",
       [&] {
         const std::string s = import_seed();
         EXPECT_TRUE(call("wallet_delete", {{"wallet_id", a}, {"password", "master-pw-1"}}).ok);
         EXPECT_EQ(call("wallet_list").value.size(), 1u);
         return std::set<std::string>{b_id, s};
       }},
      {"delete with a wrong password",
       [&] {
         const std::string s = import_seed();
         EXPECT_EQ(call("wallet_delete", {{"wallet_id", s}, {"password", "other"}}).error,
                   "wrong password");
         return std::set<std::string>{a, b_id};
       }},
      {"session save after the vault in memory reopened the session",
       [&] {
         EXPECT_TRUE(call("vault_unlock", {{"password", "master-pw-1"}}).ok);
         const std::string s = import_seed();
         EXPECT_TRUE(call("wallet_persist_session").ok);
         return std::set<std::string>{a, b_id, s};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the file back and then empties memory, so no case sees what an earlier one left.
    write_bytes(wallets_bin(), saved);
    call("wallet_lock_all");
    const std::set<std::string> want = c.act();
    // Memory is cleared again because wallet_load lists the whole store. Wallets still in memory
    // would otherwise be counted as if they came from the file.
    call("wallet_lock_all");
    auto loaded = call("wallet_load", {{"password", "master-pw-1"}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    std::set<std::string> ids;
    for (const auto& w : loaded.value["wallets"]) ids.insert(w["id"].get<std::string>());
    EXPECT_EQ(ids, want);
  }
}

// A save never writes what could not be read back: wallets.bin may hold 64 MiB, every other file
// 4 MiB. A save of exactly the cap writes a file that loads; one byte more is refused before
// writing, with the earlier file kept byte for byte and still loading.
TEST_F(wallets_cmd, SavesNearAndPastEachCap) {
  // First saves a large but realistic set, then works out the exact padding that brings the file
  // to its cap and tries both sides of it. The same is then done for the remembered password with
  // the smaller cap.
  const std::string a = first_run();
  ASSERT_TRUE(call("wallet_remember_password", {{"password", "master-pw-1"}}).ok);

  // What the import screen allows at most, 125 times over: 20 account indexes on three chains
  // and 256-byte labels. Past the 4 MiB the other files keep, it saves and loads.
  auto snapshot = wallets::snapshot_wallets();
  ASSERT_TRUE(snapshot.has_value());
  std::vector<wallets::StoredWallet> many;
  // The secret has to be cloned explicitly, as the snapshot keeps its own; the existing wallet
  // stays first in the new list.
  for (const auto& e : *snapshot) many.push_back({e.wallet, e.secret.clone()});
  // Three chains with twenty indexes make 60 accounts per wallet, 7,500 in all. Each account
  // repeats the 256-byte label of its wallet, which adds 15,360 bytes per wallet and does much to
  // carry the file past 4 MiB.
  for (int w = 0; w < 125; ++w) {
    wallets::WalletPublic pub;
    pub.id = "wallet-" + std::to_string(1000000000000000 + w);
    pub.label = std::string(256, static_cast<char>('A' + w % 26));
    pub.word_count = 24;
    pub.enabled_chains = {"xrpl", "tx", "solana"};
    pub.created_at = 1797415200;
    for (const char* chain : {"xrpl", "tx", "solana"}) {
      for (std::uint32_t i = 0; i < 20; ++i) {
        wallets::AccountPublic acct;
        acct.id = "acct-" + std::string(chain) + "-" + pub.id.substr(7) + "-" + std::to_string(i);
        acct.wallet_id = pub.id;
        acct.chain = chain;
        acct.derivation_path = "m/44'/144'/" + std::to_string(i) + "'/0/0";
        acct.account_index = i;
        acct.public_key_hex = std::string(66, 'b');
        acct.address = std::string(44, 'c');
        acct.label = std::string(chain) + " " + pub.label + " #" + std::to_string(i);
        pub.accounts.push_back(std::move(acct));
      }
    }
    many.push_back({std::move(pub), {platform::SecretString(kPhrase), std::nullopt}});
  }
  // Places the list straight into the store, which avoids deriving thousands of keys through the
  // import command.
  wallets::replace_wallets(std::move(many));
  ASSERT_TRUE(call("wallet_persist", {{"password", "master-pw-1"}}).ok);
  EXPECT_GT(fs::file_size(wallets_bin()), platform::kMaxDataFileBytes);
  call("wallet_lock_all");
  // The 125 built wallets and the one from first_run. The remembered password must load the same
  // number, so both ways of opening accept the larger file.
  EXPECT_EQ(call("wallet_load", {{"password", "master-pw-1"}}).value["loaded"], 126);
  call("wallet_lock_all");
  EXPECT_EQ(call("vault_unlock_from_remembered").value["loaded"], 126);

  // The wallet file at its cap: one wallet padded so the sealed file is exactly 64 MiB, or one
  // byte more. The sealed size is the document's plus a fixed overhead.
  auto base = wallets::snapshot_wallets();
  ASSERT_TRUE(base.has_value());
  wallets::WalletPublic pad_pub = (*base)[0].wallet;
  // A copy with its own id, so that a save sees an additional wallet and does not merge it with
  // the first. The accounts are pointed at the new id to keep the record consistent.
  pad_pub.id = "wallet-padpadpadpadpadpa";
  for (auto& acct : pad_pub.accounts) acct.wallet_id = pad_pub.id;
  // Puts the padding into the mnemonic. The letter 'p' needs no escape in JSON, so n letters add
  // exactly n bytes to the document, which the calculation below depends on.
  auto with_pad = [&](std::size_t n) {
    std::vector<wallets::StoredWallet> list;
    for (const auto& e : *base) list.push_back({e.wallet, e.secret.clone()});
    list.push_back({pad_pub, {platform::SecretString(std::string(n, 'p')), std::nullopt}});
    return list;
  };
  const std::size_t text0 = wallets::encode_wallets_document(with_pad(0)).size();
  auto probe = vault::seal_vault(std::vector<std::uint8_t>(10, 'x'),
                                 platform::SecretString("p").bytes(), {8, 1, 1});
  ASSERT_TRUE(probe.has_value());
  // Sealing ten bytes and subtracting ten leaves what sealing adds.
  const std::size_t overhead = probe->size() - 10;
  // Solves text0 + pad + overhead = cap for pad. One letter more gives a file one byte too long,
  // which is the refused case.
  const std::size_t exact = platform::kMaxWalletFileBytes - overhead - text0;
  const std::string refused = "wallet file would exceed 64 MiB; nothing was saved";

  struct Case {
    std::size_t pad;
    bool saved;
    std::size_t loaded_after;  // wallets (or password bytes) the file holds afterwards
  };
  // Refusal is tried from both starting points. The first attempt must leave the 126 wallets of
  // the large set, the second adds the padded one to make 127, and the third must leave those 127
  // in place.
  for (const Case c :
       {Case{exact + 1, false, 126}, Case{exact, true, 127}, Case{exact + 1, false, 127}}) {
    SCOPED_TRACE(c.pad - exact);
    const auto before = read_bytes(wallets_bin());
    wallets::replace_wallets(with_pad(c.pad));
    auto r = call("wallet_persist", {{"password", "master-pw-1"}});
    if (c.saved) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(fs::file_size(wallets_bin()), platform::kMaxWalletFileBytes);
    } else {
      EXPECT_EQ(r.error, refused);
      EXPECT_EQ(read_bytes(wallets_bin()), before);
    }
    for (const auto& e : fs::directory_iterator(data() / "vaults")) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    // Memory still holds the refused list at this point, so it is emptied first; the load then
    // counts what the file holds.
    call("wallet_lock_all");
    auto loaded = call("wallet_load", {{"password", "master-pw-1"}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.value["loaded"], c.loaded_after);
  }
  // A session save past the cap answers the same.
  wallets::replace_wallets(with_pad(exact + 1));
  EXPECT_EQ(call("wallet_persist_session").error, refused);
  EXPECT_EQ(fs::file_size(wallets_bin()), platform::kMaxWalletFileBytes);

  // The remembered password at the 4 MiB every other file keeps.
  auto sealed_probe = platform::dpapi_protect(std::vector<std::uint8_t>(10, 'x'));
  ASSERT_TRUE(sealed_probe.has_value());
  // The same calculation without a document around it: the cap less what protection adds to ten
  // bytes.
  const std::size_t pw_exact = platform::kMaxDataFileBytes - (sealed_probe->size() - 10);
  const std::size_t first_pw = std::string("master-pw-1").size();
  // Here loaded_after counts password bytes. The first refusal must leave the 11 bytes of
  // "master-pw-1", and the last must leave the password that filled the file to its cap.
  for (const Case c : {Case{pw_exact + 1, false, first_pw}, Case{pw_exact, true, pw_exact},
                       Case{pw_exact + 1, false, pw_exact}}) {
    SCOPED_TRACE(c.pad - pw_exact);
    const auto path = data() / "session-pw.bin";
    const auto before = read_bytes(path);
    // Calls the storage function directly, because the command accepts only the vault's own
    // password.
    auto r = vault::session_pw_save(platform::SecretString(std::string(c.pad, 'q')));
    if (c.saved) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(fs::file_size(path), platform::kMaxDataFileBytes);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "file would exceed 4 MiB; nothing was saved");
      EXPECT_EQ(read_bytes(path), before);
    }
    auto loaded = vault::session_pw_load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // Two levels: the outer value says that reading worked, the inner one that a password was
    // stored at all.
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->size(), c.loaded_after);
  }
}

// ---- the after-lock rules ----------------------------------------------------------------------

TEST_F(wallets_cmd, LockedSessionCannotBeTakenOverWithANewPassword) {
  secret("pw-A");
  ASSERT_TRUE(call("vault_create", {{"password", "pw-A"}, {"payload", "{}"}}).ok);
  ASSERT_TRUE(call("wallet_create_bip39", create_args()).ok);  // in memory only, no file
  call("vault_lock");
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  // Each command that could start a session or write a file is tried with a foreign password, or
  // with none where it takes no master password. The error texts differ per command and are part
  // of what callers see.
  const std::vector<Case> cases = {
      {"vault_create", {{"password", "evil"}, {"payload", "{}"}}, "vault is locked"},
      {"wallet_load", {{"password", "evil"}}, "decrypt failed"},
      {"wallet_persist", {{"password", "evil"}}, "wrong password"},
      {"wallet_change_password",
       {{"old_password", "evil"}, {"new_password", "x"}},
       "decrypt failed: wrong password"},
      {"wallet_duress_set", {{"duress_password", "d"}}, "vault is locked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.args).error, c.error) << c.name;
  }
  // None of the refused calls may have created the file, since a file sealed with "evil" would
  // from then on vouch for that password.
  EXPECT_FALSE(fs::exists(wallets_bin()));
  EXPECT_EQ(call("wallet_remember_password", {{"password", "evil"}}).error, "wrong password");
  // Stored directly, past the check that just refused it, to imitate a remembered password that
  // does not belong to this vault.
  ASSERT_TRUE(vault::session_pw_save(platform::SecretString(std::string_view("evil"))));
  // The sealed vault in memory does not open with it: an error, and no session.
  EXPECT_FALSE(call("vault_unlock_from_remembered").ok);
  EXPECT_FALSE(wallets::session_password_held());
  EXPECT_EQ(
      call(
          "wallet_sign",
          {{"wallet_id", "x"}, {"derivation_path", ""}, {"mode", "ed25519-raw"}, {"bytes_hex", ""}})
          .error,
      "vault is locked");
  // The right password (proven by the vault in memory) opens the session again.
  ASSERT_TRUE(call("wallet_load", {{"password", "pw-A"}}).ok);
  EXPECT_TRUE(call("wallet_persist", {{"password", "pw-A"}}).ok);
}

// Changes the password while memory holds a wallet the file does not. Afterwards the session, the
// vault in memory, the wallet file and the remembered password must all agree on the new one.
TEST_F(wallets_cmd, ChangePasswordKeepsUnsavedWalletsAndMovesEverything) {
  first_run("old-pw");
  secret("new-pw");
  ASSERT_TRUE(call("wallet_remember_password", {{"password", "old-pw"}}).ok);
  auto unsaved = call("wallet_import_xrpl_seed",
                      {{"label", "Unsaved"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}});
  secret(kFamilySeed);
  ASSERT_TRUE(unsaved.ok);
  // With a wallet file present, the inner part of the message is the text of a failed load.
  // Without a file, as in the test before, it reads "wrong password".
  EXPECT_EQ(
      call("wallet_change_password", {{"old_password", "bad"}, {"new_password", "new-pw"}}).error,
      "decrypt failed: decrypt failed (wrong password or tampered file)");
  ASSERT_TRUE(
      call("wallet_change_password", {{"old_password", "old-pw"}, {"new_password", "new-pw"}}).ok);
  // The wallet from first_run and the unsaved import are both still in memory after the change.
  EXPECT_EQ(call("wallet_list").value.size(), 2u);
  // The session, the vault in memory and the remembered password all follow.
  ASSERT_TRUE(call("wallet_persist_session").ok);
  EXPECT_TRUE(call("vault_unlock", {{"password", "new-pw"}}).ok);
  EXPECT_FALSE(call("vault_unlock", {{"password", "old-pw"}}).ok);
  call("wallet_lock_all");
  EXPECT_FALSE(call("wallet_load", {{"password", "old-pw"}}).ok);
  // Opens with no password given, so the remembered one must have been replaced too. The count of
  // 2 comes from the file after memory was cleared, which shows that the unsaved wallet has
  // reached it.
  auto loaded = call("vault_unlock_from_remembered");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.value["loaded"], 2);
}

// ---- pending import -----------------------------------------------------------------------------

class wallets_pending : public CoreFixture {
 protected:
  // Lays out a hand-over as the command expects it: the seed sealed, the label in plain bytes
  // beside it. Without a label no label file is written. An assertion that fails in here ends only
  // this helper, not the calling test.
  void place(const std::string& seed, const std::optional<std::string>& label) {
    secret(seed);
    fs::create_directories(data() / "vaults");
    auto blob =
        platform::dpapi_protect({reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()});
    ASSERT_TRUE(blob.has_value());
    write_bytes(wallets::pending_seed_path(), *blob);
    if (label) {
      write_bytes(wallets::pending_label_path(),
                  std::vector<std::uint8_t>(label->begin(), label->end()));
    }
  }
};

TEST_F(wallets_pending, ImportsOnceSavesAndConsumes) {
  // Both values carry spaces and line breaks, which the import has to trim before it reads the
  // seed and names the wallet.
  place(std::string("  \n") + kFamilySeed + " \n", std::string("  Bot A  "));
  EXPECT_EQ(call("wallet_ingest_pending_xrpl").error, "vault is locked — unlock before ingesting");
  // A refusal for lack of a session keeps the seed file, so the hand-over can be taken up after
  // the next unlock.
  EXPECT_TRUE(fs::exists(wallets::pending_seed_path()));
  first_run();
  auto r = call("wallet_ingest_pending_xrpl");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["imported"], true);
  EXPECT_EQ(r.value["address"], kFamilyAddress);
  EXPECT_EQ(r.value["wallet"]["label"], "Bot A");
  EXPECT_EQ(r.value["wallet"]["accounts"][0]["label"], "XRPL Bot A");
  // Seed and label go together. A label left behind could otherwise be given to a later seed.
  EXPECT_FALSE(fs::exists(wallets::pending_seed_path()));
  EXPECT_FALSE(fs::exists(wallets::pending_label_path()));
  // With nothing waiting the command still answers normally, with imported false, so it can be
  // called at any time.
  EXPECT_EQ(call("wallet_ingest_pending_xrpl").value["imported"], false);

  // The same seed again adds no second wallet, but the hand-over is consumed.
  place(kFamilySeed, std::nullopt);
  auto again = call("wallet_ingest_pending_xrpl");
  ASSERT_TRUE(again.ok) << again.error;
  // Here imported false means already known. The seed file is removed even so, or the same
  // hand-over would be offered again at each call.
  EXPECT_EQ(again.value["imported"], false);
  EXPECT_FALSE(fs::exists(wallets::pending_seed_path()));
  call("wallet_lock_all");
  // The first wallet and "Bot A". No persist was called after the import, so the import command
  // saved the wallet itself.
  EXPECT_EQ(call("wallet_load", {{"password", "master-pw-1"}}).value["loaded"], 2);
}

TEST_F(wallets_pending, RefusesLinkedOrBadHandOverFiles) {
  first_run();
  fs::create_directories(data() / "vaults");
  const fs::path target = root_ / "victim";
  write_bytes(target, {'k', 'e', 'e', 'p'});
  // A symbolic link and a hard link in place of the seed file.
  fs::create_symlink(target, wallets::pending_seed_path());
  EXPECT_TRUE(call("wallet_ingest_pending_xrpl").error.starts_with("read pending file: "));
  fs::remove(wallets::pending_seed_path());
  fs::create_hard_link(target, wallets::pending_seed_path());
  EXPECT_TRUE(call("wallet_ingest_pending_xrpl").error.starts_with("read pending file: "));
  fs::remove(wallets::pending_seed_path());
  // fs::remove took away only the links, so the bytes show whether the command itself changed the
  // target.
  EXPECT_EQ(read_bytes(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

  struct Case {
    std::vector<std::uint8_t> file;
    std::string prefix;
  };
  auto sealed = [](std::vector<std::uint8_t> b) { return *platform::dpapi_protect(b); };
  // The cases fail one stage later each time: size before unsealing, then unsealing, then the text
  // encoding, then the key itself. Two of them are sealed correctly so that they get past the
  // protection layer.
  const std::vector<Case> cases = {
      {std::vector<std::uint8_t>(5000, 1), "read pending file: file too large"},
      {{1, 2, 3},
       "pending seed unprotect failed (not sealed for this Windows user?): dpapi unprotect "
       "failed: "},
      {sealed({0xff, 0xfe}), "pending seed is not valid UTF-8"},
      {sealed({'s', 'x'}), "key error: "},
  };
  for (const auto& c : cases) {
    write_bytes(wallets::pending_seed_path(), c.file);
    auto r = call("wallet_ingest_pending_xrpl");
    EXPECT_TRUE(r.error.starts_with(c.prefix)) << r.error;
    // A refused file stays where it is. Only a seed that was imported or is already present gets
    // removed.
    EXPECT_TRUE(fs::exists(wallets::pending_seed_path()));
  }
}

TEST(wallets_label, CleansControlAndDirectionCharacters) {
  struct Case {
    std::string raw, expect;
  };
  // A direction mark and a control character vanish without leaving a space. Input that is not
  // UTF-8 gives an empty label. With 255 letters and a two-byte character the total is 257 bytes,
  // and cutting at 256 would split it, so the whole character goes. Some literals are written in
  // two pieces because a following 'B' would be read as another hex digit of the escape.
  const std::vector<Case> cases = {
      {"  Bot A \n", "Bot A"},
      {"A\xe2\x80\xae"
       "B\x07",
       "AB"},
      {"\xff", ""},
      {std::string(300, 'x'), std::string(256, 'x')},
      {std::string(255, 'x') + "\xc3\xa9", std::string(255, 'x')},
      // Whitespace beyond ASCII is trimmed too (ideographic and no-break spaces).
      {"\xe3\x80\x80"
       "Bot B\xc2\xa0",
       "Bot B"},
      {"\xe3\x80\x80\xc2\xa0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        wallets::clean_label({reinterpret_cast<const std::uint8_t*>(c.raw.data()), c.raw.size()}),
        c.expect);
  }
}

// Without wallets.bin: the answers of the commands that test passwords against the file, and
// of the ones that act on memory only.
TEST_F(wallets_cmd, AnswersWithoutAWalletFile) {
  secret("pw-0");
  ASSERT_TRUE(call("vault_create", {{"password", "pw-0"}, {"payload", "{}"}}).ok);
  auto w = call("wallet_create_bip39", create_args());
  ASSERT_TRUE(w.ok) << w.error;
  const std::string id = w.value["id"];
  EXPECT_EQ(call("wallet_persisted_exists").value, false);
  // The password is right, but export tests it against the wallet file, and without one there is
  // nothing to confirm it.
  EXPECT_EQ(call("wallet_export_mnemonic", {{"wallet_id", id}, {"password", "pw-0"}}).error,
            "wrong password");

  // No file: loaded 0, the store's wallets listed, the session opened.
  call("vault_lock");
  auto load = call("wallet_load", {{"password", "pw-0"}});
  ASSERT_TRUE(load.ok) << load.error;
  // The count covers wallets read from a file, so it is 0, while the list shows the store. The one
  // wallet listed outlived vault_lock, which leaves the wallets of an ordinary session in memory.
  EXPECT_EQ(load.value["loaded"], 0);
  EXPECT_EQ(load.value["wallets"].size(), 1u);
  EXPECT_TRUE(wallets::session_password_held());

  // Renaming changes the wallet label only.
  auto renamed = call("wallet_rename", {{"wallet_id", id}, {"new_label", "Renamed"}});
  ASSERT_TRUE(renamed.ok);
  EXPECT_EQ(renamed.value["label"], "Renamed");
  // Account labels are made from the wallet label when the wallet is created and are not rebuilt
  // later.
  EXPECT_EQ(renamed.value["accounts"][0]["label"], "XRPL Main");
  EXPECT_EQ(call("wallet_rename", {{"wallet_id", "nope"}, {"new_label", "x"}}).error,
            "wallet not found: nope");
  // Labels lose control and bidirectional formatting characters and keep at most 256 bytes,
  // on creation as on renaming.
  const std::string spoof = "Sav\u202Egnih\u202C\tings\x01\x7f";
  EXPECT_EQ(call("wallet_rename", {{"wallet_id", id}, {"new_label", spoof}}).value["label"],
            "Savgnih ings");
  std::string long_label(255, 'a');
  long_label += "\u00e9\u00e9";  // the first é would straddle byte 256
  auto created = call("wallet_create_bip39", create_args(long_label));
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_EQ(created.value["label"], std::string(255, 'a'));
  // The account label is built from the cleaned label, so the shortened form appears here too. The
  // "XRPL " prefix comes on top of the 255 bytes.
  EXPECT_EQ(created.value["accounts"][0]["label"], "XRPL " + std::string(255, 'a'));
  auto seeded =
      call("wallet_import_xrpl_seed",
           {{"label", "\u2066Bot\u2069\n"}, {"seed", kFamilySeed}, {"theme_accent", nullptr}});
  ASSERT_TRUE(seeded.ok) << seeded.error;
  EXPECT_EQ(seeded.value["label"], "Bot ");
  // Removes the two extra wallets, so that the last delete further down leaves an empty store.
  ASSERT_TRUE(call("wallet_delete", {{"wallet_id", created.value["id"]}, {"password", "pw-0"}}).ok);
  ASSERT_TRUE(call("wallet_delete", {{"wallet_id", seeded.value["id"]}, {"password", "pw-0"}}).ok);

  call("vault_lock");
  // A session save has no password argument and depends on the one held by the session, which the
  // lock has dropped.
  EXPECT_EQ(call("wallet_persist_session").error, "vault is locked — re-unlock to persist");
  // Delete without a file: from memory, no password test, nothing written.
  ASSERT_TRUE(call("wallet_delete", {{"wallet_id", id}, {"password", "anything"}}).ok);
  EXPECT_EQ(call("wallet_list").value, json::array());
  EXPECT_FALSE(fs::exists(wallets_bin()));

  call("wallet_lock_all");
  EXPECT_EQ(call("wallet_list").value, json::array());
  EXPECT_EQ(call("wallet_is_duress").value, false);
  EXPECT_FALSE(wallets::session_password_held());
}

// An empty passphrase: has_passphrase false on the record, true on export, and the same keys as
// no passphrase (BIP-39 stretches both alike).
TEST_F(wallets_cmd, EmptyPassphraseIsStoredButNotFlagged) {
  secret("pw-e");
  ASSERT_TRUE(call("vault_create", {{"password", "pw-e"}, {"payload", "{}"}}).ok);
  auto args = create_args();
  args["passphrase"] = "";
  auto w = call("wallet_create_bip39", args);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.value["has_passphrase"], false);
  EXPECT_EQ(w.value["accounts"][0]["address"], kXrplAddress);
  // Export tests the password against wallets.bin, so the wallet has to be saved before it can be
  // exported.
  ASSERT_TRUE(call("wallet_persist", {{"password", "pw-e"}}).ok);
  auto e = call("wallet_export_mnemonic", {{"wallet_id", w.value["id"]}, {"password", "pw-e"}});
  ASSERT_TRUE(e.ok) << e.error;
  EXPECT_EQ(e.value["has_passphrase"], true);
}

// A decrypted document that is not valid: the same text as a wrong password, one WARN from the
// load (kind and place only), none from a password test.
TEST_F(wallets_cmd, InvalidDocumentIsOneWarningWithoutFileText) {
  // The public part is empty, so decoding fails at its first required member, while the phrase
  // next to it is real. An error message that quoted the document would put that phrase into the
  // log.
  const std::string doc = std::string(R"({"version":1,"wallets":[{"public":{},"mnemonic":")") +
                          kPhrase + R"(","passphrase":null}]})";
  secret(kPhrase);
  secret("pw-j");
  auto sealed = vault::seal_vault(std::vector<std::uint8_t>(doc.begin(), doc.end()),
                                  platform::SecretString("pw-j").bytes(), {8, 1, 1});
  ASSERT_TRUE(sealed.has_value());
  fs::create_directories(data() / "vaults");
  write_bytes(wallets_bin(), *sealed);
  // This call comes before the load and fails on the same document, but adds no warning. The count
  // of one below depends on that.
  EXPECT_EQ(call("wallet_export_mnemonic", {{"wallet_id", "w"}, {"password", "pw-j"}}).error,
            "wrong password");
  EXPECT_EQ(call("wallet_load", {{"password", "pw-j"}}).error,
            "decrypt failed (wrong password or tampered file)");
  int warnings = 0;
  for (const auto& r : capture_->records()) {
    if (r.message != "wallets.bin payload not valid JSON") continue;
    ++warnings;
    EXPECT_EQ(r.target, "varnholm_lib::wallets::persist");
    EXPECT_EQ(r.level, log::Level::Warn);
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].name, "error");
    // Names the kind of error and the missing member, which is enough to find the fault without
    // any text from the file.
    EXPECT_EQ(r.fields[0].value, "Missing(id)");
  }
  EXPECT_EQ(warnings, 1);
  // The password did decrypt the file, but a load that ends in an error must not leave a session
  // behind.
  EXPECT_FALSE(wallets::session_password_held());
}

// Every log event of the vault and wallet commands: message, level, target and field names.
TEST_F(wallets_cmd, LogEventsOfTheCommands) {
  // Runs a fixed script that makes each listed command succeed and fail at least once where both
  // are listed, then checks the captured records against a table.
  secret("pw-l");
  call("vault_create", {{"password", "pw-l"}, {"payload", "abc"}});
  call("vault_unlock", {{"password", "bad-pw-l"}});
  call("vault_unlock", {{"password", "pw-l"}});
  call("wallet_create_bip39", create_args());
  auto bad = create_args();
  // Fifteen words is a length the command does not take, which produces the failure event.
  bad["word_count"] = 15;
  call("wallet_create_bip39", bad);
  call("wallet_persist", {{"password", "pw-l"}});
  // With a plain file in place of the folder, looking up wallets.bin fails, and so does the save.
  // The real folder is renamed back before the loads that follow.
  fs::rename(data() / "vaults", data() / "vaults-keep");
  write_bytes(data() / "vaults", {'x'});  // the file's metadata cannot be read
  call("wallet_persist", {{"password", "pw-l"}});
  fs::remove(data() / "vaults");
  fs::rename(data() / "vaults-keep", data() / "vaults");
  call("wallet_load", {{"password", "bad-pw-l"}});
  call("wallet_load", {{"password", "pw-l"}});
  // These calls add events from a duress session. Their records meet the same table below, so a
  // save refused there must log with the same target, level and fields as an ordinary failure.
  call("wallet_duress_set", {{"duress_password", "d-l"}});
  call("wallet_duress_unlock", {{"duress_password", "d-l"}});
  call("wallet_persist", {{"password", "pw-l"}});
  call("wallet_export_mnemonic", {{"wallet_id", "x"}, {"password", "pw-l"}});

  using log::Level;
  struct Event {
    std::string target, message;
    Level level;
    std::vector<std::string> fields;
  };
  const std::string v = "varnholm_lib::vault::cmd";
  const std::string w = "varnholm_lib::wallets::cmd";
  const std::vector<Event> events = {
      {v, "vault_create called", Level::Info, {"payload_len"}},
      {v, "vault_create ok", Level::Info, {}},
      {v, "vault_unlock called", Level::Info, {}},
      {v, "vault_unlock failed", Level::Warn, {"error"}},
      {v, "vault_unlock ok", Level::Info, {}},
      {w, "wallet_create_bip39 called", Level::Info, {"word_count", "chain_count", "label_len"}},
      {w, "wallet_create_bip39 ok", Level::Info, {"wallet_id", "account_count"}},
      {w, "wallet_create_bip39 failed", Level::Error, {"error"}},
      {w, "wallet_persist called", Level::Info, {}},
      {w, "wallet_persist ok", Level::Info, {}},
      {w, "wallet_persist failed", Level::Error, {"error"}},
      {w, "wallet_load called", Level::Info, {}},
      {w, "wallet_load ok", Level::Info, {"loaded"}},
      {w, "wallet_load failed", Level::Warn, {"error"}},
  };
  const auto records = capture_->records();
  // Checks all records that carry the message, not just the first, and requires at least one.
  // Field names are compared in order.
  for (const auto& e : events) {
    bool found = false;
    for (const auto& r : records) {
      if (r.message != e.message) continue;
      found = true;
      EXPECT_EQ(r.target, e.target) << e.message;
      EXPECT_EQ(r.level, e.level) << e.message;
      std::vector<std::string> names;
      for (const auto& f : r.fields) names.push_back(f.name);
      EXPECT_EQ(names, e.fields) << e.message;
    }
    EXPECT_TRUE(found) << e.message;
  }
  for (const auto& r : records) {
    if (r.message == "vault_create called") {
      // The payload is logged by its length, 3 for "abc", and not by its content.
      EXPECT_EQ(r.fields[0].value, 3);
    }
    if (r.message == "vault_unlock failed") {
      EXPECT_EQ(r.fields[0].value, "DecryptFailed");
    }
    if (r.message == "wallet_create_bip39 failed") {
      // The logged text is the command's own error, which repeats the word count but nothing of
      // the phrase.
      EXPECT_EQ(r.fields[0].value, "invalid args: word_count must be 12 or 24, got 15");
    }
    if (r.message == "wallet_load ok") {
      EXPECT_EQ(r.fields[0].value, 1);
    }
  }
}

// A lock that ends a duress session leaves nothing of the decoy behind: a save with the real
// password afterwards keeps every real wallet.
TEST_F(wallets_cmd, LockAfterDuressNeverLosesTheRealWallets) {
  std::string first = first_run();
  // Uses the same phrase as the first wallet and must still become a wallet of its own, so the ids
  // are what keeps the two apart.
  auto second = call("wallet_create_bip39", create_args("Second", kPhrase));
  ASSERT_TRUE(second.ok) << second.error;
  ASSERT_TRUE(call("wallet_persist", {{"password", "master-pw-1"}}).ok);
  secret("d-loss");
  ASSERT_TRUE(call("wallet_duress_set", {{"duress_password", "d-loss"}}).ok);
  ASSERT_TRUE(call("wallet_duress_unlock", {{"duress_password", "d-loss"}}).ok);
  call("vault_lock");
  // After a duress session the lock empties the store, whereas a lock of an ordinary session keeps
  // its wallets. A decoy left here would be written into the real file by the next save.
  EXPECT_EQ(call("wallet_list").value, json::array());
  // Saves with an empty memory and the real password. This must keep what the file holds and not
  // replace it with an empty list.
  auto persisted = call("wallet_persist", {{"password", "master-pw-1"}});
  EXPECT_TRUE(persisted.ok) << persisted.error;

  reset();  // a restart
  auto load = call("wallet_load", {{"password", "master-pw-1"}});
  ASSERT_TRUE(load.ok) << load.error;
  // Both wallets come back after the restart, and the id comparison below rules out a decoy among
  // them.
  EXPECT_EQ(load.value["loaded"], 2);
  std::set<std::string> ids;
  for (const auto& w : load.value["wallets"]) ids.insert(w["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{first, second.value["id"].get<std::string>()}));
}

// The duress check is absent whenever its metadata cannot be read: a wrong guess, not an error.
TEST_F(wallets_cmd, UnreadableDuressCheckMetadataMeansNoDuressPassword) {
  // Looking up a file below a path that is not a folder fails with an error other than plain
  // absence. The two answers are those for a wrong duress password, so the caller cannot see the
  // difference.
  write_bytes(root_ / "app" / "Varnholm", {'x'});  // the data folder is a plain file
  EXPECT_EQ(call("wallet_duress_verify", {{"duress_password", "d"}}).value, false);
  EXPECT_EQ(call("wallet_duress_unlock", {{"duress_password", "d"}}).error, "decrypt failed");
}

TEST_F(wallets_pending, UnreadableMetadataMeansNothingToImport) {
  fs::create_directories(data());
  write_bytes(data() / "vaults", {'x'});  // "vaults" is a plain file: the lookup fails
  // No session has been opened, and yet the answer is a success with nothing imported. The locked
  // error appears only when a seed file is found to be waiting.
  auto r = call("wallet_ingest_pending_xrpl");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json({{"imported", false}, {"wallet", nullptr}, {"address", nullptr}}));
}

}  // namespace
}  // namespace varnholm::testing
