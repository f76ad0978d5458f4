// Text from outside (the page, files) made safe to show and to log: no control characters and
// no bidirectional formatting characters, which could hide or reorder what a reader sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnholm::platform {

// One UTF-8 character at byte i: its code point and its length, or -1 and length 1 for a byte
// that does not start a well-formed character (overlong forms and surrogates included).
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len);

// Removes C0 and C1 control characters, DEL and the bidirectional formatting characters (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). Tab, line feed, vertical tab, form feed,
// carriage return and U+0085 become a space, so words they separated stay apart. Bytes that do
// not form UTF-8 characters are kept as they are.
std::string remove_control_and_bidi(std::string_view text);

// The longest prefix of at most max_bytes that does not end inside a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace varnholm::platform
