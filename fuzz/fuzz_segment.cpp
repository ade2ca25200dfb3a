// The segment operations on an arbitrary section, as another process could
// have left it.
//
// The section is a heap block of exactly segment::kListEnd bytes, all that the
// library may touch, so ASan reports any access from kListEnd on. The input:
//
//   [0]      flags: bits 0-2 a small name capacity for ReadEnvelope (0 to 7),
//            bit 3 repeat the list bytes over the list region
//   [1..2]   how many of the section bytes go to the front (little-endian),
//            at most kListOffset: the header and the message area
//   [3..6]   a payload offset for GetInboundPayload (little-endian, signed)
//   [7]      with bit 3: how many bytes at the end of the list region stay 0,
//            so that the list can end anywhere near kListEnd
//   [8]      length of a listener name, then its bytes
//   the section bytes: the front part from offset 0, the rest from kListOffset
//
// Each operation is checked against what the channel's other processes and the
// bridge rely on, and a violation traps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/connection_bridge.h"
#include "channel/message_buffer.h"
#include "channel/segment.h"
#include "fuzz/fuzz_checks.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tests/support/bridge_probe.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;

using namespace orvane::segment;
using orvane::ConnectionBridge;
using orvane::amf0::kMarkerBytes;
using orvane::amf0::kStringHeadBytes;
using orvane::amf0::LoadBigEndian16;

constexpr std::size_t kSectionBytes = kListEnd;
constexpr std::int32_t kListRegionBytes = kListEnd - kListOffset;

constexpr unsigned kSmallCapacityMask = 0x07;
constexpr unsigned kRepeatListFlag = 0x08;
constexpr std::size_t kFlagsAt = 0;
constexpr std::size_t kFrontLengthAt = 1;
constexpr std::size_t kProbeOffsetAt = 3;
constexpr std::size_t kReserveAt = 7;
constexpr std::size_t kNameLengthAt = 8;
constexpr std::size_t kNameAt = 9;

constexpr const auto& kOwnName = orvane::segment::kListenerName;
constexpr unsigned char kNameFill = 0xAA;
constexpr std::int32_t kOffsetUnset = -12345;
constexpr std::int32_t kLengthUnset = -777;
constexpr std::int32_t kDecodeCapacity = 8;

// Pulls fields off the front of the input; missing bytes read as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint32_t LittleEndian(std::size_t at, int byteCount) const {
    std::uint32_t value = 0;
    for (int i = byteCount - 1; i >= 0; --i)
      value = value << 8 | Byte(at + static_cast<std::size_t>(i));
    return value;
  }
  unsigned char Byte(std::size_t at) const { return at < size_ ? data_[at] : 0; }
  const std::uint8_t* From(std::size_t at) const { return data_ + (at < size_ ? at : size_); }
  std::size_t Left(std::size_t at) const { return at < size_ ? size_ - at : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

std::int32_t AsSigned(std::uint32_t bits) {
  std::int32_t value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A heap block of exactly byteCount bytes, so that ASan sees an access past it
// (any access at all for 0 bytes).
class Block {
 public:
  Block(std::size_t byteCount, unsigned char fill)
      : bytes_(new unsigned char[byteCount]), size_(byteCount) {
    std::memset(bytes_, fill, size_);
  }
  ~Block() { delete[] bytes_; }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  unsigned char* Bytes() const { return bytes_; }
  char* Chars() const { return reinterpret_cast<char*>(bytes_); }
  std::size_t Size() const { return size_; }

 private:
  unsigned char* bytes_;
  std::size_t size_;
};

// Points the bridge at a section it did not map, and takes the view back before
// the bridge's destructor would unmap it.
class BorrowedView {
 public:
  BorrowedView(ConnectionBridge& bridge, unsigned char* section) : bridge_(bridge) {
    orvane::BridgeProbe::LendView(bridge_, section, static_cast<std::uint32_t>(kSectionBytes));
  }
  ~BorrowedView() { orvane::BridgeProbe::EndLoan(bridge_); }
  BorrowedView(const BorrowedView&) = delete;
  BorrowedView& operator=(const BorrowedView&) = delete;

 private:
  ConnectionBridge& bridge_;
};

// A copy of the whole section, to compare with after an operation.
struct Snapshot {
  unsigned char bytes[kSectionBytes];

  void Take(const unsigned char* section) { std::memcpy(bytes, section, kSectionBytes); }
  bool Same(const unsigned char* section, std::int32_t from, std::int32_t to) const {
    return std::memcmp(bytes + from, section + from, static_cast<std::size_t>(to - from)) == 0;
  }
  bool SameAll(const unsigned char* section) const { return Same(section, 0, kListEnd); }
};

// By memcmp: a loop of byte tests here would cost more than the operations
// under test, every comparison being traced for the fuzzer.
bool AllZero(const unsigned char* p, std::int32_t from, std::int32_t to) {
  static const unsigned char kZeros[kSectionBytes] = {};
  return std::memcmp(p + from, kZeros, static_cast<std::size_t>(to - from)) == 0;
}

void FillSection(unsigned char* section, const InputReader& in, std::size_t bodyAt) {
  std::memset(section, 0, kSectionBytes);
  const std::size_t body = in.Left(bodyAt);
  std::size_t front = in.LittleEndian(kFrontLengthAt, 2);
  if (front > static_cast<std::size_t>(kListOffset)) front = kListOffset;
  if (front > body) front = body;
  if (front > 0) std::memcpy(section, in.From(bodyAt), front);

  std::size_t list = body - front;
  if (list > static_cast<std::size_t>(kListRegionBytes)) list = kListRegionBytes;
  const std::uint8_t* listBytes = in.From(bodyAt + front);
  if (list == 0) return;
  if ((in.Byte(kFlagsAt) & kRepeatListFlag) == 0) {
    std::memcpy(section + kListOffset, listBytes, list);
    return;
  }
  const std::size_t filled = static_cast<std::size_t>(kListRegionBytes) - in.Byte(kReserveAt);
  for (std::size_t done = 0; done < filled; done += list) {
    const std::size_t room = filled - done;
    std::memcpy(section + kListOffset + done, listBytes, list < room ? list : room);
  }
}

// ---- the envelope ----

std::uint32_t MessageLength(const unsigned char* section) {
  return LoadLittleEndian32(section + kMessageLengthOffset);
}

// The name buffer after ReadEnvelope: untouched, or a NUL within capacity; on
// success the name's first capacity - 1 bytes and a NUL.
void CheckEnvelopeName(const unsigned char* section, const Block& name, std::int32_t capacity,
                       int result) {
  if (capacity < 1) {
    Require(result == 0 && AllBytesAre(name.Bytes(), name.Size(), kNameFill));
    return;
  }
  if (result == 0) {
    Require(AllBytesAre(name.Bytes(), name.Size(), kNameFill) ||
            std::memchr(name.Bytes(), 0, name.Size()) != nullptr);
    return;
  }
  const std::int32_t nameLength = LoadBigEndian16(section + kMessageAreaOffset + kMarkerBytes);
  const std::int32_t copied = nameLength < capacity - 1 ? nameLength : capacity - 1;
  Require(std::memcmp(name.Bytes(), section + kMessageAreaOffset + kStringHeadBytes,
                      static_cast<std::size_t>(copied)) == 0);
  Require(name.Bytes()[copied] == 0);
}

// The payload offset of an envelope whose three strings lie wholly before
// end, as the channel's posters write them; -1 for any other.
std::int32_t WellFormedPayloadOffset(const unsigned char* section, std::int32_t end) {
  std::int32_t at = kMessageAreaOffset;
  for (int i = 0; i < 3; ++i) {
    if (at > end - kStringHeadBytes || section[at] != orvane::amf0::kString) return -1;
    const std::int32_t body = LoadBigEndian16(section + at + kMarkerBytes);
    at += kStringHeadBytes;
    if (body > end - at) return -1;
    at += body;
  }
  return at;
}

struct EnvelopeResult {
  int result;
  std::int32_t payloadOffset;
};

EnvelopeResult CheckReadEnvelope(const ConnectionBridge& bridge, const unsigned char* section,
                                 std::int32_t smallCapacity) {
  const Block name(static_cast<std::size_t>(kEnvelopeNameBytes), kNameFill);
  std::int32_t offset = kOffsetUnset;
  const int result = bridge.ReadEnvelope(name.Chars(), kEnvelopeNameBytes, &offset);
  CheckEnvelopeName(section, name, kEnvelopeNameBytes, result);
  if (result == 0) Require(offset == kOffsetUnset);
  // A message that fits the area is read exactly when its envelope is whole;
  // any other length stands for no message at all.
  const std::uint32_t messageLength = MessageLength(section);
  if (messageLength >= 1 && messageLength <= static_cast<std::uint32_t>(kMessageAreaBytes)) {
    const std::int32_t expected = WellFormedPayloadOffset(
        section, kMessageAreaOffset + static_cast<std::int32_t>(messageLength));
    Require(result == (expected != -1 ? 1 : 0));
    if (result == 1) Require(offset == expected);
  } else {
    Require(result == 0);
  }

  // Unregister asks without an offset; the answer is the same.
  const Block again(static_cast<std::size_t>(kEnvelopeNameBytes), kNameFill);
  Require(bridge.ReadEnvelope(again.Chars(), kEnvelopeNameBytes, nullptr) == result);
  Require(std::memcmp(name.Bytes(), again.Bytes(), name.Size()) == 0);

  // A small buffer holds the front of the same name; the rest is the same.
  const std::int32_t capacities[] = {smallCapacity, 1, 0, -1};
  for (std::int32_t capacity : capacities) {
    const Block small(capacity > 0 ? static_cast<std::size_t>(capacity) : 0, kNameFill);
    std::int32_t smallOffset = kOffsetUnset;
    const int smallResult = bridge.ReadEnvelope(small.Chars(), capacity, &smallOffset);
    CheckEnvelopeName(section, small, capacity, smallResult);
    if (capacity >= 1) {
      Require(smallResult == result);
      Require(smallOffset == (result == 1 ? offset : kOffsetUnset));
    } else {
      Require(smallOffset == kOffsetUnset);
    }
  }
  return {result, offset};
}

// ---- the payload ----

void CheckPayload(const ConnectionBridge& bridge, const unsigned char* section,
                  std::int32_t payloadOffset, orvane::MessageBuffer& inbound) {
  static const unsigned char kUnsetTarget = 0;
  const unsigned char* pointer = &kUnsetTarget;
  std::int32_t length = kLengthUnset;
  const int result = bridge.GetInboundPayload(&pointer, &length, payloadOffset);
  const std::uint32_t messageLength = MessageLength(section);
  if (messageLength == 0) Require(result == 0);
  if (result == 0) {
    Require(pointer == &kUnsetTarget && length == kLengthUnset);
    return;
  }
  // The length as the channel defines it: the message's end less the offset,
  // in 32 bits.
  const std::uint32_t end = static_cast<std::uint32_t>(kMessageAreaOffset) + messageLength;
  Require(length == AsSigned(end - static_cast<std::uint32_t>(payloadOffset)));

  // The pointer never leaves the message area, nor does what it gives.
  const auto at = reinterpret_cast<std::uintptr_t>(pointer);
  const auto area = reinterpret_cast<std::uintptr_t>(section);
  Require(at >= area + kMessageAreaOffset && at <= area + kMessageAreaEnd);
  const bool storable = length >= 0 && length <= orvane::kPayloadCapacity;
  if (storable) {
    Require(pointer == section + payloadOffset);
    Require(static_cast<std::uintptr_t>(length) <= area + kMessageAreaEnd - at);
  }

  // As Poll copies it: the buffer takes exactly the lengths it can hold.
  Require(inbound.Store(pointer, static_cast<std::uint32_t>(length)) == storable);
  if (!storable) return;
  Require(std::memcmp(inbound.bytes, pointer, static_cast<std::size_t>(length)) == 0);

  HandRecord hands[kDecodeCapacity];
  std::int32_t count = kDecodeCapacity;
  const std::int32_t written = orvane::DecodeHandMessage(nullptr, &inbound, hands, &count);
  Require(written >= 0 && written <= kDecodeCapacity && written <= count);
}

// ---- the listener list ----

// The list as its writers lay it out, scanned for name.
struct ListScan {
  bool found;
  std::int32_t foundAt;
  bool terminated;   // false: a stored name runs to the end of the region
  std::int32_t end;  // where the next name would begin
};

ListScan ScanList(const unsigned char* section, const char* name, std::int32_t nameLength) {
  ListScan scan = {false, -1, true, kListOffset};
  std::int32_t off = kListOffset;
  while (off < kListEnd && section[off] != 0) {
    const void* nul = std::memchr(section + off, 0, static_cast<std::size_t>(kListEnd - off));
    if (nul == nullptr) {
      scan.terminated = false;
      break;
    }
    const auto stored =
        static_cast<std::int32_t>(static_cast<const unsigned char*>(nul) - (section + off));
    if (stored == nameLength &&
        std::memcmp(section + off, name, static_cast<std::size_t>(stored)) == 0) {
      scan.found = true;
      scan.foundAt = off;
      break;
    }
    off += stored + 1;
  }
  scan.end = off;
  return scan;
}

Snapshot before;
Snapshot after;

void CheckAddListener(ConnectionBridge& bridge, unsigned char* section, const char* name) {
  const auto nameLength = static_cast<std::int32_t>(std::strlen(name));
  const ListScan scan = ScanList(section, name, nameLength);
  before.Take(section);
  const int result = bridge.AddListener(name);
  Require(before.Same(section, 0, kListOffset));

  if (scan.found) {
    Require(result == 1 && before.SameAll(section));
  } else if (!scan.terminated || scan.end >= kListEnd || nameLength >= kListEnd - scan.end) {
    Require(result == 0 && before.SameAll(section));  // no room
  } else {
    // Appended where the list ended, and the rest of the region wiped.
    Require(result == 1);
    Require(before.Same(section, kListOffset, scan.end));
    Require(std::memcmp(section + scan.end, name, static_cast<std::size_t>(nameLength)) == 0);
    Require(AllZero(section, scan.end + nameLength, kListEnd));
  }

  if (result == 1) {
    // Listed now: a second call finds it and writes nothing.
    after.Take(section);
    Require(bridge.AddListener(name) == 1);
    Require(after.SameAll(section));
    if (nameLength > 0) Require(ScanList(section, name, nameLength).found);
  }
}

void CheckRemoveListener(ConnectionBridge& bridge, unsigned char* section, const char* name) {
  const auto nameLength = static_cast<std::int32_t>(std::strlen(name));
  const ListScan scan = ScanList(section, name, nameLength);
  before.Take(section);
  const int result = bridge.RemoveListener(name);
  Require(before.Same(section, 0, kListOffset));

  if (!scan.found) {
    Require(result == 0 && before.SameAll(section));
    return;
  }
  // The names behind it move down over it; the region's tail is zero.
  Require(result == 1);
  const std::int32_t gap = nameLength + 1;
  Require(before.Same(section, kListOffset, scan.foundAt));
  Require(std::memcmp(section + scan.foundAt, before.bytes + scan.foundAt + gap,
                      static_cast<std::size_t>(kListEnd - gap - scan.foundAt)) == 0);
  Require(AllZero(section, kListEnd - gap, kListEnd));
}

void CheckClearMessage(ConnectionBridge& bridge, unsigned char* section) {
  before.Take(section);
  bridge.ClearMessage();
  Require(before.Same(section, 0, kTimestampOffset));
  Require(AllZero(section, kTimestampOffset, kMessageAreaOffset));
  Require(before.Same(section, kMessageAreaOffset, kListEnd));

  char name[kEnvelopeNameBytes];
  Require(bridge.ReadEnvelope(name, kEnvelopeNameBytes, nullptr) == 0);
  const unsigned char* pointer = nullptr;
  std::int32_t length = 0;
  Require(bridge.GetInboundPayload(&pointer, &length, kMessageAreaOffset) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned char* const section = new unsigned char[kSectionBytes];
  static orvane::MessageBuffer* const inbound = new orvane::MessageBuffer;

  const InputReader in(data, size);
  const std::uint8_t flags = in.Byte(kFlagsAt);
  const auto probeOffset = AsSigned(in.LittleEndian(kProbeOffsetAt, 4));

  char inputName[orvane::kNameFieldBytes] = {};  // 255 bytes at most, and the NUL
  std::size_t nameLength = in.Byte(kNameLengthAt);
  if (nameLength > in.Left(kNameAt)) nameLength = in.Left(kNameAt);
  // A NUL inside cuts the name short.
  if (nameLength > 0) std::memcpy(inputName, in.From(kNameAt), nameLength);

  FillSection(section, in, kNameAt + nameLength);

  // One bridge for the whole run: its inbound buffer is a large allocation.
  static ConnectionBridge bridge;
  const BorrowedView view(bridge, section);

  before.Take(section);
  const EnvelopeResult envelope =
      CheckReadEnvelope(bridge, section, static_cast<std::int32_t>(flags & kSmallCapacityMask));
  Require(before.SameAll(section));

  if (envelope.result == 1) CheckPayload(bridge, section, envelope.payloadOffset, *inbound);
  const std::int32_t probes[] = {probeOffset, kMessageAreaOffset, kMessageAreaEnd, INT32_MIN,
                                 INT32_MAX};
  for (std::int32_t offset : probes) CheckPayload(bridge, section, offset, *inbound);
  Require(before.SameAll(section));

  CheckAddListener(bridge, section, kOwnName);
  CheckAddListener(bridge, section, inputName);
  CheckRemoveListener(bridge, section, inputName);
  CheckRemoveListener(bridge, section, kOwnName);

  CheckClearMessage(bridge, section);
  return 0;
}
