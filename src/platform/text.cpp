#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace kestrova::text {
namespace {

// iconv descriptors are not thread-safe; one per direction, each behind its own lock.
struct Converter {
  std::mutex mutex;
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  // Converts `in`; on an unconvertible sequence either fails (strict) or writes
  // `replacement` and skips `skip` input bytes.
  std::optional<std::string> run(std::string_view in, bool strict, std::string_view replacement) {
    std::lock_guard lock(mutex);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (strict) return std::nullopt;
      // EILSEQ or EINVAL (a lead byte at the end): replace and skip one byte, or two when
      // this is a lead byte followed by a trail byte the table lacks.
      out.append(replacement);
      size_t skip = 1;
      if (srcLeft >= 2 && isSjisLead(static_cast<unsigned char>(*src)) && replacement != "?") skip = 2;
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }
};

Converter& toUtf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& fromUtf8() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Plain ASCII needs no conversion; most names and keys are ASCII.
bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string sjisToUtf8(std::string_view sjis) {
  if (isAscii(sjis)) return std::string(sjis);
  return toUtf8().run(sjis, false, "\xEF\xBF\xBD").value_or(std::string());
}

std::optional<std::string> sjisToUtf8Strict(std::string_view sjis) {
  if (isAscii(sjis)) return std::string(sjis);
  return toUtf8().run(sjis, true, {});
}

std::string utf8ToSjis(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  // Skip whole UTF-8 characters on failure: one '?' for each.
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > utf8.size()) len = utf8.size() - i;
    auto piece = fromUtf8().run(utf8.substr(i, len), true, {});
    out += piece ? *piece : std::string("?");
    i += len;
  }
  return out;
}

std::optional<std::string> utf8ToSjisStrict(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  return fromUtf8().run(utf8, true, {});
}

char32_t nextUtf8CodePoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  return cp;
}

}  // namespace kestrova::text
