/*
 * Copies a text to a new string in one pass from left to right, putting the decimal value of a
 * variable in place of each valid token. A second index scans a token to its end before anything
 * is written, so for an invalid one only the "#" is copied and the scan resumes right behind it.
 */
#include "script/message_text.h"

#include "platform/text.h"

#include <cstdlib>

namespace kestrova::script {

namespace {

constexpr int kFirstVariable = 1, kLastVariable = 1000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Pads to the width with zeros first, then blanks the leading ones unless they are wanted; the
// last digit is kept, so 0 still shows. The sign comes on top of the width: 5 with width 4 and
// plus gives "+0005" with zeros and "+   5" without.
std::string format(int64_t value, int width, bool plus, bool zeros) {
  const uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
  std::string digits = std::to_string(magnitude);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  if (!zeros)
    for (size_t i = 0; i + 1 < digits.size() && digits[i] == '0'; ++i) digits[i] = ' ';
  if (value < 0)
    digits.insert(0, 1, '-');
  else if (plus)
    digits.insert(0, 1, '+');
  return digits;
}

}  // namespace

std::string insertVariables(std::string_view s, std::span<const int32_t> common,
                            std::span<const int32_t> stage) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Both bytes go over together, so the second is never tested as a "#" or as another lead byte.
    // A lead byte that ends the text is copied alone below.
    if (text::isSjisLead(c) && i + 1 < s.size()) {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '#') {
      out.push_back(s[i++]);
      continue;
    }
    // A token: letters and digits in any order, then the format after "_".
    size_t j = i + 1;
    bool commonVar = false, stageVar = false, anyDigit = false;
    int64_t number = 0;
    for (; j < s.size(); ++j) {
      const char t = s[j];
      if (t == 'C' || t == 'c') {
        commonVar = true;
      } else if (t == 'S' || t == 's') {
        stageVar = true;
      } else if (isDigit(t)) {
        anyDigit = true;
        // Growth stops above 1000, so the number stays at most 10009: a long run of digits cannot
        // overflow and is still rejected.
        if (number <= kLastVariable) number = number * 10 + (t - '0');
      } else {
        break;
      }
    }
    int width = 0;
    bool plus = false, zeros = false;
    if (j < s.size() && s[j] == '_') {
      for (++j; j < s.size(); ++j) {
        const char t = s[j];
        if (isDigit(t))
          width = t - '0';
        else if (t == 'P' || t == 'p')
          plus = true;
        else if (t == 'Z' || t == 'z')
          zeros = true;
        else
          break;
      }
    }
    // With both letters in a token, the common list wins.
    const std::span<const int32_t> list = commonVar ? common : stage;
    // The number indexes the list directly and element 0 is never used, so variable 1000 needs a
    // list of 1001 entries.
    const bool valid = (commonVar || stageVar) && anyDigit && number >= kFirstVariable &&
                       number <= kLastVariable && static_cast<size_t>(number) < list.size();
    if (!valid) {
      out.push_back(s[i++]);
      continue;
    }
    if (j < s.size() && s[j] == '.') ++j;
    out += format(list[static_cast<size_t>(number)], width, plus, zeros);
    i = j;
  }
  return out;
}

}  // namespace kestrova::script
