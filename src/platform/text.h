#pragma once
// Shift-JIS (code page 932) <-> UTF-8. Strings stay Shift-JIS inside records; they are
// converted only at the edges: drawing, file names, the window title, logs.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::text {

// Converts CP932 bytes to UTF-8. A byte sequence that does not convert becomes U+FFFD.
std::string sjisToUtf8(std::string_view sjis);
// Converts CP932 bytes to UTF-8, or nothing when any byte does not convert.
std::optional<std::string> sjisToUtf8Strict(std::string_view sjis);
// Converts UTF-8 to CP932. A character CP932 lacks becomes '?'.
std::string utf8ToSjis(std::string_view utf8);

// Decodes the UTF-8 character at `i` and moves `i` past it; a malformed one gives U+FFFD and
// moves past its first byte.
char32_t nextUtf8CodePoint(std::string_view utf8, size_t& i);
std::optional<std::string> utf8ToSjisStrict(std::string_view utf8);

// True when `byte` starts a two-byte Shift-JIS character.
constexpr bool isSjisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace kestrova::text
