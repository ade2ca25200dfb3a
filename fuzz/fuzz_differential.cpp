// DecodeHandMessage, in one pass over the payload, against the rule-by-rule
// reference walk through the cursor, on arbitrary payloads. Both decode the same
// buffer with the same capacity, with and without a volume, into outputs that
// start out alike; the run traps on the first difference in the result, the
// count or any byte of the records and the volume. The one-pass decoder then
// decodes again into outputs filled otherwise, and must write the same fields.
//
// As in fuzz_decode, the input is a payload and the stale bytes behind it
// (fuzz/stale_input.h), stored as the bridge stores one, and the storage from
// length + 4 on is poisoned: the cursor may read header
// bytes up to length + 3, and nothing past them.
#include <sanitizer/asan_interface.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/message_buffer.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/stale_input.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "wire_kit/reference_decoder.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;

using orvane::HandDecoder;
using orvane::MessageBuffer;

// More records than any payload can fill (a hand takes at least 89 bytes).
constexpr std::int32_t kAllHands = 1024;
constexpr unsigned char kFill = 0xA5;
constexpr unsigned char kOtherFill = 0x5A;

// One decoder's outputs: a hand array of exactly the capacity, so that ASan
// sees a write past it, and a volume. Kept from run to run.
struct Outputs {
  unsigned char* hands = new unsigned char[kAllHands * sizeof(HandRecord)];
  VolumeRecord* volume = new VolumeRecord;

  // The capacity's records sit at the end of the allocation.
  HandRecord* HandsFor(std::int32_t capacity) const {
    if (capacity <= 0) return nullptr;
    return reinterpret_cast<HandRecord*>(hands + (kAllHands - capacity) * sizeof(HandRecord));
  }
};

struct Decoded {
  std::int32_t result;
  std::int32_t count;
};

Decoded Decode(HandDecoder decode, const MessageBuffer& buffer, std::int32_t capacity,
               bool withVolume, const Outputs& out, unsigned char fill = kFill) {
  std::memset(out.hands, fill, kAllHands * sizeof(HandRecord));
  std::memset(out.volume, fill, sizeof *out.volume);
  std::int32_t count = capacity;
  const std::int32_t result =
      decode(withVolume ? out.volume : nullptr, &buffer, out.HandsFor(capacity), &count);
  return {result, count};
}

void CompareOn(const MessageBuffer& buffer, std::int32_t capacity, bool withVolume) {
  static const Outputs onePass;
  static const Outputs reference;
  const Decoded a = Decode(orvane::DecodeHandMessage, buffer, capacity, withVolume, onePass);
  const Decoded b =
      Decode(orvane::ReferenceDecodeHandMessage, buffer, capacity, withVolume, reference);
  Require(a.result == b.result);
  Require(a.count == b.count);
  Require(std::memcmp(onePass.hands, reference.hands, kAllHands * sizeof(HandRecord)) == 0);
  Require(std::memcmp(onePass.volume, reference.volume, sizeof(VolumeRecord)) == 0);

  // Outputs that start out different: every field of every record written
  // comes out the same, so a field that both decoders leave unwritten shows;
  // the rest, and an unwritten volume, keep each their own fill.
  static const Outputs again;
  const Decoded c =
      Decode(orvane::DecodeHandMessage, buffer, capacity, withVolume, again, kOtherFill);
  Require(c.result == a.result && c.count == a.count);
  const auto* first = reinterpret_cast<const HandRecord*>(onePass.HandsFor(capacity));
  const auto* second = reinterpret_cast<const HandRecord*>(again.HandsFor(capacity));
  for (std::int32_t i = 0; i < a.result; ++i) {
    HandRecord x = first[i];
    HandRecord y = second[i];
    Require(AllBytesAre(x.reserved, sizeof x.reserved, kFill));
    Require(AllBytesAre(y.reserved, sizeof y.reserved, kOtherFill));
    std::memset(x.reserved, 0, sizeof x.reserved);
    std::memset(y.reserved, 0, sizeof y.reserved);
    Require(std::memcmp(&x, &y, sizeof x) == 0);
  }
  const std::size_t written = static_cast<std::size_t>(a.result) * sizeof(HandRecord);
  const std::size_t room =
      capacity > 0 ? static_cast<std::size_t>(capacity) * sizeof(HandRecord) : 0;
  Require(AllBytesAre(reinterpret_cast<const unsigned char*>(second) + written, room - written,
                      kOtherFill));
  if (AllBytesAre(onePass.volume, sizeof(VolumeRecord), kFill)) {
    Require(AllBytesAre(again.volume, sizeof(VolumeRecord), kOtherFill));
  } else {
    Require(std::memcmp(onePass.volume, again.volume, sizeof(VolumeRecord)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MessageBuffer* const buffer = new MessageBuffer;
  if (!orvane::fuzz::StoreWithStaleTail(*buffer, data, size)) return 0;

  const std::int32_t untouchable = buffer->length + orvane::kCursorReadSlack + 1;
  ASAN_POISON_MEMORY_REGION(buffer->bytes + untouchable,
                            static_cast<std::size_t>(orvane::kBufferStorage - untouchable));

  // The capacities that tell the outcomes apart: none, negative, fewer than the
  // hands, all of them, and one the input chooses.
  const std::size_t payload = orvane::fuzz::PayloadBytes(size);
  const std::int32_t chosen = payload > 0 ? data[payload - 1] % 16 : 3;
  const std::int32_t capacities[] = {INT_MIN, -1, 0, 1, 2, chosen, kAllHands};
  for (std::int32_t capacity : capacities) {
    CompareOn(*buffer, capacity, true);
    CompareOn(*buffer, capacity, false);
  }

  ASAN_UNPOISON_MEMORY_REGION(buffer->bytes, sizeof buffer->bytes);
  return 0;
}
