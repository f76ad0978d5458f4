/*
 * Checks the application's configuration record, the plugin commands it grants and the page assets
 * it serves. The expected values come from outside the built record where possible: the origin
 * table and the bridge script are read from the source tree, and the embedded page is compared
 * with the built files on disk. Path lookup and damaged data are tried on a small hand-made table
 * instead. The tests share helpers but no changing state, so they can run in any order.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/assets.h"
#include "config/config.h"

namespace fs = std::filesystem;
using namespace varnholm::config;

namespace {

// Binary mode keeps the bytes as they are, which the hash and size comparisons need. A file that
// cannot be opened gives an empty string, so the failure shows up in the caller's checks.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns one part more than there are separators, so even an empty text gives one empty part and
// front() on the result is valid. The separator must not be empty, or the loop would not advance.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Builds the quoted form in which a policy lists a script by its hash. The 32 digest bytes become
// 44 base64 characters, and EVP_EncodeBlock adds the terminating zero that the string constructor
// relies on.
std::string sha256_csp_source(const std::string& text) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Keeps the order of the rows, which the policy must follow too. A missing key makes at() throw,
// which fails the test.
std::vector<std::string> origins_from_table() {
  const auto doc =
      nlohmann::json::parse(read_text(fs::path(VARNHOLM_SOURCE_DIR) / "src/config/origins.json"));
  std::vector<std::string> out;
  for (const auto& row : doc.at("origins")) out.push_back(row.at("origin").get<std::string>());
  return out;
}

}  // namespace

TEST(Config, CspHasTenDirectivesInOrderWithEveryOutsideOrigin) {
  const AppConfig config = build_app_config();
  const auto directives = split(config.csp, "; ");
  const std::vector<std::string> names = {
      "default-src", "img-src",    "style-src",       "script-src", "connect-src",
      "font-src",    "object-src", "frame-ancestors", "base-uri",   "form-action"};
  // Must stop the test on a mismatch, because the checks below index the directives by position.
  ASSERT_EQ(directives.size(), names.size()) << config.csp;
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(split(directives[i], " ").front(), names[i]) << directives[i];

  // The fixed directives are compared whole. Position 4, connect-src, is taken apart below, and
  // position 3, script-src, depends on a hash and has its own test.
  EXPECT_EQ(directives[0], "default-src 'self'");
  EXPECT_EQ(directives[1], "img-src 'self' data: blob: https:");
  EXPECT_EQ(directives[2], "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directives[5], "font-src 'self' data:");
  EXPECT_EQ(directives[6], "object-src 'none'");
  EXPECT_EQ(directives[7], "frame-ancestors 'none'");
  EXPECT_EQ(directives[8], "base-uri 'self'");
  EXPECT_EQ(directives[9], "form-action 'none'");

  auto connect = split(directives[4], " ");
  // Drops the directive's name, so that index 0 is the first source.
  connect.erase(connect.begin());
  const auto table = origins_from_table();
  // Pins the size of the table, so an origin cannot be added or dropped without a change to this
  // test.
  ASSERT_EQ(table.size(), 31u);
  // Test builds append the loopback fixture sources after the outside origins; nothing else.
  const auto loopback = loopback_connect_sources();
  ASSERT_EQ(connect.size(), 2 + table.size() + loopback.size());
  for (std::size_t i = 0; i < loopback.size(); ++i) {
    // The order is 'self', ipc:, the table, then loopback. With 31 table rows the first loopback
    // source sits at index 2 + 31 = 33.
    EXPECT_EQ(connect[2 + table.size() + i], loopback[i]);
    EXPECT_TRUE(loopback[i].starts_with("http://127.0.0.1:") ||
                loopback[i].starts_with("ws://127.0.0.1:"))
        << loopback[i];
  }
  EXPECT_EQ(connect[0], "'self'");
  EXPECT_EQ(connect[1], "ipc:");
  // std::equal gets no end for the second range, so it relies on the size check above.
  EXPECT_TRUE(std::equal(table.begin(), table.end(), connect.begin() + 2));
  // A set drops duplicates, so equal sizes mean that no origin is listed twice.
  EXPECT_EQ(std::set<std::string>(table.begin(), table.end()).size(), table.size());
  for (const auto& origin : table)
    EXPECT_TRUE(origin.starts_with("https://") || origin.starts_with("wss://")) << origin;
  // The bridge never uses the ipc.localhost origin; it would let the page reach port 80 here.
  EXPECT_EQ(config.csp.find("ipc.localhost"), std::string::npos);
}

// A browser runs an inline script under this policy only if the hash matches its exact bytes, so
// the injected text and the hashed text must both equal the file.
TEST(Config, ScriptSourceHashesTheInjectedBridgeScript) {
  const AppConfig config = build_app_config();
  const std::string script = read_text(fs::path(VARNHOLM_SOURCE_DIR) / "src/config/page_bridge.js");
  ASSERT_EQ(config.injected_scripts.size(), 1u);
  EXPECT_EQ(config.injected_scripts[0], script);
  const std::string expected = "script-src 'self' " + sha256_csp_source(script);
  // The added semicolon requires the hash to be the last source in script-src, so nothing can
  // follow it unnoticed.
  EXPECT_NE(config.csp.find(expected + ";"), std::string::npos) << config.csp;
}

TEST(Config, IdentityWindowAndUpdateSettings) {
  const AppConfig config = build_app_config();
  EXPECT_EQ(config.identifier, "com.varnholm.wallet");
  EXPECT_EQ(config.product_name, "Varnholm");
  EXPECT_EQ(config.version, "0.0.29");
  EXPECT_EQ(config.icon.size(), 1024u);
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "Varnholm");
  EXPECT_EQ(config.window.width, 1280);
  EXPECT_EQ(config.window.height, 800);
  EXPECT_EQ(config.window.min_width, 960);
  EXPECT_EQ(config.window.min_height, 640);
  EXPECT_FALSE(config.window.visible_at_start);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(config.window.background, (std::array<std::uint8_t, 3>{4, 4, 6}));
  EXPECT_TRUE(config.update.endpoint.starts_with("https://") ||
              config.update.endpoint.starts_with("http://127.0.0.1"))
      << config.update.endpoint;
  EXPECT_FALSE(config.update.pubkey.empty());
  EXPECT_EQ(config.update.install_mode, "passive");
  ASSERT_NE(config.assets, nullptr);
}

// Building on another thread may fail with an error, and on success must give the same policy as a
// direct call.
TEST(Config, BuiltOnItsOwnThread) {
  auto config = build_app_config_on_thread();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->csp, build_app_config().csp);
}

TEST(Capability, GrantsExactlyTheListedPluginCommands) {
  const auto granted = granted_plugin_commands();
  EXPECT_EQ(granted.size(), 113u);
  std::set<std::pair<std::string_view, std::string_view>> unique;
  for (const auto& c : granted) unique.insert({c.plugin, c.command});
  // Together with the count above, this shows that no plugin and command pair is listed twice.
  EXPECT_EQ(unique.size(), granted.size());

  const Capability capability = build_app_config().capability;
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  };
  // Names must match exactly: "Show" and "show " are refused though "show" is granted. A grant
  // covers one command and not its plugin, as window.hide shows.
  const Case cases[] = {
      {"window", "show", true},
      {"window", "set_focus", true},
      {"window", "close", true},
      {"window", "hide", false},
      {"window", "unminimize", false},
      {"window", "Show", false},
      {"window", "show ", false},
      {"process", "exit", true},
      {"process", "restart", true},
      {"updater", "check", true},
      {"updater", "download_and_install", true},
      {"clipboard", "write_text", true},
      {"opener", "open", true},
      {"os", "platform", true},
      {"dialog", "save", true},
      {"autostart", "enable", false},
      {"autostart", "disable", false},
      {"single_instance", "focus", false},
      {"shell", "execute", false},
      {"", "", false},
      {"fs", "read_file", false},
      {"event", "emit", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capability.allows(c.plugin, c.command), c.allowed) << c.plugin << "." << c.command;
  EXPECT_EQ(plugin_refusal_text("window", "hide"), "plugin command not allowed: window.hide");
}

// --- asset table -------------------------------------------------------------------------------

namespace {

AssetTable fixture_table() {
  // Static, so the bytes remain valid after the function returns. They are no valid Brotli stream,
  // which the damaged-stream test depends on.
  static const std::uint8_t junk[] = {1, 2, 3};
  auto row = [](std::string_view key) { return Asset{key, {junk, sizeof junk}, 10}; };
  return AssetTable({row("/index.html"), row("/assets/app-1a2b.js"), row("/docs.html"),
                     row("/guide/index.html"), row("/favicon.png")});
}

}  // namespace

TEST(AssetTable, ResolvesPathsWithTheFallbackOrder) {
  const AssetTable table = fixture_table();
  struct Case {
    const char* path;
    const char* key;
  };
  // A path may match a key as it stands, with ".html" added ("/docs" gives "/docs.html") or as a
  // directory ("/guide" gives "/guide/index.html"). Whatever matches nothing gets "/index.html",
  // even a missing script, so the page can handle its own routes. Letter case counts.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/favicon.png", "/favicon.png"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/settings", "/index.html"},
      {"/settings/bot", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/ASSETS/app-1a2b.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const Asset* asset = table.resolve(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
  // find() takes exact keys only; the fallbacks belong to resolve().
  EXPECT_EQ(table.find("/docs"), nullptr);
  // With no "/index.html" to fall back on, resolve() gives null and serve() gives an error.
  EXPECT_EQ(AssetTable().resolve("/"), nullptr);
  EXPECT_FALSE(serve(AssetTable(), "/").has_value());
}

// The key is found but its bytes cannot be decompressed, so serve() must report an error that
// names the asset.
TEST(AssetTable, DamagedStreamIsAnErrorNotGarbage) {
  const AssetTable table = fixture_table();
  auto served = serve(table, "/favicon.png");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "damaged page asset: /favicon.png");
}

TEST(AssetTable, ContentTypeByExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  // The extension is compared without regard to case, as "LOGO.PNG" shows. A dot in a directory
  // name does not count: "/assets.d/noext" gets the general binary type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-DCqKlcJr.js", "text/javascript; charset=utf-8"},
      {"/assets/index-Xhd1XvAY.css", "text/css; charset=utf-8"},
      {"/assets/sol-lh2Xzt9Z.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/zbcn.png", "image/png"},
      {"/assets/argon2.wasm", "application/wasm"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/icon.svg", "image/svg+xml"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// The oracle is the built page on disk: every file must be in the table and come back
// byte-identical from its Brotli stream, and nothing else may be in the table.
TEST(AssetTable, EmbeddedPageRoundTripsEveryFile) {
  const fs::path dist = VARNHOLM_PAGE_DIST;
  ASSERT_TRUE(fs::exists(dist / "index.html")) << dist;
  const AssetTable& table = embedded_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are paths below the page directory with forward slashes and a leading one, so
    // assets/app.js becomes "/assets/app.js".
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    const Asset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key;
    const std::string original = read_text(entry.path());
    EXPECT_EQ(asset->raw_size, original.size()) << key;
    auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // Passing both ends makes std::equal compare the lengths too. The cast matters where char is
    // signed: byte 0xff would be -1 there and not equal 255.
    EXPECT_TRUE(
        std::equal(bytes->begin(), bytes->end(), original.begin(), original.end(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        << key;
  }
  // Every file was found above, so an equal count leaves no room for an entry without a file.
  EXPECT_EQ(table.size(), files);

  auto root = serve(table, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_TRUE(root->is_html);
  // A route of the page with no file behind it must get the same body as the root.
  auto route = serve(table, "/settings");
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->body, root->body);
}
