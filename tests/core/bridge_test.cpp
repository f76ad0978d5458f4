/*
 * Checks the bridge between the page and the core at three levels: dispatching a command by name,
 * the handler templates that turn a request into a body call, and the record readers and writers
 * underneath. Dispatcher tests pass JSON text through dispatch_invoke with a responder that stores
 * what it is told, then compare the stored texts in full, so wording and number of answers are
 * both fixed. Handler tests skip the dispatcher and count body runs in a shared counter, which has
 * to be reset before each measurement. Record tests reduce a read to one string, either the error
 * or an acceptance mark, which lets long tables cover precedence, ranges and array forms. The last
 * group covers secret field types, wiping of deep trees and the request parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatch.h"
#include "bridge/invoke.h"
#include "log/log.h"
#include "records/records.h"

using namespace varnholm::bridge;
using nlohmann::json;

namespace {

// Counts and keeps every answer, so "exactly one" can be checked.
struct FakeResponder : Responder {
  // A value passed to success() is dumped and a text passed to success_text() is stored as it
  // came, both into this one list. A test can therefore compare answers without knowing which of
  // the two calls the handler used.
  std::vector<std::string> successes;  // compact JSON texts
  std::vector<std::string> failures;
  void success(json value) override { successes.push_back(value.dump()); }
  void success_text(const std::string& text) override { successes.push_back(text); }
  void failure(std::string text) override { failures.push_back(std::move(text)); }
  // Zero means the request was never answered, which is what a not-found command must leave
  // behind; a second answer of either kind raises the sum to 2.
  std::size_t answers() const { return successes.size() + failures.size(); }
};

// Malformed text makes json::parse throw, so a typo in a table's payload fails the test instead of
// passing as a refused request.
json P(const char* text) { return json::parse(text); }

// Folds both outcomes into one string so that a table needs a single expected column: the error
// text on refusal, "(accepted)" otherwise. R cannot be deduced from the arguments and has to be
// named at each call.
template <typename R>
std::string read_error(const char* text) {
  // The parsed document is a temporary that is gone after this statement, so the result must own
  // its text and not point into the tree.
  auto r = read_record<R>(json::parse(text));
  return r ? std::string("(accepted)") : r.error();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command names

TEST(bridgeDispatch, TheTableHoldsTheFortyTwoNames) {
  // The count and the uniqueness check work as a pair: with 42 entries and a set of 42, no name is
  // listed twice. The set compares the characters, not the pointers.
  const auto& names = command_names();
  ASSERT_EQ(names.size(), 42u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 42u);
  for (const auto name : names) {
    // The bounds are the lengths of the shortest and longest names, debug_log with 9 characters
    // and clipboard_write_with_autoclear with 30. A new name outside that range has to move them.
    EXPECT_GE(name.size(), 9u) << name;
    EXPECT_LE(name.size(), 30u) << name;
  }
}

TEST(bridgeDispatch, NamesMatchExactlyOrNotAtAll) {
  // Near misses of real names: other case, a space at either end, one character short or long, and
  // empty. The last one needs its explicit length of 10, because a view built from the plain
  // literal would stop at the NUL and become the valid nine-character name.
  const std::string_view unknown[] = {"Debug_log",
                                      "DEBUG_LOG",
                                      "debug_Log",
                                      "debug_log ",
                                      " debug_log",
                                      "debug_lo",
                                      "debug_logs",
                                      "",
                                      "App_launch_is_runner",
                                      "Nope",
                                      std::string_view("debug_log\0", 10)};
  AppHandle app{{"varnholm", "--runner"}};
  for (const std::string_view name : unknown) {
    FakeResponder r;
    json payload = P(R"({"args":{"level":"info","msg":"hi"}})");
    // dispatch_invoke takes the payload by mutable reference and leaves it null once a command has
    // been answered. The copy shows that an unknown name takes nothing from the caller's tree.
    const json before = payload;
    EXPECT_FALSE(dispatch_invoke(name, payload, r, app)) << name;
    EXPECT_EQ(r.answers(), 0u) << name;
    EXPECT_EQ(payload, before) << "not-found touched the payload: " << name;
  }
  EXPECT_EQ(not_found_text("Nope"), "Command Nope not found");
  // Long names are cut at 64 characters (63 and an ellipsis), never inside a character.
  const std::string e64(64, 'e'), e65(65, 'e');
  // Exactly 64 characters still fit whole. With 65, the text keeps 63 and the ellipsis takes the
  // 64th place, so the shown name does not grow past the limit.
  EXPECT_EQ(not_found_text(e64), "Command " + e64 + " not found");
  EXPECT_EQ(not_found_text(e65), "Command " + std::string(63, 'e') + "\u2026 not found");
  std::string accents;
  // Each of these letters takes two bytes in UTF-8, so 100 of them are 200 bytes. Counting bytes
  // instead of characters would cut after 31 letters and leave half of the next one.
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  std::string cut;
  for (int i = 0; i < 63; ++i) cut += "\u00e9";
  EXPECT_EQ(not_found_text(accents), "Command " + cut + "\u2026 not found");
  // A name of one mebibyte still gives a short message: 8 bytes for "Command ", 63 letters, 3
  // bytes for the ellipsis in UTF-8 and 10 for " not found", 84 in total.
  EXPECT_EQ(not_found_text(std::string(1 << 20, 'x')).size(), 8 + 63 + 3 + 10u);
}

// Every row reads the record its command is defined with (or nothing, or the top-level port);
// a row without a body answers not-found and never a fake success. Bodies are not run here:
// each argument is refused before its body would start.
TEST(bridgeDispatch, EveryRowReadsItsOwnRecord) {
  // Maps a command to the struct name its refusal must mention. An empty string stands for a
  // command that reads no arguments, and "port" for the one that reads a number beside "args"
  // instead of a record.
  const std::map<std::string_view, std::string_view> records = {
      {"debug_log", "DebugLogArgs"},
      {"clipboard_write_with_autoclear", "AutoclearArgs"},
      {"app_launch_is_runner", ""},
      {"vault_create", "CreateArgs"},
      {"vault_status", ""},
      {"vault_lock", ""},
      {"vault_unlock", "UnlockArgs"},
      {"vault_unlock_from_remembered", ""},
      {"wallet_remember_password", "RememberArgs"},
      {"wallet_forget_password", ""},
      {"wallet_remember_exists", ""},
      {"wallet_generate_mnemonic", "GenerateMnemonicArgs"},
      {"wallet_create_bip39", "CreateBip39Args"},
      {"wallet_import_bip39", "ImportBip39Args"},
      {"wallet_import_xrpl_seed", "ImportXrplSeedArgs"},
      {"wallet_preview_addresses", "PreviewAddressesArgs"},
      {"wallet_list", ""},
      {"wallet_rename", "RenameArgs"},
      {"wallet_delete", "DeleteArgs"},
      {"wallet_export_mnemonic", "ExportArgs"},
      {"wallet_sign", "SignArgs"},
      {"wallet_persist", "PersistArgs"},
      {"wallet_persist_session", ""},
      {"wallet_load", "LoadArgs"},
      {"wallet_persisted_exists", ""},
      {"wallet_change_password", "ChangePasswordArgs"},
      {"wallet_lock_all", ""},
      {"wallet_ingest_pending_xrpl", ""},
      {"wallet_is_duress", ""},
      {"wallet_duress_set", "DuressSetArgs"},
      {"wallet_duress_verify", "DuressVerifyArgs"},
      {"wallet_duress_unlock", "DuressUnlockArgs"},
      {"wallet_duress_clear", ""},
      {"schedule_set_autostake", "SetAutoStakeArgs"},
      {"schedule_status", ""},
      {"schedule_clear_autostake", ""},
      {"trading_bot_list_scopes", ""},
      {"trading_bot_create_scope", "CreateScopeArgs"},
      {"trading_bot_update_scope", "UpdateScopeArgs"},
      {"trading_bot_revoke_scope", "RevokeScopeArgs"},
      {"trading_bot_set_kill_switch", "KillSwitchArgs"},
      {"trading_bot_start_listener", "port"},
  };
  // Equal sizes alone would let a misspelt row hide a missing one. Together with the lookup of
  // every name from the command table, they make the two sets identical.
  ASSERT_EQ(records.size(), 42u);
  for (const auto name : command_names()) ASSERT_TRUE(records.count(name)) << name;

  AppHandle app{{"varnholm"}};
  // Rows without a body take the first branch, so a command that gains one moves to the stricter
  // checks without a change here. From then on its record name in the map has to be right.
  for (const auto& [name, record] : records) {
    FakeResponder r;
    if (!is_registered(name)) {
      json payload = P(R"({"args":7,"port":"x"})");
      EXPECT_FALSE(dispatch_invoke(name, payload, r, app)) << name;
      EXPECT_EQ(r.answers(), 0u) << name;
      continue;
    }
    if (record.empty()) continue;  // would run the body
    // One payload is refused by both kinds of reader: 7 is neither an object nor an array, so any
    // record refuses it, and "x" is not a number, so the port reader does too. That is what keeps
    // the bodies from running.
    json payload = P(R"({"args":7,"port":"x"})");
    ASSERT_TRUE(dispatch_invoke(name, payload, r, app)) << name;
    EXPECT_TRUE(r.successes.empty()) << name;
    const std::string want =
        record == "port"
            ? arg_error_text("port", name, "invalid type: string, expected u16")
            : arg_error_text("args", name,
                             "invalid type: integer `7`, expected struct " + std::string(record));
    // Comparing the whole vector also proves that there was exactly one failure. For vault_create
    // the text ends in "expected struct CreateArgs".
    EXPECT_EQ(r.failures, std::vector<std::string>{want}) << name;
  }
  // Without these three, the loop above would still pass if every command were unregistered, since
  // each row would then take the not-found branch.
  EXPECT_TRUE(is_registered("debug_log"));
  EXPECT_TRUE(is_registered("app_launch_is_runner"));
  EXPECT_TRUE(is_registered("clipboard_write_with_autoclear"));
}

// ---------------------------------------------------------------------------------------------
// Arguments through the dispatcher

TEST(bridgeDispatch, CommandWithoutRecordIgnoresThePayload) {
  // The args are the process's command line with the program path first; the answer is the JSON
  // text the page receives, not a C++ bool.
  struct Case {
    std::vector<std::string> args;
    const char* answer;
  };
  // The flag counts at any position after the path, but only as a whole argument in exact case:
  // "--runner=1" and "--Runner" both give false.
  const Case cases[] = {
      {{"/usr/bin/varnholm"}, "false"},
      {{"/usr/bin/varnholm", "--runner"}, "true"},
      {{"/usr/bin/varnholm", "--autostart", "--runner"}, "true"},
      {{"/usr/bin/varnholm", "--runner=1"}, "false"},
      {{"/usr/bin/varnholm", "--Runner"}, "false"},
      {{"/usr/bin/varnholm", "--autostart"}, "false"},
  };
  // Several of these would be refused by a command that has a record, such as "args" holding 5 or
  // null, or no "args" at all. A command without a record must answer them all alike.
  const char* payloads[] = {
      R"({"args":5})", R"({"args":{"x":1}})", R"({"args":null})", "null", R"("text")", "[]", "{}"};
  for (const Case& c : cases) {
    for (const char* p : payloads) {
      AppHandle app{c.args};
      FakeResponder r;
      json payload = P(p);
      ASSERT_TRUE(dispatch_invoke("app_launch_is_runner", payload, r, app));
      // Failures are checked first, so an unexpected refusal is reported as such and not as a
      // missing success.
      ASSERT_EQ(r.failures.size(), 0u) << p;
      ASSERT_EQ(r.successes, std::vector<std::string>{c.answer}) << p;
    }
  }
}

TEST(bridgeDispatch, RefusedArgumentNamesTheKeyAndTheCommand) {
  struct Case {
    const char* payload;
    const char* message;
  };
  // A payload that is not an object counts as one without the key, and so does one whose key
  // differs in case. A null under "args" is different: the key is there, so the complaint is about
  // the kind of value.
  const Case cases[] = {
      {"{}", "missing required key `args`"},
      {"null", "missing required key `args`"},
      {"[1,2]", "missing required key `args`"},
      {R"({"Args":{"level":"info","msg":"x"}})", "missing required key `args`"},
      {R"({"args":null})", "invalid type: null, expected struct DebugLogArgs"},
      {R"({"args":"info"})", "invalid type: string, expected struct DebugLogArgs"},
      {R"({"args":{"level":"info"}})", "missing field `msg`"},
      {R"({"args":{"level":1,"msg":"x"}})", "invalid type: integer `1`, expected a string"},
      {R"({"args":["info"]})", "invalid length 1, expected struct DebugLogArgs with 2 elements"},
  };
  AppHandle app{{"varnholm"}};
  for (const Case& c : cases) {
    FakeResponder r;
    json payload = P(c.payload);
    ASSERT_TRUE(dispatch_invoke("debug_log", payload, r, app));
    ASSERT_EQ(r.successes.size(), 0u) << c.payload;
    ASSERT_EQ(r.failures.size(), 1u) << c.payload;
    // The prefix names the key and the command, and the reader's own message follows unchanged.
    // The page sees this whole string.
    EXPECT_EQ(r.failures[0],
              std::string("invalid args `args` for command `debug_log`: ") + c.message)
        << c.payload;
  }
}

TEST(bridgeDispatch, DebugLogRedactsAndPicksTheLevel) {
  struct Case {
    const char* level;
    varnholm::log::Level logged;
  };
  // Only the exact lower-case words "warn" and "error" choose their level. Everything else,
  // including "WARN", "debug" and the empty string, is logged as Info and not refused.
  const Case cases[] = {
      {"warn", varnholm::log::Level::Warn},  {"error", varnholm::log::Level::Error},
      {"WARN", varnholm::log::Level::Info},  {"Error", varnholm::log::Level::Info},
      {"info", varnholm::log::Level::Info},  {"debug", varnholm::log::Level::Info},
      {"trace", varnholm::log::Level::Info}, {"", varnholm::log::Level::Info},
  };
  // Twelve words from the public BIP-39 test vectors. With "restore " in front the message has
  // thirteen, so the redaction has to find a phrase inside a longer text.
  const std::string phrase =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  AppHandle app{{"varnholm"}};
  for (const Case& c : cases) {
    // A fresh capture for each case keeps the count below at one; records of earlier cases would
    // otherwise add up.
    varnholm::log::Capture capture;
    FakeResponder r;
    // nlohmann turns a braced list of pairs that start with a string into an object, so this
    // builds {"args":{...},"extra":1}. The additional top-level member shows that the dispatcher
    // ignores what it does not know.
    json payload = {{"args", {{"level", c.level}, {"msg", "restore " + phrase}}}, {"extra", 1}};
    ASSERT_TRUE(dispatch_invoke("debug_log", payload, r, app));
    EXPECT_EQ(r.successes, std::vector<std::string>{"null"});
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << c.level;
    EXPECT_EQ(records[0].level, c.logged) << c.level;
    EXPECT_EQ(records[0].target, "frontend");
    // The entire message is replaced, "restore" included, not just the words of the phrase. A
    // partial replacement would fail this comparison.
    EXPECT_EQ(records[0].message, "<mnemonic-shaped-redacted>");
    EXPECT_TRUE(records[0].fields.empty());
  }
}

TEST(bridgeDispatch, PayloadIsWipedAfterAnswering) {
  AppHandle app{{"varnholm"}};
  // The first payload reaches the body and the second is refused while its arguments are read.
  // Both must end up null, so wiping cannot depend on success.
  for (const char* p : {R"({"args":{"level":"info","msg":"fine"}})", R"({"args":7})"}) {
    FakeResponder r;
    json payload = P(p);
    ASSERT_TRUE(dispatch_invoke("debug_log", payload, r, app));
    EXPECT_TRUE(payload.is_null()) << p;
    EXPECT_EQ(r.answers(), 1u);
  }
}

TEST(bridgeDispatch, ClipboardWithoutClipboardFailsAndRefusesBadTtl) {
  // No clipboard is given to this handle, so a request whose arguments are fine gets as far as the
  // body and fails there.
  AppHandle app{{"varnholm"}};
  struct Case {
    const char* payload;
    const char* failure;
  };
  // The two kinds of failure can be told apart by the prefix. "clipboard unavailable" without it
  // means that the arguments were accepted, with ttl_secs absent or null; a bad ttl_secs carries
  // the prefix because it is refused before the body starts.
  const Case cases[] = {
      {R"({"args":{"text":"abc"}})", "clipboard unavailable"},
      {R"({"args":{"text":"abc","ttl_secs":null}})", "clipboard unavailable"},
      {R"({"args":{"text":"abc","ttl_secs":-1}})",
       "invalid args `args` for command `clipboard_write_with_autoclear`: invalid value: integer "
       "`-1`, expected u64"},
      {R"({"args":{"text":"abc","ttl_secs":1.5}})",
       "invalid args `args` for command `clipboard_write_with_autoclear`: invalid type: floating "
       "point `1.5`, expected u64"},
  };
  for (const Case& c : cases) {
    FakeResponder r;
    json payload = P(c.payload);
    ASSERT_TRUE(dispatch_invoke("clipboard_write_with_autoclear", payload, r, app));
    EXPECT_EQ(r.failures, std::vector<std::string>{c.failure}) << c.payload;
    EXPECT_TRUE(r.successes.empty());
  }
}

// The glue every later command uses: argument forms, the listener's "port", error texts and the
// one answer per request, with stand-in bodies.
namespace {
int g_body_runs = 0;
// Fails on purpose with a text no argument error contains, so seeing that text means the port was
// read and the body was called.
tl::expected<Null, std::string> listener_body(std::uint16_t) {
  ++g_body_runs;
  return tl::make_unexpected(std::string("listener not available in this build"));
}
// Joins two of the decoded fields into the answer. The result thus shows that the record reached
// the body with its members in the right places.
tl::expected<SignResult, std::string> sign_body(const SignArgs& a) {
  ++g_body_runs;
  return SignResult{a.wallet_id + "/" + a.mode};
}
// Counts before it throws, so a run is recorded although no value comes back.
tl::expected<VaultStatus, std::string> throwing_body() {
  ++g_body_runs;
  throw std::runtime_error("boom");
}
// Drives one handler without the dispatcher and returns what was answered as "ok ..." or "err
// ...". The responder, handle and payload are declared before the request that uses them, so they
// outlive it.
std::vector<std::string> run(void (*handler)(Request&), const char* name, const char* payload) {
  FakeResponder r;
  AppHandle app;
  json p = P(payload);
  Request request(name, p, r, app);
  try {
    handler(request);
  } catch (...) {
  }
  // A body that throws leaves the request open, and this gives it its one answer. The answered()
  // check matters: failing a request that already has its answer would add a second entry to the
  // result.
  if (!request.answered()) request.fail("internal error");
  std::vector<std::string> out;
  for (auto& s : r.successes) out.push_back("ok " + s);
  for (auto& f : r.failures) out.push_back("err " + f);
  return out;
}
}  // namespace

TEST(bridgeInvoke, ListenerReadsTheTopLevelPort) {
  struct Case {
    const char* payload;
    const char* answer;
    bool body_runs;
  };
  // The port is looked up beside "args" and never inside it. 0 and 65535, the ends of the 16-bit
  // range, are accepted, while 65536 is refused as out of range instead of wrapping round to 0.
  const Case cases[] = {
      {R"({"port":8080})", "err listener not available in this build", true},
      {R"({"port":0,"args":{"port":"x"}})", "err listener not available in this build", true},
      {R"({"port":65535})", "err listener not available in this build", true},
      {R"({})",
       "err invalid args `port` for command `trading_bot_start_listener`: missing "
       "required key `port`",
       false},
      {R"({"args":{"port":8080}})",
       "err invalid args `port` for command `trading_bot_start_listener`: missing required key "
       "`port`",
       false},
      {R"({"port":65536})",
       "err invalid args `port` for command `trading_bot_start_listener`: invalid value: "
       "integer `65536`, expected u16",
       false},
      {R"({"port":"8080"})",
       "err invalid args `port` for command `trading_bot_start_listener`: invalid type: string, "
       "expected u16",
       false},
  };
  for (const Case& c : cases) {
    // Reset for every case, since the check below expects exactly 0 or 1 runs for this payload
    // alone.
    g_body_runs = 0;
    EXPECT_EQ(run(&run_with_port<&listener_body>, "trading_bot_start_listener", c.payload),
              std::vector<std::string>{c.answer})
        << c.payload;
    EXPECT_EQ(g_body_runs, c.body_runs ? 1 : 0) << c.payload;
  }
}

TEST(bridgeInvoke, OneAnswerPerRequestWhateverTheBodyDoes) {
  // The counter is read after two requests and expected to be 1: the first runs sign_body, the
  // second is refused before it. The throwing body comes after that check because it would raise
  // the count to 2.
  g_body_runs = 0;
  EXPECT_EQ(run(&run_with_args<SignArgs, &sign_body>, "wallet_sign",
                R"({"args":{"wallet_id":"w","derivation_path":"m","mode":"ed25519-raw",
                    "bytes_hex":"00"},"other":true})"),
            std::vector<std::string>{R"(ok {"signature_hex":"w/ed25519-raw"})"});
  // Two members have the wrong kind and two are missing, yet there is a single message. bytes_hex
  // sorts before mode, so its 2 is the value reported.
  EXPECT_EQ(run(&run_with_args<SignArgs, &sign_body>, "wallet_sign",
                R"({"args":{"mode":1,"bytes_hex":2}})"),
            std::vector<std::string>{"err invalid args `args` for command `wallet_sign`: invalid "
                                     "type: integer `2`, expected a string"});
  EXPECT_EQ(g_body_runs, 1);
  // The exception's own text, "boom", does not show up in the answer; the page gets the general
  // message.
  EXPECT_EQ(run(&run_without_args<&throwing_body>, "vault_status", "null"),
            std::vector<std::string>{"err internal error"});
}

// ---------------------------------------------------------------------------------------------
// Record readers

TEST(bridgeRecords, ErrorPrecedence) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Each error is computed while the table is built. Wrong kinds follow name order because
  // nlohmann::json keeps object members sorted by key, so the order of the text is gone after
  // parsing: in {"wallet_id":true,"mode":1} it is mode that gets reported. Missing fields are
  // looked for afterwards, in the order the struct declares them.
  const Case cases[] = {
      // Missing fields: the first in declaration order.
      {read_error<SignArgs>("{}"), "missing field `wallet_id`"},
      {read_error<SignArgs>(R"({"wallet_id":"w","bytes_hex":"00"})"),
       "missing field `derivation_path`"},
      // Wrong kinds: the first by name order, whatever the text's order.
      {read_error<SignArgs>(R"({"mode":1,"bytes_hex":2})"),
       "invalid type: integer `2`, expected a string"},
      {read_error<SignArgs>(R"({"wallet_id":true,"mode":1})"),
       "invalid type: integer `1`, expected a string"},
      // A wrong-kind member comes before any missing field.
      {read_error<SignArgs>(R"({"wallet_id":5})"), "invalid type: integer `5`, expected a string"},
      // Null counts as present: refused for a required field.
      {read_error<SignArgs>(
           R"({"wallet_id":null,"derivation_path":"m","mode":"x","bytes_hex":""})"),
       "invalid type: null, expected a string"},
      // Names compare exactly.
      {read_error<UnlockArgs>(R"({"Password":"x"})"), "missing field `password`"},
      // Not an object or array.
      {read_error<SignArgs>("null"), "invalid type: null, expected struct SignArgs"},
      {read_error<SignArgs>("7"), "invalid type: integer `7`, expected struct SignArgs"},
      {read_error<SignArgs>("true"), "invalid type: boolean `true`, expected struct SignArgs"},
      {read_error<SignArgs>(R"("w")"), "invalid type: string, expected struct SignArgs"},
      {read_error<SignArgs>("2.5"), "invalid type: floating point `2.5`, expected struct SignArgs"},
      // Unknown members are skipped whatever their value.
      {read_error<UnlockArgs>(R"({"password":"p","zzz":{"deep":[1,2]},"aaa":null})"), "(accepted)"},
      // Optional fields: absent or null read as none; required lists have no default.
      {read_error<ImportBip39Args>(
           R"({"label":"l","mnemonic":"m","enabled_chains":["xrpl"],"word_count":12})"),
       "(accepted)"},
      {read_error<PreviewAddressesArgs>(R"({"mnemonic":"m","chains":["tx"]})"),
       "missing field `account_indexes`"},
      {read_error<KillSwitchArgs>(R"({"scope_id":"s","active":"true"})"),
       "invalid type: string, expected a boolean"},
      {read_error<ImportBip39Args>(R"({"label":"l","mnemonic":"m","enabled_chains":["xrpl"],
           "word_count":12,"custom_paths":{"xrpl":"m/44'/144'","tx":7}})"),
       "invalid type: integer `7`, expected a string"},
      {read_error<PreviewAddressesArgs>(
           R"({"mnemonic":"m","chains":["tx"],"account_indexes":[0,1,-2]})"),
       "invalid value: integer `-2`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(bridgeRecords, ArrayForms) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Elements are read from the front, and a shortfall is noticed only when the next one is needed.
  // So ["w",1] complains about the 1, while ["w","m"] complains about its length. Too many
  // elements give a different text. For ScopeCaps six of the ten are required: six pass, five fail
  // with "10 elements" in the message, and eleven are too many.
  const Case cases[] = {
      {read_error<UnlockArgs>(R"(["pw"])"), "(accepted)"},
      {read_error<UnlockArgs>(R"(["pw","x"])"),
       "invalid length 2, expected fewer elements in array"},
      {read_error<UnlockArgs>("[]"), "invalid length 0, expected struct UnlockArgs with 1 element"},
      {read_error<UnlockArgs>("[5]"), "invalid type: integer `5`, expected a string"},
      {read_error<SignArgs>(R"(["w","m"])"),
       "invalid length 2, expected struct SignArgs with 4 elements"},
      {read_error<SignArgs>(R"(["w",1])"), "invalid type: integer `1`, expected a string"},
      {read_error<SignArgs>(R"(["w","m","ed25519-raw","00"])"), "(accepted)"},
      // An optional element may be null but must be there.
      {read_error<KillSwitchArgs>(R"(["s",true])"),
       "invalid length 2, expected struct KillSwitchArgs with 3 elements"},
      {read_error<KillSwitchArgs>(R"(["s",true,null])"), "(accepted)"},
      // ScopeCaps: the four defaulted fields may be left off the end.
      {read_error<ScopeCaps>(R"([[],[],[],1,2,3])"), "(accepted)"},
      {read_error<ScopeCaps>(R"([[],[],[],1,2])"),
       "invalid length 5, expected struct ScopeCaps with 10 elements"},
      {read_error<ScopeCaps>(R"([[],[],[],1,2,3,0.5,4,5,6,7])"),
       "invalid length 11, expected fewer elements in array"},
      // Nested records take either form too.
      {read_error<UpdateScopeArgs>(R"(["s",[["tx"],["CORE"],[],1,2,3],"pw"])"), "(accepted)"},
      {read_error<UpdateScopeArgs>(R"(["s",{"allowed_chains":[]},"pw"])"),
       "missing field `allowed_assets`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // The table only shows that null is accepted; this shows that it is read as an empty optional
  // and not as an empty password.
  auto kill = read_record<KillSwitchArgs>(json::parse(R"(["s",true,null])"));
  ASSERT_TRUE(kill);
  EXPECT_FALSE(kill->password.has_value());
  auto sign = read_record<SignArgs>(json::parse(R"(["w","m","ed25519-raw","00"])"));
  ASSERT_TRUE(sign);
  // The array carries no names, so position decides. Joining the fields in declaration order gives
  // the input back only if no two were swapped.
  EXPECT_EQ(sign->wallet_id + sign->derivation_path + sign->mode + sign->bytes_hex,
            "wmed25519-raw00");
}

TEST(bridgeRecords, IntegerWidths) {
  // One input is tried against three widths, each through a real record whose other fields are
  // valid or optional, so only the tested number can cause a refusal.
  struct Case {
    const char* value;
    const char* u8;   // GenerateMnemonicArgs.word_count
    const char* u32;  // SetAutoStakeArgs.cadence_hours
    const char* u64;  // AutoclearArgs.ttl_secs
  };
  const char* ok = "(accepted)";
  // A whole number outside the range is an "invalid value", but one above the 64-bit limit is
  // already a double after parsing and so becomes an "invalid type". 12.0 and 1e2 are refused for
  // the same reason, although they are whole. Null passes only in the last column, because
  // ttl_secs is optional there.
  const Case cases[] = {
      {"0", ok, ok, ok},
      {"255", ok, ok, ok},
      {"256", "invalid value: integer `256`, expected u8", ok, ok},
      {"4294967295", "invalid value: integer `4294967295`, expected u8", ok, ok},
      {"4294967296", "invalid value: integer `4294967296`, expected u8",
       "invalid value: integer `4294967296`, expected u32", ok},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8",
       "invalid value: integer `18446744073709551615`, expected u32", ok},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u8",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u8",
       "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u64"},
      {"-0", ok, ok, ok},
      {"1.5", "invalid type: floating point `1.5`, expected u8",
       "invalid type: floating point `1.5`, expected u32",
       "invalid type: floating point `1.5`, expected u64"},
      {"12.0", "invalid type: floating point `12.0`, expected u8",
       "invalid type: floating point `12.0`, expected u32",
       "invalid type: floating point `12.0`, expected u64"},
      {"1e2", "invalid type: floating point `100.0`, expected u8",
       "invalid type: floating point `100.0`, expected u32",
       "invalid type: floating point `100.0`, expected u64"},
      {R"("12")", "invalid type: string, expected u8", "invalid type: string, expected u32",
       "invalid type: string, expected u64"},
      {"true", "invalid type: boolean `true`, expected u8",
       "invalid type: boolean `true`, expected u32", "invalid type: boolean `true`, expected u64"},
      {"null", "invalid type: null, expected u8", "invalid type: null, expected u32", ok},
  };
  for (const Case& c : cases) {
    const std::string v = c.value;
    EXPECT_EQ(read_error<GenerateMnemonicArgs>(("{\"word_count\":" + v + "}").c_str()), c.u8) << v;
    // time_hh and time_mm are required, so they are supplied with valid values; without them an
    // accepted cadence_hours would still end in a missing-field error.
    EXPECT_EQ(read_error<SetAutoStakeArgs>(
                  ("{\"cadence_hours\":" + v + ",\"time_hh\":1,\"time_mm\":2}").c_str()),
              c.u32)
        << v;
    EXPECT_EQ(read_error<AutoclearArgs>(("{\"text\":\"t\",\"ttl_secs\":" + v + "}").c_str()), c.u64)
        << v;
  }
  auto a =
      read_record<AutoclearArgs>(json::parse(R"({"text":"t","ttl_secs":18446744073709551615})"));
  ASSERT_TRUE(a);
  // The largest 64-bit value must come back exactly. A detour through a double would round it,
  // since a double holds 53 significant bits. Comparing the optional with a number also fails if
  // it is empty.
  EXPECT_EQ(a->ttl_secs, std::numeric_limits<std::uint64_t>::max());
  // Absent and 0 stay distinct: the first leaves the optional empty, the second is a value that
  // was given.
  auto none = read_record<AutoclearArgs>(json::parse(R"({"text":"t"})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->ttl_secs.has_value());
  auto zero = read_record<AutoclearArgs>(json::parse(R"({"text":"t","ttl_secs":0})"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->ttl_secs, 0u);
}

TEST(bridgeRecords, ScopeCapsDefaultsAndOrderSize) {
  auto caps = read_record<ScopeCaps>(json::parse(
      R"({"allowed_chains":["tx"],"allowed_assets":["CORE"],"allowed_recipients":[],
          "max_notional_usd_per_period":100,"period_seconds":3600,"max_txs_per_period":5})"));
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->max_order_size, 0.0);
  // One sum checks three defaults at once; with small unsigned numbers it is zero only if each of
  // them is.
  EXPECT_EQ(caps->max_fee_drops + caps->max_fee_amount + caps->max_gas_limit, 0u);
  // The four trailing values fill the defaulted fields by position, from max_order_size with 2500
  // to max_gas_limit with 6.
  auto sized = read_record<ScopeCaps>(json::parse(R"([[],[],[],1,2,3,2.5e3,4,5,6])"));
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->max_order_size, 2500.0);
  EXPECT_EQ(sized->max_gas_limit, 6u);
  // A defaulted field may be left out but not set to null, unlike an optional one. A whole number
  // such as 7 is fine for a floating-point field, though the reverse is refused.
  EXPECT_EQ(read_error<ScopeCaps>(R"([[],[],[],1,2,3,null])"), "invalid type: null, expected f64");
  EXPECT_EQ(read_error<ScopeCaps>(R"([[],[],[],1,2,3,7])"), "(accepted)");
}

TEST(bridgeRecords, StringContentIsNeverEchoed) {
  // A secret sent in the wrong place must not come back in the error text.
  const std::string secret = "correct horse battery staple";
  // The text is placed once in a numeric field and once where the whole record should be. Numbers
  // and booleans are quoted in such messages, but for a string only the kind is named. Enum names
  // behave differently: an unknown variant is quoted, as the source_kind cases further down show.
  const std::string docs[] = {
      R"({"word_count":")" + secret + R"("})",
      R"(")" + secret + R"(")",
  };
  for (const auto& d : docs) {
    auto r = read_record<GenerateMnemonicArgs>(json::parse(d));
    ASSERT_FALSE(r);
    // Searching for one word from the middle also catches a shortened or partial echo, which a
    // search for the full text would miss.
    EXPECT_EQ(r.error().find("horse"), std::string::npos) << r.error();
  }
}

// ---------------------------------------------------------------------------------------------
// Wallet records and writers

namespace {
// The values are picked to strain the writer: quotes and a non-ASCII sign in the label, a negative
// time, the largest 32-bit index and an unset theme_accent.
WalletPublic sample_wallet() {
  WalletPublic w;
  w.id = "wallet-0123456789abcdef";
  w.label = "Main \"wallet\" ✓";
  w.source_kind = SourceKind::Bip39;
  w.word_count = 24;
  w.has_passphrase = true;
  w.enabled_chains = {"xrpl", "solana"};
  w.created_at = -5;
  AccountPublic a;
  a.id = "acct-xrpl-0011223344556677";
  a.wallet_id = w.id;
  a.chain = "xrpl";
  a.derivation_path = "m/44'/144'/0'/0/0";
  a.account_index = 4294967295u;
  a.public_key_hex = "02ab";
  a.address = "rExample";
  a.label = "XRPL 1";
  w.accounts.push_back(a);
  // push_back copied the first account, so the same object can be changed and added again. The
  // second entry differs only in its chain and its missing path; id, address and label stay those
  // of the first, and the expected text below repeats them.
  a.derivation_path.reset();
  a.chain = "solana";
  w.accounts.push_back(a);
  return w;
}
}  // namespace

TEST(bridgeRecords, ResultsKeepTheirKeyOrder) {
  struct Case {
    std::string got;
    const char* want;
  };
  ScopeView view;
  view.id = "scope-1";
  view.wallet_id = "wallet-1";
  view.caps.allowed_chains = {"tx"};
  // JSON has no infinity, and nlohmann writes such a number as null. The expected text for this
  // view therefore has "max_order_size":null.
  view.caps.max_order_size = std::numeric_limits<double>::infinity();
  view.created_at = -1;
  view.last_nonce = 18446744073709551615u;
  MnemonicResult m{SecretString("zoo zoo")};
  // The dumped texts are compared, not the parsed values, because comparing parsed objects would
  // not notice a changed order. IngestResult shows the difference: its address comes last, where
  // sorted keys would put it first.
  const Case cases[] = {
      {write_record(VaultStatus{true, false}).dump(), R"({"initialized":true,"unlocked":false})"},
      {write_record(Null{}).dump(), "null"},
      {write_record(true).dump(), "true"},
      {write_record(IngestResult{}).dump(), R"({"imported":false,"wallet":null,"address":null})"},
      {write_record(AutoStakeStatus{true, "Ready", std::nullopt, 24}).dump(),
       R"({"installed":true,"state":"Ready","next_run":null,"cadence_hours":24})"},
      {write_record(m).dump(), R"({"mnemonic":"zoo zoo"})"},
      {write_record(PreviewResult{{{"tx", 3, "m/44'/990'/0'/0/3", "core1x"}}}).dump(),
       R"({"addresses":[{"chain":"tx","account_index":3,"derivation_path":"m/44'/990'/0'/0/3","address":"core1x"}]})"},
      {write_record(view).dump(),
       R"({"id":"scope-1","wallet_id":"wallet-1","caps":{"allowed_chains":["tx"],"allowed_assets":[],"allowed_recipients":[],"max_notional_usd_per_period":0,"period_seconds":0,"max_txs_per_period":0,"max_order_size":null,"max_fee_drops":0,"max_fee_amount":0,"max_gas_limit":0},"kill_switch_active":false,"created_at":-1,"txs_in_window":0,"spent_notional_usd":0,"last_nonce":18446744073709551615})"},
      {write_record(std::vector<WalletPublic>{}).dump(), "[]"},
      {write_record(sample_wallet()).dump(),
       R"({"id":"wallet-0123456789abcdef","label":"Main \"wallet\" ✓","source_kind":"bip39","word_count":24,"has_passphrase":true,"enabled_chains":["xrpl","solana"],"theme_accent":null,"created_at":-5,"accounts":[{"id":"acct-xrpl-0011223344556677","wallet_id":"wallet-0123456789abcdef","chain":"xrpl","derivation_path":"m/44'/144'/0'/0/0","account_index":4294967295,"public_key_hex":"02ab","address":"rExample","label":"XRPL 1","read_only":false},{"id":"acct-xrpl-0011223344556677","wallet_id":"wallet-0123456789abcdef","chain":"solana","derivation_path":null,"account_index":4294967295,"public_key_hex":"02ab","address":"rExample","label":"XRPL 1","read_only":false}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(bridgeRecords, WalletRecordsReadBackInEitherForm) {
  const WalletPublic w = sample_wallet();
  const auto text = write_record(w).dump();
  // Parsing into plain json sorts the members, so this also shows that reading the object form
  // does not depend on the order in which they were written.
  auto back = read_record<WalletPublic>(json::parse(text));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, w);

  // The array form: the nine values in key order.
  json array = json::array();
  // An ordered parse is needed to get the values in the writer's order; plain json would sort the
  // keys and put accounts first, in the place of id.
  const auto ordered = nlohmann::ordered_json::parse(text);
  for (auto it = ordered.begin(); it != ordered.end(); ++it)
    array.push_back(json::parse(it->dump()));
  auto from_array = read_record<WalletPublic>(array);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, w);

  struct Case {
    const char* source_kind;
    const char* want;
  };
  // A variant can be a bare string or an object with that one name as key and null as value. Names
  // match in exact case, any other value under the key is refused, and an object with two keys is
  // not taken as an enum at all.
  const Case kinds[] = {
      {R"("bip39")", "(accepted)"},
      {R"("xrplFamilySeed")", "(accepted)"},
      {R"("watchOnly")", "(accepted)"},
      {R"({"cosmosPrivKey":null})", "(accepted)"},
      {R"("Bip39")",
       "unknown variant `Bip39`, expected one of `bip39`, `xrplFamilySeed`, `cosmosPrivKey`, "
       "`solanaPrivKey`, `watchOnly`"},
      {R"({"bip39":1})", "invalid type: integer `1`, expected unit variant"},
      {R"({"bip39":null,"watchOnly":null})", "invalid type: map, expected enum SourceKind"},
      {"3", "invalid type: integer `3`, expected enum SourceKind"},
  };
  for (const Case& k : kinds) {
    // The fragment is inserted as raw JSON, which is why the string cases carry their own quotes.
    // word_count and theme_accent are left out, and the accepted cases show that both are
    // optional.
    const std::string doc =
        R"({"id":"w","label":"l","source_kind":)" + std::string(k.source_kind) +
        R"(,"has_passphrase":false,"enabled_chains":[],"created_at":0,"accounts":[]})";
    EXPECT_EQ(read_error<WalletPublic>(doc.c_str()), k.want) << k.source_kind;
  }
  EXPECT_EQ(
      read_error<WalletPublic>(
          R"({"id":"w","label":"l","source_kind":"bip39","has_passphrase":false,"enabled_chains":["btc"],"created_at":0,"accounts":[]})"),
      "unknown variant `btc`, expected one of `xrpl`, `tx`, `solana`");
  EXPECT_EQ(
      read_error<WalletPublic>(
          R"({"id":"w","label":"l","source_kind":"bip39","has_passphrase":false,"enabled_chains":[],"accounts":[]})"),
      "missing field `created_at`");
}

TEST(bridgeRecords, StrictParseRefusesRepeatedMembers) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: accepted
  };
  // A repeated name counts only within one object, at any depth: "x" may occur in two sibling
  // objects, but not twice in an object inside an array. json::parse would accept the repetition
  // without a word. Trailing text and empty input both give the general message.
  const Case cases[] = {
      {R"({"id":"a","label":"b"})", nullptr},    {R"({"id":"a","id":"b"})", "duplicate key `id`"},
      {R"({"a":{"x":1},"b":{"x":2}})", nullptr}, {R"({"a":[{"x":1,"x":2}]})", "duplicate key `x`"},
      {R"({"a":1} x)", "invalid JSON"},          {"", "invalid JSON"},
  };
  for (const Case& c : cases) {
    auto r = parse_json_strict(c.text);
    if (c.want == nullptr) {
      EXPECT_TRUE(r) << c.text;
    } else {
      // A failed ASSERT leaves the test here, so error() is not called on a result that holds a
      // value.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.want) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Secrets

// Every field that carries a password, phrase, passphrase, seed, clipboard text, vault text or
// bearer token is a SecretString (wiped on release, also when reading stops part-way).
TEST(bridgeRecords, SecretFieldsAreSecretStrings) {
  using S = SecretString;
  using OS = std::optional<SecretString>;
  // Checked while compiling: changing one of these fields to a plain std::string breaks the build,
  // not just a test run. A new field that holds a secret needs its own entry, since nothing here
  // finds it by itself.
  static_assert(std::is_same_v<decltype(CreateArgs::password), S>);
  static_assert(std::is_same_v<decltype(CreateArgs::payload), S>);
  static_assert(std::is_same_v<decltype(UnlockArgs::password), S>);
  static_assert(std::is_same_v<decltype(RememberArgs::password), S>);
  static_assert(std::is_same_v<decltype(LoadArgs::password), S>);
  static_assert(std::is_same_v<decltype(PersistArgs::password), S>);
  static_assert(std::is_same_v<decltype(DuressSetArgs::duress_password), S>);
  static_assert(std::is_same_v<decltype(DuressUnlockArgs::duress_password), S>);
  static_assert(std::is_same_v<decltype(DuressVerifyArgs::duress_password), S>);
  static_assert(std::is_same_v<decltype(DeleteArgs::password), S>);
  static_assert(std::is_same_v<decltype(ExportArgs::password), S>);
  static_assert(std::is_same_v<decltype(ChangePasswordArgs::old_password), S>);
  static_assert(std::is_same_v<decltype(ChangePasswordArgs::new_password), S>);
  static_assert(std::is_same_v<decltype(CreateScopeArgs::password), S>);
  static_assert(std::is_same_v<decltype(UpdateScopeArgs::password), S>);
  static_assert(std::is_same_v<decltype(RevokeScopeArgs::password), S>);
  static_assert(std::is_same_v<decltype(KillSwitchArgs::password), OS>);
  static_assert(std::is_same_v<decltype(CreateBip39Args::mnemonic), S>);
  static_assert(std::is_same_v<decltype(CreateBip39Args::passphrase), OS>);
  static_assert(std::is_same_v<decltype(ImportBip39Args::mnemonic), S>);
  static_assert(std::is_same_v<decltype(ImportBip39Args::passphrase), OS>);
  static_assert(std::is_same_v<decltype(PreviewAddressesArgs::mnemonic), S>);
  static_assert(std::is_same_v<decltype(PreviewAddressesArgs::passphrase), OS>);
  static_assert(std::is_same_v<decltype(ImportXrplSeedArgs::seed), S>);
  static_assert(std::is_same_v<decltype(AutoclearArgs::text), S>);
  static_assert(std::is_same_v<decltype(VaultPayload::payload), S>);
  static_assert(std::is_same_v<decltype(MnemonicResult::mnemonic), S>);
  static_assert(std::is_same_v<decltype(ExportResult::mnemonic), S>);
  static_assert(std::is_same_v<decltype(CreatedScope::bearer_token), S>);
  // Records holding them cannot be copied by accident.
  static_assert(!std::is_copy_constructible_v<UnlockArgs>);
  static_assert(!std::is_copy_constructible_v<MnemonicResult>);
  // Nothing is left to check at run time; the test exists so that the asserts above show up in the
  // report by name.
  SUCCEED();
}

TEST(bridgeRecords, WipeJsonCopesWithAnyDepth) {
  // A hostile page could send deeply nested arrays; wiping must not recurse per level.
  const int depth = 200000;
  const std::string text = std::string(depth, '[') + "\"x\"" + std::string(depth, ']');
  // Uses the plain parser on purpose: it accepts this depth, while parse_request_json discards
  // documents nested far less deeply and would leave nothing to wipe.
  json tree = json::parse(text);
  wipe_json(tree);
  EXPECT_TRUE(tree.is_null());
  // The variant that keeps key order is a separate type, so wiping it is tried as well, with a
  // string, a number and a nested array.
  nlohmann::ordered_json o = nlohmann::ordered_json::parse(R"({"mnemonic":"zoo","n":[1,"a"]})");
  wipe_json(o);
  EXPECT_TRUE(o.is_null());
}

TEST(bridgeDispatch, RequestParserAgreesWithThePlainParser) {
  // Covers escapes and a surrogate pair, an empty key, a leading byte order mark and numbers at
  // the edges: tiny ones that underflow, and integers just past both 64-bit limits, which become
  // doubles.
  const char* docs[] = {
      R"({"cmd":"wallet_sign","payload":{"args":{"wallet_id":"w","bytes_hex":"00"}}})",
      R"([1,-2,3.5,18446744073709551615,true,false,null,"é ✓",{"":[]}])",
      R"({"b":1,"a":{"z":[{"y":null}]}})",
      R"("just text")",
      "0",
      R"({"s":"\ud83d\ude00 \u00e9 \/ \b\f\n\r\t\"\\","k":"é✓𝄞"})",
      R"([-0,-1e-400,2e-310,18446744073709551616,-9223372036854775809,0.1,1E+2,-0.0e-0])",
      "\xEF\xBB\xBF[1]",
  };
  for (const char* d : docs) EXPECT_EQ(parse_request_json(d), json::parse(d)) << d;
  // Each is refused for its own reason, among them a trailing comma, text after the end, invalid
  // UTF-8, half a surrogate pair, a leading zero, a raw control character, and numbers too large
  // for a double.
  for (const char* bad : {"", "{", R"({"a":1,})", "[1] 2", "\"\xff\"", "1e400", "[-1e309]",
                          R"("\ude00")", R"("\ud83d")", "01", "1.", "-", "\"\x01\""}) {
    // Bad input is reported through a discarded value and not an exception, so a caller has to
    // test for it before using the tree.
    EXPECT_TRUE(parse_request_json(bad).is_discarded()) << bad;
  }
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Depth is limited somewhere from 500 up to, but not including, 600. These checks leave the
  // exact figure open, but a change that moves it out of that span fails. At 100000 levels the
  // parser must still return normally and not run out of stack.
  EXPECT_FALSE(parse_request_json(nested(500)).is_discarded());
  EXPECT_TRUE(parse_request_json(nested(600)).is_discarded());
  EXPECT_TRUE(parse_request_json(nested(100000)).is_discarded());
}
