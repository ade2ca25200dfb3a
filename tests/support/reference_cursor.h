// The cursor's walks exactly as first described, recursive and in 64-bit
// arithmetic, over a copy of the payload with the storage bytes that lie
// behind it: what the AMF0 cursor is held to on random payloads. Each answers
// as the MessageBuffer call of the same name would, -1 (or false) on failure.
#ifndef ORVANE_TESTS_SUPPORT_REFERENCE_CURSOR_H
#define ORVANE_TESTS_SUPPORT_REFERENCE_CURSOR_H

#include <cstdint>
#include <string>

#include "tests/support/stale_tail.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {

class ReferenceCursor {
 public:
  ReferenceCursor(const amf0_writer::Bytes& payload, const StaleTail& slack);

  std::int32_t Skip(std::int32_t pos) const;                     // SkipValue
  std::int32_t First(std::int32_t pos, std::string* key) const;  // FirstEntry
  std::int32_t Next(std::int32_t container, std::int32_t valuePos,
                    std::string* key) const;              // NextEntry
  bool Count(std::int32_t pos, std::int32_t* out) const;  // EntryCount

 private:
  // Positions are signed so that a walk can answer -1.
  std::uint8_t At(std::int32_t p) const { return bytes_[static_cast<std::size_t>(p)]; }
  bool Readable(std::int64_t pos) const { return pos >= 0 && pos + 9 <= length_; }
  std::int32_t U16(std::int32_t p) const { return At(p) << 8 | At(p + 1); }
  std::int32_t S32(std::int32_t p) const;
  std::int32_t Entry(std::int32_t head, std::string* key) const;
  // Counts the entries with a key into *counted when given.
  std::int32_t Walk(std::int32_t p, std::int32_t* counted) const;

  std::int32_t length_;
  amf0_writer::Bytes bytes_;
};

}  // namespace orvane::test

#endif
