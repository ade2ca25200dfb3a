// The AMF0 cursor's entry by entry walk, over the same byte view and with the
// same bounds as the library's reader (amf/amf0_reader.h): the reference
// decoder's and the tests' way through a payload. The library decodes in one
// pass (hand/hand_decoder.cpp) and links none of this.
//
// Stateless like the reader: each call takes offsets into the view; -1 (or
// false) is failure, and a failed call hands out the empty key. Key buffers
// hold kKeyBufferBytes.
//
//   const amf0::Walker walker(view);
//   char key[kKeyBufferBytes];
//   std::int32_t root = walker.RootOffset();              // -1: nothing to walk
//   for (std::int32_t value = walker.FirstEntry(root, key); value != -1;
//        value = walker.NextEntry(root, value, key)) {
//     double number = 0.0;
//     if (walker.ReadNumber(value, &number)) { /* the entry key holds a number */ }
//     if (walker.TypeAt(value) == amf0::kStrictArray) { /* walk it the same way */ }
//   }
#ifndef ORVANE_WIRE_KIT_AMF0_WALKER_H
#define ORVANE_WIRE_KIT_AMF0_WALKER_H

#include <cstdint>

#include "amf/amf0_reader.h"

namespace orvane {

// Every key the walk hands out fits a buffer of this many bytes, NUL included.
constexpr std::int32_t kKeyBufferBytes = 255;

namespace amf0 {

class Walker {
 public:
  explicit Walker(ByteView view) : reader_(view) {}

  std::int32_t RootOffset() const;
  std::int32_t TypeAt(std::int32_t pos) const;
  bool ReadNumber(std::int32_t pos, double* out) const;
  std::int32_t FirstEntry(std::int32_t pos, char* keyOut) const;
  std::int32_t NextEntry(std::int32_t containerPos, std::int32_t valuePos, char* keyOut) const;
  // NextEntry on the strict array at arrayPos, for a valuePos that the caller
  // reached as element index by FirstEntry and this step: only that element is
  // skipped, not the ones before it. Any other valuePos gives no defined result;
  // any other container fails.
  std::int32_t ElementAfter(std::int32_t arrayPos, std::int32_t index, std::int32_t valuePos,
                            char* keyOut) const;

  // The reader's own calls, on the same view.
  bool EntryCount(std::int32_t pos, std::int32_t* out) const {
    return reader_.EntryCount(pos, out);
  }
  std::int32_t SkipValue(std::int32_t pos) const { return reader_.SkipValue(pos); }

 private:
  Reader reader_;
};

}  // namespace amf0
}  // namespace orvane

#endif
