/*
 * Answers a request path with a page file: picks the asset, unpacks it and labels it with a
 * content type. serve() drives the sequence, in which resolve() tries candidate keys through
 * find(), decompress() restores the bytes, and content_type_for() reads the extension of the key
 * that matched, not of the path requested. Nothing is cached, so each successful serve() fills a
 * fresh buffer.
 */
#include "config/assets.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <brotli/decode.h>

namespace varnholm::config {

AssetTable::AssetTable(std::vector<Asset> assets) : assets_(std::move(assets)) {
  // find() is a binary search and needs this order. Keys are views, so their text must outlive the
  // table.
  std::sort(assets_.begin(), assets_.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
}

const Asset* AssetTable::find(std::string_view key) const noexcept {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  // lower_bound stops at the first key not less than the wanted one, so an absent key lands on a
  // neighbour or the end.
  return it != assets_.end() && it->key == key ? &*it : nullptr;
}

const Asset* AssetTable::resolve(std::string_view path) const {
  // An empty path becomes "/", which keeps front() and back() defined. "docs/" turns into "/docs/"
  // and then "/docs/index.html". Query strings and percent escapes are not removed here.
  std::string key(path.empty() ? "/" : path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (key.back() == '/') key += "index.html";
  if (const Asset* a = find(key)) return a;
  if (const Asset* a = find(key + ".html")) return a;
  if (const Asset* a = find(key + "/index.html")) return a;
  return find("/index.html");
}

tl::expected<std::vector<std::uint8_t>, std::string> decompress(const Asset& asset) {
  std::vector<std::uint8_t> out(asset.raw_size);
  // Goes in as the buffer's capacity and comes back as the bytes written.
  std::size_t out_size = out.size();
  // The stored size is known, so one call either fills the buffer exactly or reports damage.
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.compressed.size(), asset.compressed.data(), &out_size, out.data());
  // A stream that unpacks to too few bytes still decodes successfully; only the size comparison
  // catches it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.raw_size)
    return tl::make_unexpected("damaged page asset: " + std::string(asset.key));
  return out;
}

std::string_view content_type_for(std::string_view key) noexcept {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
  };
  for (const Row& row : kTypes)
    if (row.ext == ext) return row.type;
  return "application/octet-stream";
}

tl::expected<ServedAsset, std::string> serve(const AssetTable& table, std::string_view path) {
  const Asset* asset = table.resolve(path);
  if (!asset) return tl::make_unexpected(std::string("the page has no entry document"));
  auto body = decompress(*asset);
  if (!body) return tl::make_unexpected(body.error());
  ServedAsset out;
  out.key = asset->key;
  out.body = std::move(*body);
  out.content_type = content_type_for(asset->key);
  // A prefix test, because the type also carries a charset.
  out.is_html = out.content_type.starts_with("text/html");
  return out;
}

}  // namespace varnholm::config
