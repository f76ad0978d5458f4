/*
 * Parses the release manifest's JSON and returns its version data with the download entry of one
 * platform. Malformed input gets one fixed message, whichever check failed.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace varnholm::update {

namespace {

// In bytes, tested before parsing so that oversized input is not turned into a tree.
constexpr std::size_t kMaxManifest = 1024 * 1024;

// An absent optional key counts as success and leaves `out` as it was, here an empty string.
bool read_string(const nlohmann::json& object, const char* key, bool required, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end()) return !required;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

tl::expected<Manifest, std::string> parse_manifest(std::string_view json,
                                                   std::string_view platform_key) {
  const auto invalid = [] { return tl::unexpected(std::string("invalid update manifest")); };
  if (json.size() > kMaxManifest) return invalid();
  // The last argument turns exceptions off; bad syntax gives a discarded value, tested next.
  const auto root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return invalid();
  Manifest manifest;
  if (!read_string(root, "version", true, manifest.version) ||
      !read_string(root, "notes", false, manifest.notes) ||
      !read_string(root, "pub_date", false, manifest.pub_date)) {
    return invalid();
  }
  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return invalid();
  const auto entry = platforms->find(std::string(platform_key));
  if (entry == platforms->end()) {
    // The manifest is well formed here, so this gets its own message.
    return tl::unexpected("no update for platform " + std::string(platform_key));
  }
  if (!entry->is_object() || !read_string(*entry, "url", true, manifest.url) ||
      !read_string(*entry, "signature", true, manifest.signature)) {
    return invalid();
  }
  return manifest;
}

}  // namespace varnholm::update
