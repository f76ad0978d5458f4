// The release manifest: {"version", "notes", "pub_date", "platforms": {KEY: {"url", "signature"}}}.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace varnholm::update {

struct Manifest {
  std::string version, notes, pub_date, url, signature;
};

// Reads the manifest and picks the entry of `platform_key`. "notes" and "pub_date" may be absent;
// every present field must be a string.
tl::expected<Manifest, std::string> parse_manifest(std::string_view json,
                                                   std::string_view platform_key);

}  // namespace varnholm::update
