// The one JSON reader of the core, shared by the page's requests and the sealed files. Every
// buffer it grows wipes itself when released and every string of the tree is created at its
// final size, so parsing leaves no copy of a password or phrase in freed memory. What differs
// between callers (nesting limit, repeated members, a leading byte-order mark, numbers too large
// for a double) is a policy; errors carry a kind and a byte offset only, never document text.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace varnholm::bridge {

struct JsonPolicy {
  std::size_t max_depth = 64;           // containers nested deeper than this are refused
  bool refuse_duplicate_keys = true;    // otherwise the last of repeated members is kept
  bool skip_byte_order_mark = false;    // a leading EF BB BF is skipped
  bool refuse_infinite_numbers = true;  // otherwise a too-large number reads as infinity
};

struct JsonParseError {
  enum class Kind {
    Syntax,     // malformed text
    Depth,      // nesting deeper than the limit
    Duplicate,  // a member given twice in one object (offset of its name)
    Trailing,   // something other than whitespace after the value
  };
  Kind kind = Kind::Syntax;
  std::size_t offset = 0;  // byte offset in the text
};

// One JSON value (RFC 8259, strings valid UTF-8) followed only by whitespace. Integers without
// fraction or exponent read as unsigned 64-bit (negative: signed 64-bit) when they fit, otherwise
// as doubles (C-locale rounding). On failure the partial tree is wiped. Throws only what the
// allocator throws.
tl::expected<nlohmann::json, JsonParseError> parse_json_wiping(std::string_view text,
                                                               const JsonPolicy& policy);

}  // namespace varnholm::bridge
