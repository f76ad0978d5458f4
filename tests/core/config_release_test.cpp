// The configuration record as a release build compiles it: its policy must refuse every local
// server, whatever the test builds beside it admit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"

using namespace varnholm::config;

namespace {

// Returns the sources of the connect-src directive: "connect-src 'self' ipc:; font-src" gives
// "'self'" and "ipc:". A policy without the directive gives an empty list.
std::vector<std::string> connect_sources(const std::string& csp) {
  const std::string key = "connect-src ";
  const auto start = csp.find(key);
  if (start == std::string::npos) return {};
  const auto end = csp.find(';', start);
  // If no semicolon follows, end is npos and the huge count makes substr take the rest of the
  // text.
  const std::string list = csp.substr(start + key.size(), end - start - key.size());
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const auto space = list.find(' ', pos);
    out.push_back(list.substr(pos, space - pos));
    if (space == std::string::npos) break;
    pos = space + 1;
  }
  return out;
}

}  // namespace

TEST(ReleaseConfig, PolicyAdmitsNoLoopbackOrigin) {
  EXPECT_TRUE(loopback_connect_sources().empty());
  const AppConfig config = build_app_config();
  for (const char* local : {"127.0.0.1", "localhost", "[::1]", "0.0.0.0", "http://127", "ws://127"})
    EXPECT_EQ(config.csp.find(local), std::string::npos) << local << " in " << config.csp;
  const auto sources = connect_sources(config.csp);
  // Stops the test before the fixed indexes below are read, and the exact count exposes an added
  // source whatever its spelling.
  ASSERT_EQ(sources.size(), 2 + outside_origins().size()) << config.csp;
  EXPECT_EQ(sources[0], "'self'");
  EXPECT_EQ(sources[1], "ipc:");
  for (std::size_t i = 2; i < sources.size(); ++i)
    EXPECT_TRUE(sources[i].starts_with("https://") || sources[i].starts_with("wss://"))
        << sources[i];
}
