/*
 * Appends JSON to one string and lets a single flag, needComma_, decide the commas. A finished
 * value or a closed bracket sets it; Key, Item and Open clear it, and Key and Item first write the
 * comma if it was set. Opening an object, then key a, 1 and key b, gives {"a":1,"b": so far.
 * Nesting and matching brackets are not checked: the order of calls is the caller's to keep.
 */
#include "tools/relay/json_text.h"

#include <charconv>
#include <cmath>

namespace orvane::relay {

namespace {

// Room for a shortest round-trip double, and for any 64-bit integer.
constexpr std::size_t kNumberText = 32;
constexpr char kReplacement[] = "\\ufffd";
constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The second byte's bounds, narrowed after four leads: below E0 A0 or F0 90 the form would be
  // overlong, ED A0 would begin a surrogate, and F4 90 would pass U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length > text.size() - at) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void Escape(std::string_view text, std::string& out) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, at);
      if (length == 0) {
        out += kReplacement;
        // Only one byte is skipped, so ED A0 80 gives three replacements: A0 and 80 cannot lead a
        // sequence either.
        ++at;
      } else {
        out.append(text, at, length);
        at += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
}

template <class Value>
void AppendNumber(Value value, std::string& out) {
  char text[kNumberText];
  // to_chars ignores the locale, so the decimal separator is a point, and it writes no terminating
  // zero, hence the append up to its end pointer.
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

}  // namespace

// name goes in unescaped, so it must hold no quote, backslash or control character.
JsonText& JsonText::Key(const char* name) {
  if (needComma_) out_ += ',';
  out_ += '"';
  out_ += name;
  out_ += "\":";
  needComma_ = false;
  return *this;
}

JsonText& JsonText::Number(double value) {
  if (!std::isfinite(value)) return Raw("null");
  AppendNumber(value, out_);
  needComma_ = true;
  return *this;
}

JsonText& JsonText::Integer(std::int64_t value) {
  AppendNumber(value, out_);
  needComma_ = true;
  return *this;
}

JsonText& JsonText::Unsigned(std::uint64_t value) {
  AppendNumber(value, out_);
  needComma_ = true;
  return *this;
}

JsonText& JsonText::String(std::string_view text) {
  out_ += '"';
  Escape(text, out_);
  out_ += '"';
  needComma_ = true;
  return *this;
}

JsonText& JsonText::Triple(const double (&values)[kAxes]) {
  Open('[');
  for (double value : values) Item().Number(value);
  return Close(']');
}

JsonText& JsonText::Raw(std::string_view text) {
  out_ += text;
  needComma_ = true;
  return *this;
}

JsonText& JsonText::Item() {
  if (needComma_) out_ += ',';
  needComma_ = false;
  return *this;
}

JsonText& JsonText::Open(char bracket) {
  out_ += bracket;
  needComma_ = false;
  return *this;
}

JsonText& JsonText::Close(char bracket) {
  out_ += bracket;
  needComma_ = true;
  return *this;
}

}  // namespace orvane::relay
