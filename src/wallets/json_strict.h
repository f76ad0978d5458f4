// Strict JSON for the sealed files: members given twice are refused, nesting is bounded, and
// errors carry a kind and a byte offset only, never text from the document (the documents hold
// phrases and seeds). Records may be read in object form (members by name, in any order,
// unknown names skipped) or in array form (values by position in declaration order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "platform/secret.h"

namespace varnholm::wallets::sjson {

struct JsonError {
  enum class Kind {
    Syntax,     // malformed text
    Depth,      // nesting deeper than the limit
    Duplicate,  // a member given twice in one object
    Trailing,   // something other than whitespace after the value
    Type,       // a value of the wrong kind
    Missing,    // a required field absent
    Range,      // an integer outside its width, or a fraction where a whole number belongs
    Length,     // an array form of the wrong length
  };
  Kind kind = Kind::Syntax;
  std::size_t offset = 0;  // byte offset in the text (parse errors only)
  std::string field;       // the record field concerned (a name of ours, never document text)
};

// "syntax error at offset 12", "missing field `label`", ...
std::string error_to_string(const JsonError& error);
// "Syntax(12)", "Missing(label)", ... for log fields.
std::string error_debug(const JsonError& error);

inline constexpr std::size_t kMaxDepth = 64;

// Parses one JSON value followed only by whitespace. Strings must be valid UTF-8.
tl::expected<nlohmann::json, JsonError> parse_strict(std::string_view text);

// Overwrites every string of the tree (keys included) and clears it.
void wipe_tree(nlohmann::json& value) noexcept;

// How a record field may be left out.
enum class Presence {
  Required,   // must be present (object and array form)
  Optional,   // object form: may be missing or null; array form: element present, may be null
  Defaulted,  // may be missing in either form (trailing array elements may be omitted)
};

struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::Required;
};

// Locates the fields of a record. The answer holds one pointer per field (nullptr when absent;
// a JSON null is returned as a pointer to it). Unknown object members are skipped.
tl::expected<std::vector<const nlohmann::json*>, JsonError> record_fields(
    const nlohmann::json& value, std::initializer_list<FieldSpec> fields);

// Typed reads of a located field. `name` names the field in errors. A missing value (nullptr)
// or JSON null gives Missing for the required forms; the optional forms answer none.
tl::expected<std::string, JsonError> get_string(const nlohmann::json* v, std::string_view name);
tl::expected<std::optional<std::string>, JsonError> get_opt_string(const nlohmann::json* v,
                                                                   std::string_view name);
tl::expected<bool, JsonError> get_bool(const nlohmann::json* v, std::string_view name);
tl::expected<std::uint64_t, JsonError> get_uint(const nlohmann::json* v, std::string_view name,
                                                std::uint64_t max);
tl::expected<std::optional<std::uint64_t>, JsonError> get_opt_uint(const nlohmann::json* v,
                                                                   std::string_view name,
                                                                   std::uint64_t max);
tl::expected<std::int64_t, JsonError> get_int64(const nlohmann::json* v, std::string_view name);
tl::expected<double, JsonError> get_number(const nlohmann::json* v, std::string_view name);
tl::expected<std::vector<std::string>, JsonError> get_string_list(const nlohmann::json* v,
                                                                  std::string_view name);

// Secret-valued reads: the text moves into a SecretString and the tree's copy is wiped.
tl::expected<platform::SecretString, JsonError> take_secret(nlohmann::json* v,
                                                            std::string_view name);
tl::expected<std::optional<platform::SecretString>, JsonError> take_opt_secret(
    nlohmann::json* v, std::string_view name);

// Compact writing helpers for hand-built documents (keys in our order, secrets never in a
// std::string). Out is std::string or platform::SecretString.
template <typename Out>
void write_string(Out& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

template <typename Out>
void write_opt_string(Out& out, const std::optional<std::string>& text) {
  if (text) {
    write_string(out, *text);
  } else {
    out.append("null");
  }
}

}  // namespace varnholm::wallets::sjson
