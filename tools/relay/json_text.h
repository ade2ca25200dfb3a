// JSON written as text in one pass, for the messages made at every step of the
// frame loop: a document built node by node first (nlohmann-json) costs the
// frame loop several times the rest of a step. The caller writes keys and
// values in order; the writer puts the commas.
#ifndef ORVANE_TOOLS_RELAY_JSON_TEXT_H
#define ORVANE_TOOLS_RELAY_JSON_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/relay/relay_frame.h"

namespace orvane::relay {

class JsonText {
 public:
  JsonText& Key(const char* name);
  // A number that is not finite has no JSON spelling: null.
  JsonText& Number(double value);
  JsonText& Integer(std::int64_t value);
  JsonText& Unsigned(std::uint64_t value);
  JsonText& Bool(bool value) { return Raw(value ? "true" : "false"); }
  // Escaped; a byte that is not part of well-formed UTF-8 becomes U+FFFD.
  JsonText& String(std::string_view text);
  JsonText& Triple(const double (&values)[kAxes]);
  // Text that is JSON already.
  JsonText& Raw(std::string_view text);
  // An element of the array open now.
  JsonText& Item();
  JsonText& Open(char bracket);
  JsonText& Close(char bracket);
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool needComma_ = false;
};

}  // namespace orvane::relay

#endif
