/*
 * Turns the text of a sealed document into a JSON tree and reads typed fields out of it, with
 * errors that name a kind and a place but quote nothing from the text. A caller runs parse_strict,
 * gives a record to record_fields to get one pointer per declared field, then hands those pointers
 * to the get_ and take_ readers. The pointers lead into the tree, so it has to outlive them and
 * keep its shape. The take_ readers wipe the tree's copy of a secret as they go; wipe_tree clears
 * the rest once reading is over.
 */
#include "wallets/json_strict.h"

#include <limits>

#include "records/json_parse.h"

namespace varnholm::wallets::sjson {

using nlohmann::json;

namespace {

const char* kind_name(JsonError::Kind kind) {
  switch (kind) {
    case JsonError::Kind::Syntax:
      return "Syntax";
    case JsonError::Kind::Depth:
      return "Depth";
    case JsonError::Kind::Duplicate:
      return "Duplicate";
    case JsonError::Kind::Trailing:
      return "Trailing";
    case JsonError::Kind::Type:
      return "Type";
    case JsonError::Kind::Missing:
      return "Missing";
    case JsonError::Kind::Range:
      return "Range";
    case JsonError::Kind::Length:
      return "Length";
  }
  return "Unknown";
}

// Translates the parser's own error kinds, which cover the four faults of the text itself. The
// switch has no default, so a compiler's switch warning can point out a kind added later; a value
// outside the enum reads as Syntax.
JsonError::Kind kind_of(bridge::JsonParseError::Kind kind) {
  switch (kind) {
    case bridge::JsonParseError::Kind::Syntax:
      return JsonError::Kind::Syntax;
    case bridge::JsonParseError::Kind::Depth:
      return JsonError::Kind::Depth;
    case bridge::JsonParseError::Kind::Duplicate:
      return JsonError::Kind::Duplicate;
    case bridge::JsonParseError::Kind::Trailing:
      return JsonError::Kind::Trailing;
  }
  return JsonError::Kind::Syntax;
}

// Parse errors are built here with an offset and an empty field; about() builds record errors the
// other way round, with a field and offset 0. The printing functions rely on this split.
JsonError at(JsonError::Kind kind, std::size_t offset) { return JsonError{kind, offset, {}}; }
JsonError about(JsonError::Kind kind, std::string_view field) {
  return JsonError{kind, 0, std::string(field)};
}

}  // namespace

std::string error_to_string(const JsonError& error) {
  switch (error.kind) {
    case JsonError::Kind::Syntax:
      return "syntax error at offset " + std::to_string(error.offset);
    case JsonError::Kind::Depth:
      return "nesting too deep at offset " + std::to_string(error.offset);
    case JsonError::Kind::Duplicate:
      return "duplicate member at offset " + std::to_string(error.offset);
    case JsonError::Kind::Trailing:
      return "trailing characters at offset " + std::to_string(error.offset);
    case JsonError::Kind::Type:
      return "invalid type for field `" + error.field + "`";
    case JsonError::Kind::Missing:
      return "missing field `" + error.field + "`";
    case JsonError::Kind::Range:
      return "invalid value for field `" + error.field + "`";
    case JsonError::Kind::Length:
      // For Length the field member holds what was expected rather than a field name, for example
      // "3 elements" or "fewer elements in array".
      return "invalid length: expected " + error.field;
  }
  return "json error";
}

std::string error_debug(const JsonError& error) {
  std::string out = kind_name(error.kind);
  out += "(";
  // These four kinds come from the parser and have a real offset. The others would print a
  // meaningless 0, so they show the field instead: a one-element array for a record of three
  // required fields gives "Length(3 elements)".
  if (error.kind == JsonError::Kind::Syntax || error.kind == JsonError::Kind::Depth ||
      error.kind == JsonError::Kind::Duplicate || error.kind == JsonError::Kind::Trailing) {
    out += std::to_string(error.offset);
  } else {
    out += error.field;
  }
  out += ")";
  return out;
}

tl::expected<json, JsonError> parse_strict(std::string_view text) {
  static constexpr bridge::JsonPolicy kSealedPolicy{
      .max_depth = kMaxDepth,
      .refuse_duplicate_keys = true,
      .skip_byte_order_mark = false,
      // A number too large for a double reads as infinity; every integer field refuses it.
      .refuse_infinite_numbers = false,
  };
  auto tree = bridge::parse_json_wiping(text, kSealedPolicy);
  // The tree is moved out, not copied, so no second set of its strings is left behind. From here
  // on the caller owns it and has to call wipe_tree.
  if (tree) return std::move(*tree);
  return tl::make_unexpected(at(kind_of(tree.error().kind), tree.error().offset));
}

void wipe_tree(json& value) noexcept {
  // Iterative, so a deep tree cannot exhaust the stack.
  std::vector<json*> todo{&value};
  while (!todo.empty()) {
    // This pass changes string contents but adds and removes no elements, so the pointers waiting
    // in the list stay valid.
    json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      platform::wipe_string(*v->get_ptr<std::string*>());
    } else if (v->is_array()) {
      for (auto& e : *v) todo.push_back(&e);
    } else if (v->is_object()) {
      for (auto& [k, e] : v->items()) {
        (void)k;
        todo.push_back(&e);
      }
    }
  }
  // Keys cannot be wiped in place (they are const in the map); objects of the sealed files
  // use only field names of ours as keys, so they carry nothing secret.
  std::vector<json> drain;
  // The second pass takes the tree apart level by level, so that destroying it does not recurse
  // either. For [[["x"]]] the outer array gives up its child to the list before it dies, and the
  // same happens one level down.
  drain.push_back(std::move(value));
  value = nullptr;
  while (!drain.empty()) {
    json v = std::move(drain.back());
    drain.pop_back();
    if (v.is_array() || v.is_object()) {
      for (auto& e : v) {
        // Strings and plain values stay behind and die with their parent; the first pass has
        // already wiped the strings.
        if (e.is_array() || e.is_object()) drain.push_back(std::move(e));
      }
    }
  }
}

tl::expected<std::vector<const json*>, JsonError> record_fields(
    const json& value, std::initializer_list<FieldSpec> fields) {
  // One slot per declared field, in declaration order, whichever form the record has. Callers
  // index by that order, so moving a FieldSpec means changing their indices too.
  std::vector<const json*> out(fields.size(), nullptr);
  if (value.is_object()) {
    std::size_t i = 0;
    for (const auto& f : fields) {
      auto it = value.find(std::string(f.name));
      if (it != value.end()) out[i] = &*it;
      ++i;
    }
    i = 0;
    for (const auto& f : fields) {
      // After success a Required slot is never nullptr in object form, though it may point to a
      // JSON null. Optional and Defaulted slots can be nullptr, and the reader has to allow for
      // that.
      if (out[i] == nullptr && f.presence == Presence::Required) {
        return tl::make_unexpected(about(JsonError::Kind::Missing, f.name));
      }
      ++i;
    }
    return out;
  }
  if (value.is_array()) {
    // Extra elements are refused because, unlike an unknown object member, they have no name by
    // which to skip them.
    if (value.size() > fields.size()) {
      return tl::make_unexpected(about(JsonError::Kind::Length, "fewer elements in array"));
    }
    std::size_t i = 0;
    for (const auto& f : fields) {
      if (i < value.size()) {
        // With two required fields and a third Defaulted one, two elements pass and leave the
        // third slot nullptr, while one element fails with "expected 3 elements". An Optional
        // field still needs its element here, if only a null.
        out[i] = &value[i];
      } else if (f.presence != Presence::Defaulted) {
        return tl::make_unexpected(
            about(JsonError::Kind::Length, std::to_string(fields.size()) + " elements"));
      }
      ++i;
    }
    return out;
  }
  return tl::make_unexpected(about(JsonError::Kind::Type, "struct"));
}

tl::expected<std::string, JsonError> get_string(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (!v->is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  return v->get<std::string>();
}

tl::expected<std::optional<std::string>, JsonError> get_opt_string(const json* v,
                                                                   std::string_view name) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  return std::optional<std::string>(v->get<std::string>());
}

tl::expected<bool, JsonError> get_bool(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (!v->is_boolean()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  return v->get<bool>();
}

tl::expected<std::uint64_t, JsonError> get_uint(const json* v, std::string_view name,
                                                std::uint64_t max) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (v->is_number_unsigned()) {
    // The comparison is made at the full 64-bit width, before a caller narrows the result: with
    // max 255, 255 passes and 256 gives Range.
    auto n = v->get<std::uint64_t>();
    if (n > max) return tl::make_unexpected(about(JsonError::Kind::Range, name));
    return n;
  }
  // Numbers not held as unsigned end here: negatives, fractions, and values read as floating
  // point, infinity among them. They are numbers of the wrong range, not of the wrong type.
  if (v->is_number()) return tl::make_unexpected(about(JsonError::Kind::Range, name));
  return tl::make_unexpected(about(JsonError::Kind::Type, name));
}

tl::expected<std::optional<std::uint64_t>, JsonError> get_opt_uint(const json* v,
                                                                   std::string_view name,
                                                                   std::uint64_t max) {
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  // Null and absent are already settled, so a value that is present obeys the same rules and limit
  // as a required one; a bad value is an error, not none.
  auto r = get_uint(v, name, max);
  if (!r) return tl::make_unexpected(r.error());
  return std::optional<std::uint64_t>(*r);
}

tl::expected<std::int64_t, JsonError> get_int64(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    // Tested before the cast, which would otherwise turn 9223372036854775808 into a negative
    // number.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return tl::make_unexpected(about(JsonError::Kind::Range, name));
    }
    return static_cast<std::int64_t>(n);
  }
  // Unsigned values have been dealt with above, so this is the signed case, which always fits.
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number()) return tl::make_unexpected(about(JsonError::Kind::Range, name));
  return tl::make_unexpected(about(JsonError::Kind::Type, name));
}

tl::expected<double, JsonError> get_number(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  // Integers are accepted as well and converted, so 3 reads as 3.0.
  if (!v->is_number()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  return v->get<double>();
}

tl::expected<std::vector<std::string>, JsonError> get_string_list(const json* v,
                                                                  std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (!v->is_array()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // One element of another type refuses the whole list, and the error names the list, not the
    // position. An empty array is a valid empty list.
    if (!e.is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
    out.push_back(e.get<std::string>());
  }
  return out;
}

tl::expected<platform::SecretString, JsonError> take_secret(json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (!v->is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
  // A pointer to the string inside the tree, so that the wipe below reaches the stored text and
  // not a copy. The SecretString has to be built first, and a field can be taken just once.
  auto* s = v->get_ptr<std::string*>();
  platform::SecretString out(*s);
  platform::wipe_string(*s);
  return out;
}

tl::expected<std::optional<platform::SecretString>, JsonError> take_opt_secret(
    json* v, std::string_view name) {
  if (v == nullptr || v->is_null()) return std::optional<platform::SecretString>{};
  auto r = take_secret(v, name);
  if (!r) return tl::make_unexpected(r.error());
  return std::optional<platform::SecretString>(std::move(*r));
}

}  // namespace varnholm::wallets::sjson
