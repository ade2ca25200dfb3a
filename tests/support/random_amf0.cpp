/*
 * Builds AMF0 payloads, some well formed and some broken, from one random engine. The two payload
 * methods write a tree or an array through a Writer, with Value, Entries and Element recursing
 * down to a depth limit, and then may damage the bytes. The order of draws is part of the result:
 * adding, removing or moving one changes what a seed gives from there on.
 */
#include "tests/support/random_amf0.h"

#include <string>

namespace orvane::test {
namespace {

using amf0_writer::Bytes;
using amf0_writer::Writer;

constexpr std::size_t kMaxCursorPayloadBytes = 64;
constexpr int kMaxTreeDepth = 4;
constexpr int kMaxElementDepth = 2;
constexpr std::uint32_t kLargestCount = 0x7FFFFFFFu;

}  // namespace

Bytes RandomAmf0::CursorPayload() {
  Bytes bytes;
  // One payload in five is no tree but up to 39 loose bytes.
  if (Below(5) == 0) {
    bytes.resize(static_cast<std::size_t>(Below(40)));
    for (unsigned char& b : bytes) b = Interesting();
    return bytes;
  }
  Writer out;
  Value(out, 0);
  bytes = out.Data();
  ChangeSomeBytes(bytes, 2, true);
  MaybeCut(bytes);
  // The cap is a cut as well: a large tree may end in the middle of a value.
  if (bytes.size() > kMaxCursorPayloadBytes) bytes.resize(kMaxCursorPayloadBytes);
  return bytes;
}

Bytes RandomAmf0::StrictArrayPayload(std::int32_t* arrayPos) {
  Writer out;
  // Each boolean takes two bytes, so the array begins at 0, 2 or 4.
  for (int i = Below(3); i > 0; --i) out.Boolean(true);
  *arrayPos = static_cast<std::int32_t>(out.Data().size());
  const int n = Below(12);
  out.StrictArrayBegin(Count(n, 8, 0xFFFFFFFFu));
  for (int i = 0; i < n; ++i) Element(out, 0);
  Bytes bytes = out.Data();
  // The cut may fall before *arrayPos, so the array's marker need not be in the result.
  MaybeCut(bytes);
  return bytes;
}

void RandomAmf0::ChangeSomeBytes(Bytes& bytes, int oneIn, bool interesting) {
  if (Below(oneIn) != 0) return;
  // Below(3) gives 0 to 2 and the loop includes 0, hence one to three rounds; two may hit the same
  // byte. An empty payload has no index to draw.
  for (int i = Below(3); i >= 0 && !bytes.empty(); --i) {
    // The new byte is drawn before the index (the right of = comes first).
    bytes[IndexBelow(bytes.size())] =
        interesting ? Interesting() : static_cast<unsigned char>(Below(256));
  }
}

void RandomAmf0::MaybeCut(Bytes& bytes) {
  // The + 1 allows the full length, so a cut may remove nothing, and keeps the range valid for
  // empty bytes.
  if (Below(4) == 0)
    bytes.resize(static_cast<std::size_t>(Below(static_cast<int>(bytes.size()) + 1)));
}

unsigned char RandomAmf0::Interesting() {
  static const unsigned char kBytes[] = {0, 1, 2, 3, 5, 8, 9, 10, 0xFF};
  // Ten outcomes for nine table entries: the tenth draws any byte.
  const int i = Below(sizeof kBytes + 1);
  return i < static_cast<int>(sizeof kBytes) ? kBytes[i] : static_cast<unsigned char>(Below(256));
}

// Each wrong count has its own chance of one in oneIn, so with oneIn 8 half the counts are right.
// For n = 0, one fewer wraps to 0xFFFFFFFF, which is -1 when read as signed.
std::uint32_t RandomAmf0::Count(int n, int oneIn, std::uint32_t negative) {
  switch (Below(oneIn)) {
    case 0:
      return static_cast<std::uint32_t>(n + 1);
    case 1:
      return static_cast<std::uint32_t>(n - 1);
    case 2:
      return negative;
    case 3:
      return kLargestCount;
    default:
      return static_cast<std::uint32_t>(n);
  }
}

void RandomAmf0::Entries(Writer& out, int depth) {
  for (int i = Below(4); i > 0; --i) {
    out.Key(std::string(static_cast<std::size_t>(Below(4)), 'k'));
    Value(out, depth + 1);
  }
  // One time in eight the end mark is left out, and a walk runs on into whatever follows.
  if (Below(8) != 0) out.ObjectEnd();
}

void RandomAmf0::Value(Writer& out, int depth) {
  // At the depth limit only the first four cases, which have no children, can be drawn; this ends
  // the recursion.
  switch (Below(depth < kMaxTreeDepth ? 10 : 4)) {
    case 0:
      out.Number(Below(100));
      break;
    case 1:
      out.Boolean(Below(2) == 1);
      break;
    case 2:
      out.String(std::string(static_cast<std::size_t>(Below(4)), 's'));
      break;
    case 3:
      out.Raw({Interesting()});
      break;
    case 4:
    case 5:
      out.ObjectBegin();
      Entries(out, depth);
      break;
    case 6:
      out.EcmaArrayBegin(Count(Below(3), 10, 0x80000000u));
      Entries(out, depth);
      break;
    default: {
      const int n = Below(4);
      out.StrictArrayBegin(Count(n, 10, 0x80000000u));
      for (int i = 0; i < n; ++i) Value(out, depth + 1);
      break;
    }
  }
}

// Unlike Entries, this closes each object and ECMA array it opens; what is wrong here comes from
// strict array counts and the lone markers of case 3.
void RandomAmf0::Element(Writer& out, int depth) {
  switch (Below(depth < kMaxElementDepth ? 9 : 4)) {
    case 0:
      out.Number(Below(100));
      break;
    case 1:
      out.Boolean(false);
      break;
    case 2:
      out.String(std::string(static_cast<std::size_t>(Below(12)), 's'));
      break;
    case 3:
      out.Raw({static_cast<unsigned char>(Below(2) == 0 ? 0x05 : 0x09)});
      break;
    case 4:
    case 5:
      out.ObjectBegin().Key("x").Number(1);
      if (Below(2) == 0) Element(out.Key("k"), depth + 1);
      out.ObjectEnd();
      break;
    case 6:
      out.EcmaArrayBegin(1).Key("e");
      Element(out, depth + 1);
      out.ObjectEnd();
      break;
    default: {
      const int n = Below(3);
      out.StrictArrayBegin(Count(n, 8, 0xFFFFFFFFu));
      for (int i = 0; i < n; ++i) Element(out, depth + 1);
    }
  }
}

}  // namespace orvane::test
