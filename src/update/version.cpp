/*
 * Parses version text strictly and orders two parsed versions. Parsing cuts the text from the
 * right: build metadata is checked and dropped, then the pre-release is split off, and three
 * numbers must remain. The comparison relies on the parser's ban on leading zeros, so versions
 * built by hand must keep to it too.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace varnholm::update {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits, no leading zero (except "0" itself), fits in 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // from_chars itself would accept leading zeros. It reports overflow, so 18446744073709551616 is
  // refused.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc{} && end == s.data() + s.size();
}

// Keeps empty parts, so "1..2" gives three and an empty text gives one; the callers' checks then
// reject them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

tl::expected<Version, std::string> parse_version(std::string_view text) {
  const auto invalid = [&] { return tl::unexpected(std::string("invalid version")); };
  if (text.size() > 256) return invalid();
  std::string_view core = text;
  // Cut first because build metadata may contain '-': in "1.0.0+a-b" there is no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    for (auto part : split(core.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return invalid();
    }
    core = core.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    // Tells "1.0.0-", which is refused for its empty identifier, from "1.0.0".
    has_pre = true;
  }
  const auto numbers = split(core, '.');
  Version version;
  if (numbers.size() != 3 || !parse_number(numbers[0], version.major) ||
      !parse_number(numbers[1], version.minor) || !parse_number(numbers[2], version.patch)) {
    return invalid();
  }
  if (has_pre) {
    for (auto part : split(pre, '.')) {
      if (!is_identifier(part)) return invalid();
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return invalid();
      // Numeric identifiers stay text, so they have no 64-bit limit.
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  const auto three = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three(a.major, b.major)) return c;
  if (int c = three(a.minor, b.minor)) return c;
  if (int c = three(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // For 1.0.0 against 1.0.0-rc this is three(1, 0), so 1; two releases give 0.
    return three(a.prerelease.empty() ? 1 : 0, b.prerelease.empty() ? 1 : 0);
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger one.
      if (x.size() != y.size()) return three(x.size(), y.size());
      // With equal lengths, text order is numeric order; "9" against "10" was already settled by
      // length.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: alpha is below alpha.1.
  return three(a.prerelease.size(), b.prerelease.size());
}

}  // namespace varnholm::update
