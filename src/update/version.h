// Semantic versions (semver 2.0.0), read strictly, compared by precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped
};

// "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" with no leading zeros, no "v", no spaces.
tl::expected<Version, std::string> parse_version(std::string_view text);

// <0, 0, >0 by semver precedence.
int compare_versions(const Version& a, const Version& b);

}  // namespace varnholm::update
