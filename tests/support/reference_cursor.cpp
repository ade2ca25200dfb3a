/*
 * Walks AMF0 values by plain recursion and answers with offsets into a copy of the payload. Skip
 * finds where a value ends and calls Walk for keyed containers, which calls Skip for each entry's
 * value; First and Next read keys through Entry. length_ covers the payload alone, while bytes_
 * also holds the slack, so a read just past the end yields stale bytes rather than leaving the
 * copy.
 */
#include "tests/support/reference_cursor.h"

#include <iterator>

namespace orvane::test {

ReferenceCursor::ReferenceCursor(const amf0_writer::Bytes& payload, const StaleTail& slack)
    : length_(static_cast<std::int32_t>(payload.size())), bytes_(payload) {
  bytes_.insert(bytes_.end(), std::begin(slack.bytes), std::end(slack.bytes));
}

// Does not check pos or its result against length_: a number at offset 9 of ten bytes gives 18.
// The callers here compare an offset with length_ before they read at it.
std::int32_t ReferenceCursor::Skip(std::int32_t pos) const {
  switch (At(pos)) {
    case 0:
      return pos + 9;
    case 1:
      return pos + 2;
    case 2:
      return pos + 3 + U16(pos + 1);
    case 3:
      return Walk(pos + 1, nullptr);
    case 8:
      // Steps over the marker and the four count bytes; the declared count is ignored, and only
      // the end mark closes the array.
      return Walk(pos + 5, nullptr);
    case 10: {
      const std::int32_t n = S32(pos + 1);
      std::int32_t p = pos + 5;
      // A count of zero or less runs no round, so such an array ends right after its five-byte
      // header.
      for (std::int64_t i = 0; i < n; ++i) {
        if (p >= length_) return -1;
        p = Skip(p);
        if (p < 0) return -1;
      }
      return p;
    }
    default:
      return -1;
  }
}

std::int32_t ReferenceCursor::First(std::int32_t pos, std::string* key) const {
  key->clear();
  // Asks for nine bytes from pos on, even where the value is shorter.
  if (!Readable(pos)) return -1;
  switch (At(pos)) {
    case 3:
      return Entry(pos + 1, key);
    case 8:
      return Entry(pos + 5, key);
    case 10:
      if (S32(pos + 1) <= 0) return -1;
      *key = "0";
      return pos + 5;
    default:
      return -1;
  }
}

std::int32_t ReferenceCursor::Next(std::int32_t container, std::int32_t valuePos,
                                   std::string* key) const {
  key->clear();
  if (!Readable(container) || !Readable(valuePos)) return -1;
  switch (At(container)) {
    case 3:
    case 8: {
      const std::int32_t e = Skip(valuePos);
      if (e < 0 || !Readable(e)) return -1;
      return Entry(e, key);
    }
    case 10: {
      const std::int64_t n = S32(container + 1);
      std::int32_t p = container + 5;
      // Elements have no stored index, so they are walked from the first. With n = 3, valuePos at
      // the second element matches in round 2 and gives key "2"; the last element matches no round
      // and gives -1.
      for (std::int64_t i = 1; i <= n - 1; ++i) {
        if (p >= length_) return -1;
        const std::int32_t q = Skip(p);
        // Tested before q, so when the element at valuePos cannot be skipped the answer is -1 with
        // the key already set.
        if (p == valuePos) {
          *key = std::to_string(i);
          return q;
        }
        if (q < 0) return -1;
        p = q;
      }
      return -1;
    }
    default:
      return -1;
  }
}

bool ReferenceCursor::Count(std::int32_t pos, std::int32_t* out) const {
  *out = 0;
  if (!Readable(pos)) return false;
  switch (At(pos)) {
    // These two give the declared count unchecked, even a negative one; an object declares none
    // and is walked to its end mark.
    case 8:
    case 10:
      *out = S32(pos + 1);
      return true;
    case 3: {
      std::int32_t counted = 0;
      if (Walk(pos + 1, &counted) < 0) return false;
      *out = counted;
      return true;
    }
    default:
      return false;
  }
}

std::int32_t ReferenceCursor::S32(std::int32_t p) const {
  const std::uint32_t u = std::uint32_t{At(p)} << 24 | std::uint32_t{At(p + 1)} << 16 |
                          std::uint32_t{At(p + 2)} << 8 | At(p + 3);
  // Above 0x7FFFFFFF, 2^32 is taken off: 0xFFFFFFFF becomes -1.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(u) -
                                   (u > 0x7FFFFFFFu ? (std::int64_t{1} << 32) : 0));
}

std::int32_t ReferenceCursor::Entry(std::int32_t head, std::string* key) const {
  const std::int32_t k = U16(head);
  const std::int32_t v = head + 2 + k;
  // The bound comes first, so that At(v) reads inside the payload.
  if (v >= length_ || k < 1 || k > 254 || At(v) == 9) return -1;
  key->assign(reinterpret_cast<const char*>(bytes_.data()) + head + 2, static_cast<std::size_t>(k));
  return v;
}

std::int32_t ReferenceCursor::Walk(std::int32_t p, std::int32_t* counted) const {
  std::int32_t count = 0;
  for (;;) {
    if (std::int64_t{p} + 3 > length_) return -1;
    const std::int32_t k = U16(p);
    p += 2 + k;
    if (p >= length_) return -1;
    // An empty key without an end mark is neither counted nor skipped as a value: the next round
    // reads a key length at p, where the marker stands.
    if (k > 0) {
      ++count;
      p = Skip(p);
      if (p < 0) return -1;
    } else if (At(p) == 9) {
      if (counted != nullptr) *counted = count;
      return p + 1;
    }
  }
}

}  // namespace orvane::test
