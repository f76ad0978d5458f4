#include "wallets/json_strict.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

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

JsonError at(JsonError::Kind kind, std::size_t offset) { return JsonError{kind, offset, {}}; }
JsonError about(JsonError::Kind kind, std::string_view field) {
  return JsonError{kind, 0, std::string(field)};
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  tl::expected<json, JsonError> run() {
    json out;
    if (auto r = value(out, 0); !r) {
      wipe_tree(out);
      return tl::make_unexpected(r.error());
    }
    skip_ws();
    if (pos_ != s_.size()) {
      wipe_tree(out);
      return tl::make_unexpected(at(JsonError::Kind::Trailing, pos_));
    }
    return out;
  }

 private:
  using Result = tl::expected<void, JsonError>;

  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  Result fail(JsonError::Kind kind) { return tl::make_unexpected(at(kind, pos_)); }

  Result value(json& out, std::size_t depth) {
    skip_ws();
    if (pos_ >= s_.size()) return fail(JsonError::Kind::Syntax);
    char c = s_[pos_];
    if (c == '{') return object(out, depth + 1);
    if (c == '[') return array(out, depth + 1);
    if (c == '"') {
      std::string text;
      auto r = string(text);
      if (!r) {
        platform::wipe_string(text);
        return r;
      }
      out = std::move(text);
      platform::wipe_string(text);  // a short text stays behind in the moved-from buffer
      return {};
    }
    if (c == 't') return literal("true", json(true), out);
    if (c == 'f') return literal("false", json(false), out);
    if (c == 'n') return literal("null", json(nullptr), out);
    if (c == '-' || (c >= '0' && c <= '9')) return number(out);
    return fail(JsonError::Kind::Syntax);
  }

  Result literal(std::string_view word, json v, json& out) {
    if (s_.substr(pos_, word.size()) != word) return fail(JsonError::Kind::Syntax);
    pos_ += word.size();
    out = std::move(v);
    return {};
  }

  Result object(json& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail(JsonError::Kind::Depth);
    ++pos_;  // {
    out = json::object();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail(JsonError::Kind::Syntax);
      std::size_t key_at = pos_;
      std::string key;
      if (auto r = string(key); !r) {
        platform::wipe_string(key);
        return r;
      }
      if (out.contains(key)) {
        platform::wipe_string(key);
        return tl::make_unexpected(at(JsonError::Kind::Duplicate, key_at));
      }
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') {
        platform::wipe_string(key);
        return fail(JsonError::Kind::Syntax);
      }
      ++pos_;
      json& slot = out[key];
      platform::wipe_string(key);
      if (auto r = value(slot, depth); !r) return r;
      skip_ws();
      if (pos_ >= s_.size()) return fail(JsonError::Kind::Syntax);
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return fail(JsonError::Kind::Syntax);
    }
  }

  Result array(json& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail(JsonError::Kind::Depth);
    ++pos_;  // [
    out = json::array();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      out.push_back(nullptr);
      if (auto r = value(out.back(), depth); !r) return r;
      skip_ws();
      if (pos_ >= s_.size()) return fail(JsonError::Kind::Syntax);
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return {};
      }
      return fail(JsonError::Kind::Syntax);
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(s_[pos_ + static_cast<std::size_t>(i)]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    pos_ += 4;
    return true;
  }

  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Length of the valid UTF-8 sequence at pos_, or 0.
  std::size_t utf8_len() const {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s_[pos_ + i]); };
    unsigned char c = b(0);
    std::size_t n;
    std::uint32_t min;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      min = 0x80;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      min = 0x800;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      min = 0x10000;
      cp = c & 0x07;
    } else {
      return 0;
    }
    if (pos_ + n > s_.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
      if ((b(i) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  Result string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= s_.size()) return fail(JsonError::Kind::Syntax);
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c < 0x20) return fail(JsonError::Kind::Syntax);
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return fail(JsonError::Kind::Syntax);
        char e = s_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return fail(JsonError::Kind::Syntax);
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(JsonError::Kind::Syntax);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t lo = 0;
              if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return fail(JsonError::Kind::Syntax);
              }
              pos_ += 2;
              if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return fail(JsonError::Kind::Syntax);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            put_utf8(out, cp);
            break;
          }
          default:
            pos_ -= 1;
            return fail(JsonError::Kind::Syntax);
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      std::size_t n = utf8_len();
      if (n == 0) return fail(JsonError::Kind::Syntax);
      out.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  Result number(json& out) {
    std::size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= s_.size()) return fail(JsonError::Kind::Syntax);
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return fail(JsonError::Kind::Syntax);
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return fail(JsonError::Kind::Syntax);
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return fail(JsonError::Kind::Syntax);
    }
    std::string_view text = s_.substr(start, pos_ - start);
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = v;
          return {};
        }
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = v;
          return {};
        }
      }
      // Too wide for 64 bits: kept as a float, which every integer field refuses.
    }
    std::string copy(text);
    char* end = nullptr;
    double d = std::strtod(copy.c_str(), &end);
    out = d;
    return {};
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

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
      return "invalid length: expected " + error.field;
  }
  return "json error";
}

std::string error_debug(const JsonError& error) {
  std::string out = kind_name(error.kind);
  out += "(";
  if (error.kind == JsonError::Kind::Syntax || error.kind == JsonError::Kind::Depth ||
      error.kind == JsonError::Kind::Duplicate || error.kind == JsonError::Kind::Trailing) {
    out += std::to_string(error.offset);
  } else {
    out += error.field;
  }
  out += ")";
  return out;
}

tl::expected<json, JsonError> parse_strict(std::string_view text) { return Parser(text).run(); }

void wipe_tree(json& value) noexcept {
  // Iterative, so a deep tree cannot exhaust the stack.
  std::vector<json*> todo{&value};
  while (!todo.empty()) {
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
  drain.push_back(std::move(value));
  value = nullptr;
  while (!drain.empty()) {
    json v = std::move(drain.back());
    drain.pop_back();
    if (v.is_array() || v.is_object()) {
      for (auto& e : v) {
        if (e.is_array() || e.is_object()) drain.push_back(std::move(e));
      }
    }
  }
}

tl::expected<std::vector<const json*>, JsonError> record_fields(
    const json& value, std::initializer_list<FieldSpec> fields) {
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
      if (out[i] == nullptr && f.presence == Presence::Required) {
        return tl::make_unexpected(about(JsonError::Kind::Missing, f.name));
      }
      ++i;
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      return tl::make_unexpected(about(JsonError::Kind::Length, "fewer elements in array"));
    }
    std::size_t i = 0;
    for (const auto& f : fields) {
      if (i < value.size()) {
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
    auto n = v->get<std::uint64_t>();
    if (n > max) return tl::make_unexpected(about(JsonError::Kind::Range, name));
    return n;
  }
  if (v->is_number()) return tl::make_unexpected(about(JsonError::Kind::Range, name));
  return tl::make_unexpected(about(JsonError::Kind::Type, name));
}

tl::expected<std::optional<std::uint64_t>, JsonError> get_opt_uint(const json* v,
                                                                   std::string_view name,
                                                                   std::uint64_t max) {
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  auto r = get_uint(v, name, max);
  if (!r) return tl::make_unexpected(r.error());
  return std::optional<std::uint64_t>(*r);
}

tl::expected<std::int64_t, JsonError> get_int64(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return tl::make_unexpected(about(JsonError::Kind::Range, name));
    }
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number()) return tl::make_unexpected(about(JsonError::Kind::Range, name));
  return tl::make_unexpected(about(JsonError::Kind::Type, name));
}

tl::expected<double, JsonError> get_number(const json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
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
    if (!e.is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
    out.push_back(e.get<std::string>());
  }
  return out;
}

tl::expected<platform::SecretString, JsonError> take_secret(json* v, std::string_view name) {
  if (v == nullptr) return tl::make_unexpected(about(JsonError::Kind::Missing, name));
  if (!v->is_string()) return tl::make_unexpected(about(JsonError::Kind::Type, name));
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
