// The built page, carried inside the executable: every file Brotli-compressed at build time,
// looked up by its absolute path and decompressed when served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::config {

struct Asset {
  std::string_view key;                      // "/index.html", "/assets/index-1a2b3c.js"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t raw_size = 0;                  // bytes after decompression
};

class AssetTable {
 public:
  AssetTable() = default;
  // Entries in any order; keys must be unique.
  explicit AssetTable(std::vector<Asset> assets);

  // Exact-key lookup.
  const Asset* find(std::string_view key) const noexcept;
  // The asset a request path is answered with: a path ending in "/" gets "index.html"
  // appended; then the path itself, the path + ".html", the path + "/index.html", and finally
  // "/index.html" (so every route of the page's router answers the entry page). Null only when
  // the table has no entry page.
  const Asset* resolve(std::string_view path) const;

  std::span<const Asset> entries() const noexcept { return assets_; }
  std::size_t size() const noexcept { return assets_.size(); }

 private:
  std::vector<Asset> assets_;  // sorted by key
};

// The table generated from the built page.
const AssetTable& embedded_assets();

// The asset's original bytes; an error text when the stored stream is damaged.
tl::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset);

// Content type by the key's extension ("text/html; charset=utf-8", "text/javascript", …);
// "application/octet-stream" for unknown extensions.
std::string_view content_type_for(std::string_view key) noexcept;

struct ServedAsset {
  std::string_view key;  // the asset that answered
  std::vector<std::uint8_t> body;
  std::string_view content_type;
  bool is_html = false;
};

// A request path answered from the table, as resolve() and decompress() describe. Errors: the
// table has no entry page, or the stored stream is damaged.
tl::expected<ServedAsset, std::string> serve(const AssetTable& table, std::string_view path);

}  // namespace varnholm::config
