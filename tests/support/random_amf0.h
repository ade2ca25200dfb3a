// The random AMF0 that the walks are compared on: one seeded engine whose
// every choice is drawn by Below, so that a seed gives the same payloads on
// every platform. It makes small trees for the cursor and strict arrays for
// ElementAfter, and lends its choices to the hand messages that
// linear_decoding_test bends.
#ifndef ORVANE_TESTS_SUPPORT_RANDOM_AMF0_H
#define ORVANE_TESTS_SUPPORT_RANDOM_AMF0_H

#include <cstddef>
#include <cstdint>
#include <random>

#include "wire_kit/amf0_writer.h"

namespace orvane::test {

class RandomAmf0 {
 public:
  explicit RandomAmf0(std::uint32_t seed) : rng_(seed) {}

  // Small AMF0 trees with wrong counts, missing end marks, empty keys and
  // unknown markers, then bytes changed and the end cut off; at most 64 bytes.
  amf0_writer::Bytes CursorPayload();
  // Strict arrays of every kind of element, some that no walk passes, with
  // declared counts right and wrong, behind a few bytes of prefix, sometimes
  // cut. The array begins at offset *arrayPos of the result.
  amf0_writer::Bytes StrictArrayPayload(std::int32_t* arrayPos);

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // An index into a container of size elements, drawn with Below like every other choice.
  std::size_t IndexBelow(std::size_t size) {
    return static_cast<std::size_t>(Below(static_cast<int>(size)));
  }
  double Between(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng_);
  }
  // In one of oneIn draws, one to three bytes changed: to bytes the walks
  // treat specially (Interesting) or to any byte.
  void ChangeSomeBytes(amf0_writer::Bytes& bytes, int oneIn, bool interesting);
  // In one of four draws, the end cut off at a random length.
  void MaybeCut(amf0_writer::Bytes& bytes);

 private:
  // Markers, the end mark and the bytes of small counts and lengths, or any byte.
  unsigned char Interesting();
  // The count of n elements, or in one of oneIn draws one more, one fewer,
  // negative, or the largest.
  std::uint32_t Count(int n, int oneIn, std::uint32_t negative);
  void Entries(amf0_writer::Writer& out, int depth);
  void Value(amf0_writer::Writer& out, int depth);
  void Element(amf0_writer::Writer& out, int depth);

  std::mt19937 rng_;
};

}  // namespace orvane::test

#endif
