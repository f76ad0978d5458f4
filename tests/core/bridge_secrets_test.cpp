// Proves that a secret sent to the core leaves nothing behind in freed memory: this program
// replaces the global allocation functions and looks into every block as it is freed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_core.h"
#include "bridge/dispatch.h"
#include "bridge/invoke.h"
#include "clipboard/clipboard.h"
#include "records/records.h"

// The replacement operators below pair malloc with free on purpose; once inlined, GCC sees
// library code pairing them with new/delete and would otherwise warn.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

constexpr char kMarker[] = "Zq7-not-a-real-but-long-password-Zq7";
std::atomic<bool> g_scan{false};
std::atomic<int> g_found{0};

void inspect(void* p) noexcept {
  if (p == nullptr || !g_scan.load(std::memory_order_relaxed)) return;
  const std::size_t n = malloc_usable_size(p);
  if (memmem(p, n, kMarker, sizeof kMarker - 1) != nullptr) g_found.fetch_add(1);
}

// Counts freed blocks that still hold the marker while it lives.
struct Scan {
  Scan() {
    g_found = 0;
    g_scan = true;
  }
  ~Scan() { g_scan = false; }
  int found() const { return g_found.load(); }
};

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  inspect(p);
  std::free(p);
}

using namespace varnholm::bridge;
using nlohmann::json;

namespace {

// Puts the marker into the tree as its only heap copy (no parse buffers, no temporaries).
json payload_with(const char* field, const char* other_field, json other_value) {
  json payload = json::object();
  payload["args"] = json::object();
  payload["args"][field] = kMarker;
  payload["args"][other_field] = std::move(other_value);
  return payload;
}

struct CountingResponder : Responder {
  int answers = 0;
  bool saw_marker = false;
  std::optional<std::string> failure_text;
  void success(json) override { ++answers; }
  void success_text(const std::string& text) override {
    ++answers;
    saw_marker = std::string_view(text).find(kMarker) != std::string_view::npos;
  }
  void failure(std::string text) override {
    ++answers;
    saw_marker = text.find(kMarker) != std::string::npos;
    failure_text = std::move(text);
  }
};

// A clipboard that keeps its content as a secret and runs timers on demand.
struct FakeBackend : varnholm::clipboard::Backend {
  varnholm::platform::SecretString content;
  std::map<TimerId, std::function<void()>> timers;
  TimerId next = 1;
  tl::expected<void, std::string> write_text(std::string_view text, bool) override {
    content = varnholm::platform::SecretString(text);
    return {};
  }
  void read_text(
      std::function<void(std::optional<varnholm::platform::SecretString>)> done) override {
    done(content.empty() ? std::nullopt
                         : std::optional<varnholm::platform::SecretString>(content.clone()));
  }
  bool clear() override {
    content.wipe();
    return true;
  }
  TimerId schedule(std::uint64_t, std::function<void()> fn) override {
    timers.emplace(next, std::move(fn));
    return next++;
  }
  void cancel(TimerId id) override { timers.erase(id); }
  void run_timers() {
    auto pending = std::move(timers);
    timers.clear();
    for (auto& [id, fn] : pending) fn();
  }
};

}  // namespace

TEST(bridgeSecrets, TheScannerSeesAnUnwipedCopy) {
  Scan scan;
  {
    json payload = payload_with("password", "unused", 0);
    // Destroyed without wipe_json: the plain JSON string is freed with the text in it.
  }
  EXPECT_EQ(scan.found(), 1);
}

TEST(bridgeSecrets, ReaderRefusingPartWayLeavesNothing) {
  Scan scan;
  {
    // Members are read in name order: new_password is taken, then old_password refuses.
    json payload = payload_with("new_password", "old_password", 5);
    auto r = read_record<ChangePasswordArgs>(payload["args"]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a string");
    wipe_json(payload);
  }
  EXPECT_EQ(scan.found(), 0);
}

TEST(bridgeSecrets, RefusedClipboardRequestLeavesNothing) {
  Scan scan;
  {
    AppHandle app{{"varnholm"}};
    CountingResponder r;
    json payload = payload_with("text", "ttl_secs", -1);
    ASSERT_TRUE(dispatch_invoke("clipboard_write_with_autoclear", payload, r, app));
    EXPECT_EQ(r.answers, 1);
    ASSERT_TRUE(r.failure_text.has_value());
    EXPECT_FALSE(r.saw_marker);
    EXPECT_TRUE(payload.is_null());
  }
  EXPECT_EQ(scan.found(), 0);
}

TEST(bridgeSecrets, ClipboardWriteAndClearLeaveNothing) {
  Scan scan;
  {
    FakeBackend backend;
    varnholm::clipboard::Clipboard clipboard(backend);
    AppHandle app{{"varnholm"}, &clipboard};
    CountingResponder r;
    json payload = payload_with("text", "ttl_secs", 0);
    ASSERT_TRUE(dispatch_invoke("clipboard_write_with_autoclear", payload, r, app));
    EXPECT_EQ(r.answers, 1);
    EXPECT_FALSE(r.failure_text.has_value()) << *r.failure_text;
    EXPECT_EQ(backend.content.view(), kMarker);
    backend.run_timers();
    EXPECT_TRUE(backend.content.empty());
  }
  EXPECT_EQ(scan.found(), 0);
}

namespace {
MnemonicResult phrase_body() { return MnemonicResult{varnholm::platform::SecretString(kMarker)}; }
}  // namespace

TEST(bridgeSecrets, SecretAnswerIsWipedAfterSending) {
  Scan scan;
  {
    CountingResponder r;
    AppHandle app;
    json payload = nullptr;
    Request request("wallet_generate_mnemonic", payload, r, app);
    run_without_args<&phrase_body>(request);
    EXPECT_EQ(r.answers, 1);
    EXPECT_TRUE(r.saw_marker);  // the page does get it
  }
  EXPECT_EQ(scan.found(), 0);
}

TEST(bridgeSecrets, AnswerEnvelopeLeavesNoCopyBehind) {
  // The answer text as the dispatcher hands it over, made without growth.
  std::string value;
  value.reserve(128);
  value.append(R"({"mnemonic":")").append(kMarker).append(R"("})");
  Scan scan;
  {
    std::string envelope = varnholm::app::ok_envelope(value);
    // Compared piece by piece: a concatenated expectation would itself be an unwiped copy.
    const std::string_view head = R"({"ok":true,"value":)";
    EXPECT_EQ(envelope.size(), head.size() + value.size() + 1);
    EXPECT_TRUE(envelope.starts_with(head) && envelope.ends_with('}'));
    EXPECT_EQ(std::string_view(envelope).substr(head.size(), value.size()), value);
    varnholm::platform::wipe_string(envelope);
  }
  EXPECT_EQ(scan.found(), 0);
  varnholm::platform::wipe_string(value);
  EXPECT_EQ(varnholm::app::ok_envelope(""), R"({"ok":true,"value":null})");
}

namespace {
// The request text as the shell holds it, built without growth so no stray copy is freed.
std::string request_text() {
  std::string text;
  text.reserve(256);
  text.append(R"({"cmd":"vault_unlock","payload":{"args":{"password":")");
  text.append(kMarker);
  text.append(R"("}}})");
  return text;
}
}  // namespace

TEST(bridgeSecrets, RequestTextParsesWithoutResidue) {
  {
    Scan scan;
    std::string text = request_text();
    json tree = parse_request_json(text);
    varnholm::platform::wipe_string(text);
    ASSERT_TRUE(tree.is_object());
    EXPECT_EQ(tree["payload"]["args"]["password"].get_ref<const std::string&>().size(),
              sizeof kMarker - 1);
    wipe_json(tree);
    EXPECT_EQ(scan.found(), 0);
  }
  {
    // The plain parser leaves its token buffer behind: why the shell uses the one above.
    Scan scan;
    std::string text = request_text();
    json tree = json::parse(text);
    varnholm::platform::wipe_string(text);
    wipe_json(tree);
    EXPECT_GE(scan.found(), 1);
  }
}
