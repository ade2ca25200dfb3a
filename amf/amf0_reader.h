// The AMF0 cursor that the library's decoder uses: a stateless reader over a
// byte view. It keeps no storage and no position of its own; each call takes
// offsets into the view and checks every read against its size; -1 (or
// false) is failure.
//
// The view's owner holds the bytes: a value's header bytes may be read up to
// kCursorReadSlack bytes past size without being tested (a strict array's count
// behind a marker at size - 1), so the storage behind size must cover them.
// What those bytes hold may be anything (an earlier message's tail): no result
// a caller uses depends on them.
//
//   const amf0::Reader reader(view);
//   const std::int32_t next = reader.SkipValue(pos);   // -1: not a whole value
//   std::int32_t entries = 0;
//   if (reader.EntryCount(pos, &entries)) { /* an object's entries, an array's count */ }
//
// The entry by entry walk over the same view is wire_kit/amf0_walker.h, which
// the library does not link.
#ifndef ORVANE_AMF_AMF0_READER_H
#define ORVANE_AMF_AMF0_READER_H

#include <cstdint>

namespace orvane {

// The cursor may read a value's header bytes up to offset size + 3 without
// testing them: a strict array's count behind a marker at size - 1.
constexpr std::int32_t kCursorReadSlack = 3;

namespace amf0 {

// The most bytes a view may span; a view that claims more (or a negative
// size) reads as empty, since every bound below relies on it.
constexpr std::int32_t kMaxViewBytes = 65536;

// size bytes at data, and kCursorReadSlack readable bytes behind them.
struct ByteView {
  const unsigned char* data;
  std::int32_t size;
};

// size as the cursor reads it: 0 when outside 0 to kMaxViewBytes.
inline std::int32_t ReadableSize(std::int32_t size) {
  return size < 0 || size > kMaxViewBytes ? 0 : size;
}

class Reader {
 public:
  explicit Reader(ByteView view) : bytes_(view.data), size_(ReadableSize(view.size)) {}

  const unsigned char* Bytes() const { return bytes_; }
  std::int32_t Size() const { return size_; }

  // The entries of the object at pos, or the count of the ECMA or strict array
  // there; false (and 0 in *out) for anything else or a walk that fails.
  bool EntryCount(std::int32_t pos, std::int32_t* out) const;
  // The offset just past the whole value at pos, or -1.
  std::int32_t SkipValue(std::int32_t pos) const;

 private:
  const unsigned char* bytes_;
  std::int32_t size_;
};

}  // namespace amf0
}  // namespace orvane

#endif
