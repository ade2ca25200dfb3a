// Hands and a volume, encoded with the tools' AMF0 writer as a tracker posts
// them, placed in a section behind the envelope, taken as Poll takes a
// message (the envelope read, the payload copied into the one inbound buffer
// that held the run before's message) and decoded: the records must be
// exactly what was encoded. The input:
//
//   [0]      the hand count (0 to 63)
//   [1]      the capacity, less 2 (-2 to 61)
//   then     doubles, 8 bytes each, little-endian: per hand the id, the position
//            and the normalised position; then the eight corners; zeros where
//            the input ends
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/message_buffer.h"
#include "channel/segment.h"
#include "fuzz/fuzz_checks.h"
#include "hand/hand_decoder.h"
#include "hand/hand_message.h"
#include "orvane.h"
#include "tools/peer/message.h"
#include "wire_kit/amf0_writer.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;

namespace seg = orvane::segment;
namespace w = orvane::amf0_writer;

constexpr int kMaxHands = 64;
constexpr std::int32_t kCapacityBias = 2;
constexpr unsigned char kCanary = 0x3C;
constexpr int kCorners = 8;

class Doubles {
 public:
  Doubles(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  double Next() {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof bits; ++i) {
      const std::size_t at = at_ + i;
      if (at < size_) bits |= static_cast<std::uint64_t>(data_[at]) << (8 * i);
    }
    at_ += sizeof bits;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  w::Point NextPoint() {
    const double x = Next();
    const double y = Next();
    return {x, y, Next()};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The id a record must hold: truncated toward zero, NaN as 0, clamped to int32_t.
std::int32_t ExpectedId(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(std::trunc(value));
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept from run to run, as the bridge keeps them.
  static unsigned char* const section = new unsigned char[seg::kListEnd]();
  static orvane::MessageBuffer* const inbound = new orvane::MessageBuffer;
  static HandRecord records[kMaxHands];
  static VolumeRecord volume;

  if (size < 2) return 0;
  const int handCount = data[0] % kMaxHands;
  const std::int32_t capacity = static_cast<std::int32_t>(data[1] % kMaxHands) - kCapacityBias;
  Doubles doubles(data + 2, size - 2);
  std::vector<w::Hand> hands(static_cast<std::size_t>(handCount));
  for (w::Hand& hand : hands) {
    hand.id = doubles.Next();
    hand.pos = doubles.NextPoint();
    hand.norm = doubles.NextPoint();
  }
  w::Corners corners;
  for (w::Point& corner : corners) corner = doubles.NextPoint();

  const std::vector<unsigned char> message = orvane::peer::BuildMessage(
      seg::kListenerName, orvane::hand::kMethodName, w::HandMessage(hands, corners));
  Require(seg::PlaceMessage(section, message.data(), static_cast<std::uint32_t>(message.size()),
                            static_cast<std::uint32_t>(size)));

  char addressee[seg::kEnvelopeNameBytes];
  std::int32_t payloadOffset = 0;
  Require(seg::ReadEnvelope(section, addressee, seg::kEnvelopeNameBytes, &payloadOffset) == 1);
  Require(std::strcmp(addressee, seg::kListenerName) == 0);
  const unsigned char* payload = nullptr;
  std::int32_t payloadLength = 0;
  Require(seg::GetInboundPayload(section, &payload, &payloadLength, payloadOffset) == 1);
  Require(inbound->Store(payload, static_cast<std::uint32_t>(payloadLength)));

  std::memset(records, kCanary, sizeof records);
  std::memset(&volume, kCanary, sizeof volume);
  std::int32_t count = capacity;
  const std::int32_t result =
      orvane::DecodeHandMessage(&volume, inbound, capacity > 0 ? records : nullptr, &count);

  const std::int32_t room = capacity > 0 ? capacity : 0;
  Require(count == handCount);
  Require(result == (handCount < room ? handCount : room));
  for (std::int32_t i = 0; i < result; ++i) {
    const w::Hand& hand = hands[static_cast<std::size_t>(i)];
    const HandRecord& record = records[i];
    Require(record.id == ExpectedId(hand.id));
    Require(AllBytesAre(record.reserved, sizeof record.reserved, kCanary));
    Require(SameBits(record.posX, hand.pos.x) && SameBits(record.posY, hand.pos.y) &&
            SameBits(record.posZ, hand.pos.z));
    Require(SameBits(record.normX, hand.norm.x) && SameBits(record.normY, hand.norm.y) &&
            SameBits(record.normZ, hand.norm.z));
  }
  Require(AllBytesAre(records + result,
                      static_cast<std::size_t>(kMaxHands - result) * sizeof(HandRecord), kCanary));
  // A frame of no hands is refused and leaves the volume alone; any other
  // carries it, whatever the capacity.
  if (handCount == 0) {
    Require(AllBytesAre(&volume, sizeof volume, kCanary));
    return 0;
  }
  for (int j = 0; j < kCorners; ++j) {
    const w::Point& corner = corners[static_cast<std::size_t>(j)];
    Require(SameBits(volume.corners[j][0], corner.x) && SameBits(volume.corners[j][1], corner.y) &&
            SameBits(volume.corners[j][2], corner.z));
  }
  return 0;
}
