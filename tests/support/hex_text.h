// Bytes as failure messages show them: "03 00 00 09 ".
#ifndef ORVANE_TESTS_SUPPORT_HEX_TEXT_H
#define ORVANE_TESTS_SUPPORT_HEX_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::test {

inline std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  // Two digits, a space and the NUL fill it exactly: 0x0A becomes "0A ". No bytes at all give an
  // empty text.
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    text += digits;
  }
  return text;
}

}  // namespace orvane::test

#endif
