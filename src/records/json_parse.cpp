/*
 * Parses JSON text by recursive descent into an nlohmann tree while limiting the copies of secret
 * strings left in memory. The parser moves one cursor over the text; each value is written
 * straight into its place in the tree, and errors carry the cursor's byte offset. Decoded strings
 * pass through buffers with a wiping allocator, and when parsing fails the partly built tree has
 * its string values overwritten before the error is returned. The policy decides on the byte order
 * mark, nesting depth, repeated keys and infinite numbers.
 */
#include "records/json_parse.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/secret.h"

namespace varnholm::bridge {
namespace {

using json = nlohmann::json;
using Buffer = std::basic_string<char, std::char_traits<char>, platform::WipingAllocator<char>>;
using Kind = JsonParseError::Kind;
using Result = tl::expected<void, JsonParseError>;

// Overwrites every string value of the tree (iteratively) and clears it.
void wipe_values(json& root) noexcept {
  // An explicit stack instead of recursion, so the depth of the tree does not use up the call
  // stack.
  std::vector<json*> todo{&root};
  while (!todo.empty()) {
    json* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      platform::wipe_string(*v->get_ptr<std::string*>());
    } else if (v->is_structured()) {
      for (auto& e : *v) todo.push_back(&e);
    }
  }
  // Comes last: the pointers on the stack refer into this tree, and its strings must be
  // overwritten before they are freed.
  root = nullptr;
}

// Holds a view of the text and a reference to the policy, so both must outlive the parser. The
// cursor is not reset between calls, so one object serves one run(). Throughout, pos_ stays at or
// below s_.size(), which keeps the subtractions of the two from wrapping.
class Parser {
 public:
  Parser(std::string_view text, const JsonPolicy& policy) : s_(text), policy_(policy) {}

  tl::expected<json, JsonParseError> run() {
    // Offsets in errors still count the three skipped bytes.
    if (policy_.skip_byte_order_mark && s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    json out;
    // A failure deep in the text leaves everything parsed so far in out, hence the wipe before
    // returning.
    if (auto r = value(out, 0); !r) {
      wipe_values(out);
      return tl::make_unexpected(r.error());
    }
    skip_ws();
    // For "1 2" the cursor stops at offset 2 of 3, which is reported as Trailing.
    if (pos_ != s_.size()) {
      wipe_values(out);
      return tl::make_unexpected(JsonParseError{Kind::Trailing, pos_});
    }
    return out;
  }

 private:
  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  Result fail(Kind kind) const { return tl::make_unexpected(JsonParseError{kind, pos_}); }

  // Dispatches on the first character after white space. depth is the number of containers around
  // this value, and only '{' and '[' add to it: with max_depth 1, "[1]" parses, while "[[1]]"
  // fails with Depth at offset 1. That limit also bounds the recursion.
  Result value(json& out, std::size_t depth) {
    skip_ws();
    if (pos_ >= s_.size()) return fail(Kind::Syntax);
    const char c = s_[pos_];
    if (c == '{') return object(out, depth + 1);
    if (c == '[') return array(out, depth + 1);
    if (c == '"') {
      Buffer text;
      if (auto r = string(text); !r) return r;
      // Created at its final size: no intermediate copy is left behind.
      out = json::value_t::string;
      out.get_ref<json::string_t&>().assign(text.data(), text.size());
      return {};
    }
    if (c == 't') return literal("true", json(true), out);
    if (c == 'f') return literal("false", json(false), out);
    if (c == 'n') return literal("null", json(nullptr), out);
    if (c == '-' || (c >= '0' && c <= '9')) return number(out);
    return fail(Kind::Syntax);
  }

  // Does not look at what follows the word: in "truex" the "x" is left for the caller, which
  // refuses it.
  Result literal(std::string_view word, json v, json& out) {
    if (s_.substr(pos_, word.size()) != word) return fail(Kind::Syntax);
    pos_ += word.size();
    out = std::move(v);
    return {};
  }

  Result object(json& out, std::size_t depth) {
    // Checked before the brace is consumed, so the error offset points at the brace itself.
    if (depth > policy_.max_depth) return fail(Kind::Depth);
    ++pos_;  // {
    out = json::object();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail(Kind::Syntax);
      // Kept because string() moves the cursor past the key, while a duplicate is reported at its
      // opening quote.
      const std::size_t key_at = pos_;
      Buffer key;
      if (auto r = string(key); !r) return r;
      std::string name(key.data(), key.size());
      json* slot = nullptr;
      if (auto it = out.find(name); it != out.end()) {
        if (policy_.refuse_duplicate_keys) {
          platform::wipe_string(name);
          return tl::make_unexpected(JsonParseError{Kind::Duplicate, key_at});
        }
        slot = &*it;
      }
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') {
        platform::wipe_string(name);
        return fail(Kind::Syntax);
      }
      ++pos_;
      // The old value has to be wiped before value() assigns over it, since plain assignment would
      // free its strings without overwriting them.
      if (slot != nullptr) {
        wipe_values(*slot);  // a repeated member: the last one wins
      } else {
        slot = &out[name];
      }
      // The tree holds its own copy of the key by now, so the local one is wiped before descending
      // into the value.
      platform::wipe_string(name);
      if (auto r = value(*slot, depth); !r) return r;
      skip_ws();
      if (pos_ >= s_.size()) return fail(Kind::Syntax);
      // After a comma the loop demands another quoted key, so "{"a":1,}" is a syntax error.
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return fail(Kind::Syntax);
    }
  }

  Result array(json& out, std::size_t depth) {
    if (depth > policy_.max_depth) return fail(Kind::Depth);
    ++pos_;  // [
    out = json::array();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      // The element is added as null first and then parsed in place, so a half-read element
      // already belongs to the tree that run() wipes on failure. In "[1,]" value() meets the ']'
      // and refuses it.
      out.push_back(nullptr);
      if (auto r = value(out.back(), depth); !r) return r;
      skip_ws();
      if (pos_ >= s_.size()) return fail(Kind::Syntax);
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return {};
      }
      return fail(Kind::Syntax);
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits at pos_; pos_ moves past them only when all four are valid.
  bool hex4(std::uint32_t& out) {
    if (s_.size() - pos_ < 4) return false;
    out = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int d = hex_digit(s_[pos_ + i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    pos_ += 4;
    return true;
  }

  // Expects a code point up to U+10FFFF that is no surrogate, which the escape handling in
  // string() ensures. U+20AC takes the three-byte branch and gives E2 82 AC.
  static void put_utf8(Buffer& out, std::uint32_t cp) {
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

  // Length of the well-formed UTF-8 character at pos_ (no overlongs, no surrogates, at most
  // U+10FFFF), or 0.
  std::size_t utf8_len() const {
    const auto b0 = static_cast<unsigned char>(s_[pos_]);
    std::size_t n = 0;
    // Bounds for the second byte only; later bytes take the full 80 to BF. They shut out overlong
    // forms after E0 and F0, surrogates after ED (ED A0 would be U+D800) and values above U+10FFFF
    // after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (s_.size() - pos_ < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s_[pos_ + k]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
  }

  // Decodes the string whose opening quote is at pos_, appending to out, and leaves pos_ just past
  // the closing quote.
  Result string(Buffer& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= s_.size()) return fail(Kind::Syntax);
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      // Raw control characters are refused; they may appear only as escapes.
      if (c < 0x20) return fail(Kind::Syntax);
      if (c >= 0x80) {
        const std::size_t n = utf8_len();
        if (n == 0) return fail(Kind::Syntax);
        out.append(s_.substr(pos_, n));
        pos_ += n;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= s_.size()) return fail(Kind::Syntax);
      const char e = s_[pos_ + 1];
      // Steps over the backslash and the letter, so hex4() starts at the first digit.
      pos_ += 2;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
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
          if (!hex4(cp)) return fail(Kind::Syntax);
          // A low surrogate is valid only as the second half of a pair, which is read below.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(Kind::Syntax);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(pos_, 2) != "\\u") return fail(Kind::Syntax);
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail(Kind::Syntax);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default:
          pos_ -= 1;  // the offending escape letter
          return fail(Kind::Syntax);
      }
    }
  }

  // Checks the JSON grammar by hand before converting, because strtod alone would also take forms
  // such as hexadecimal or "inf".
  Result number(json& out) {
    const std::size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= s_.size()) return fail(Kind::Syntax);
    if (s_[pos_] == '0') {
      // No digits are taken after a leading zero, so "012" ends after "0" and the caller refuses
      // the rest.
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return fail(Kind::Syntax);
    }
    bool integral = true;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      integral = false;
      ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return fail(Kind::Syntax);
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return fail(Kind::Syntax);
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    // Negative integers are stored signed and the others unsigned, so 18446744073709551615 stays
    // exact, while 18446744073709551616 is out of range and falls through to the double below.
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          out = v;
          return {};
        }
      } else {
        std::uint64_t v = 0;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) {
          out = v;
          return {};
        }
      }
      // Too wide for 64 bits: a floating-point number, as the plain parser reads it.
    }
    // strtod's rounding and gradual underflow, always in the C locale (a desktop locale with a
    // decimal comma would otherwise stop at the dot).
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The copy supplies the terminating NUL that strtod_l needs; the text is only a view and need
    // not have one.
    const Buffer token(first, last);
    char* end = nullptr;
    const double d = strtod_l(token.c_str(), &end, c_locale);
    if (end != token.c_str() + token.size()) return fail(Kind::Syntax);
    // Overflow such as 1e999 yields infinity. When the policy refuses it, the cursor goes back so
    // that the error names the start of the number; otherwise infinity is stored.
    if (policy_.refuse_infinite_numbers && !std::isfinite(d)) {
      pos_ = start;
      return fail(Kind::Syntax);
    }
    out = d;
    return {};
  }

  std::string_view s_;
  const JsonPolicy& policy_;
  std::size_t pos_ = 0;
};

}  // namespace

// The returned tree owns its strings, so the caller may wipe the text afterwards.
tl::expected<nlohmann::json, JsonParseError> parse_json_wiping(std::string_view text,
                                                               const JsonPolicy& policy) {
  return Parser(text, policy).run();
}

}  // namespace varnholm::bridge
