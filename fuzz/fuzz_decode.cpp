// The hand decoder and the AMF0 cursor under it, on arbitrary payloads.
//
// The input is a payload and the stale bytes an earlier message left behind
// it (fuzz/stale_input.h), stored as the bridge stores one. Every byte of the
// storage past the cursor's read slack (from length + 4 on) is poisoned while the input is
// walked: ASan reports any read there although the storage itself goes on to
// kBufferStorage. (ASan poisons the tail of an 8-byte granule exactly, so the
// poison starts at length + 4 itself, not at the next multiple of 8.)
//
// Besides ASan and UBSan, each run checks what the callers rely on and traps:
// the decoder against itself over several capacities and with or without a
// volume, the cursor's results against the encoding at many offsets and,
// offset for offset and key for key, against the reference cursor of the
// tests (tests/support/reference_cursor), which shares none of its code.
#include <sanitizer/asan_interface.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/stale_input.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tests/support/reference_cursor.h"
#include "tests/support/walker_of.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;
using orvane::fuzz::SameBytes;

using orvane::MessageBuffer;

using orvane::amf0::kArrayHeadBytes;
using orvane::amf0::kMinRootLength;
using orvane::amf0::kReadableSpan;
using orvane::amf0::kTypeSpan;
using orvane::amf0::LoadBigEndian16;
using orvane::amf0::LoadBigEndian64;
using orvane::amf0::Spans;
constexpr std::int32_t kMaxKeyBytes = orvane::kKeyBufferBytes - 1;

// A hand takes at least two points (marker, three one-letter number entries,
// end mark) and one number: no payload holds more hands than this, so a
// decode with this capacity stores every hand that passes.
constexpr std::int32_t kPointBytes = 1 + 3 * (2 + 1 + 9) + 3;
constexpr std::int32_t kHandBytes = 2 * kPointBytes + 9;
constexpr std::int32_t kAllHands = 1024;
static_assert(kAllHands > orvane::kPayloadCapacity / kHandBytes, "kAllHands covers every payload");

constexpr unsigned char kHandFill = 0xA5;
constexpr unsigned char kVolumeFillA = 0x5C;
constexpr unsigned char kVolumeFillB = 0xC3;
constexpr unsigned char kKeyFill = 0xFF;

// Checking a value costs walks over up to the whole payload: the tree walk
// visits fewer values in a large one, so that every input takes about as long.
constexpr int kWalkBudget = 128;
constexpr int kMinWalkBudget = 4;
constexpr std::int32_t kFullBudgetBytes = 1024;
constexpr int kWalkDepth = 32;

// A heap block of exactly byteCount bytes, so that ASan sees a write past it;
// none for 0 bytes, as a caller passes no array for no room.
class Block {
 public:
  explicit Block(std::size_t byteCount)
      : bytes_(byteCount > 0 ? new unsigned char[byteCount] : nullptr), size_(byteCount) {}
  ~Block() { delete[] bytes_; }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  const Block& Fill(unsigned char fill) const {
    if (size_ > 0) std::memset(bytes_, fill, size_);
    return *this;
  }

  template <typename T>
  T* As() const {
    return reinterpret_cast<T*>(bytes_);
  }
  const unsigned char* Bytes() const { return bytes_; }
  std::size_t Size() const { return size_; }

 private:
  unsigned char* bytes_;
  std::size_t size_;
};

// ---- the decoder ----

// As many bytes of kHandFill as the largest hand array holds.
const unsigned char* HandFillBytes() {
  static const Block& bytes = (new Block(kAllHands * sizeof(HandRecord)))->Fill(kHandFill);
  return bytes.Bytes();
}

// The hand array of one capacity, kept from run to run: a fresh block for
// every decode would only feed ASan's quarantine.
const Block& HandsFor(std::int32_t capacity, int copy) {
  constexpr int kCopies = 3;
  static Block* blocks[kCopies][kAllHands + 1] = {};
  const std::int32_t room = capacity > 0 ? capacity : 0;
  Block*& block = blocks[copy][room];
  if (block == nullptr) block = new Block(static_cast<std::size_t>(room) * sizeof(HandRecord));
  return block->Fill(kHandFill);
}

const Block& VolumeFor(int copy, unsigned char fill) {
  static Block* blocks[2] = {new Block(sizeof(VolumeRecord)), new Block(sizeof(VolumeRecord))};
  return blocks[copy]->Fill(fill);
}

struct Decoded {
  std::int32_t result;
  std::int32_t count;
};

// One decode into records just filled with kHandFill; checks what holds for
// any single call.
Decoded DecodeInto(const MessageBuffer& buffer, std::int32_t capacity, const Block& hands,
                   VolumeRecord* volume) {
  std::int32_t count = capacity;
  const std::int32_t result =
      orvane::DecodeHandMessage(volume, &buffer, hands.As<HandRecord>(), &count);
  const std::int32_t room = capacity > 0 ? capacity : 0;
  Require(count >= 0);
  Require(result >= 0 && result <= room && result <= count);

  const auto* records = hands.As<HandRecord>();
  for (std::int32_t i = 0; i < result; ++i) {
    Require(AllBytesAre(records[i].reserved, sizeof records[i].reserved, kHandFill));
  }
  const std::size_t written = static_cast<std::size_t>(result) * sizeof(HandRecord);
  Require(SameBytes(hands.Bytes() + written, HandFillBytes(), hands.Size() - written));
  return {result, count};
}

std::size_t RecordBytes(std::int32_t capacity) {
  return capacity > 0 ? static_cast<std::size_t>(capacity) * sizeof(HandRecord) : 0;
}

void CheckDecoder(const MessageBuffer& buffer, std::int32_t derivedCapacity) {
  // Two full decodes whose volumes start out different: an untouched volume
  // keeps each its own fill, a written one holds the same bytes in both.
  const Block& handsA = HandsFor(kAllHands, 0);
  const Block& handsB = HandsFor(kAllHands, 1);
  const Block& volumeA = VolumeFor(0, kVolumeFillA);
  const Block& volumeB = VolumeFor(1, kVolumeFillB);
  const Decoded full = DecodeInto(buffer, kAllHands, handsA, volumeA.As<VolumeRecord>());
  const Decoded again = DecodeInto(buffer, kAllHands, handsB, volumeB.As<VolumeRecord>());
  Require(again.result == full.result && again.count == full.count);
  Require(SameBytes(handsA.Bytes(), handsB.Bytes(), handsA.Size()));

  const bool untouched = AllBytesAre(volumeA.Bytes(), volumeA.Size(), kVolumeFillA);
  if (untouched) {
    Require(AllBytesAre(volumeB.Bytes(), volumeB.Size(), kVolumeFillB));
  } else {
    Require(std::memcmp(volumeA.Bytes(), volumeB.Bytes(), volumeA.Size()) == 0);
  }
  // A refused frame, or a hand that fails, keeps the volume out.
  if (full.count == 0 || full.result < full.count) Require(untouched);
  if (full.count == 0) Require(full.result == 0);

  // Without a volume the hands come out the same.
  {
    const Block& hands = HandsFor(kAllHands, 2);
    const Decoded bare = DecodeInto(buffer, kAllHands, hands, nullptr);
    Require(bare.result == full.result && bare.count == full.count);
    Require(SameBytes(hands.Bytes(), handsA.Bytes(), hands.Size()));
  }

  // A smaller array gets the front of the same records, and the same volume.
  const std::int32_t capacities[] = {0, -5, INT_MIN, 1, 4, 64, derivedCapacity};
  for (std::int32_t capacity : capacities) {
    const Block& hands = HandsFor(capacity, 2);
    const Block& volume = VolumeFor(1, kVolumeFillA);
    const Decoded some = DecodeInto(buffer, capacity, hands, volume.As<VolumeRecord>());
    const std::int32_t room = capacity > 0 ? capacity : 0;
    Require(some.count == full.count);
    Require(some.result == (full.result < room ? full.result : room));
    Require(SameBytes(hands.Bytes(), handsA.Bytes(), RecordBytes(some.result)));
    Require(std::memcmp(volume.Bytes(), volumeA.Bytes(), volume.Size()) == 0);
  }
}

void CheckHandId(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return;
  double value = 0.0;
  std::memcpy(&value, data, sizeof value);
  const std::int32_t id = orvane::HandIdFromNumber(value);
  if (std::isnan(value)) {
    Require(id == 0);
  } else if (value >= 2147483648.0) {
    Require(id == INT32_MAX);
  } else if (value <= -2147483649.0) {
    Require(id == INT32_MIN);
  } else {
    Require(static_cast<double>(id) == std::trunc(value));
  }
}

// ---- the cursor ----

// The key the cursor handed out (its bytes and a NUL, which may follow a NUL
// of the key's own) is the reference's.
bool SameKey(const char* key, const std::string& reference) {
  return reference.size() < static_cast<std::size_t>(orvane::kKeyBufferBytes) &&
         std::memcmp(key, reference.data(), reference.size()) == 0 && key[reference.size()] == '\0';
}

class CursorCheck {
 public:
  CursorCheck(const MessageBuffer& buffer, const orvane::test::ReferenceCursor& reference)
      : b_(buffer), reference_(reference), size_(buffer.length), key_(orvane::kKeyBufferBytes) {}

  void Root() const { Require(WalkerOf(b_).RootOffset() == (size_ >= kMinRootLength ? 0 : -1)); }

  std::int32_t TypeAt(std::int32_t pos) const {
    const std::int32_t type = WalkerOf(b_).TypeAt(pos);
    Require(type == (Spans(pos, kTypeSpan, size_) ? b_.bytes[pos] : -1));
    return type;
  }

  void ReadNumber(std::int32_t pos) const {
    Require(!WalkerOf(b_).ReadNumber(pos, nullptr));
    double value = 1.5;
    const bool read = WalkerOf(b_).ReadNumber(pos, &value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool expected =
        Spans(pos, kReadableSpan, size_) && b_.bytes[pos] == orvane::amf0::kNumber;
    Require(read == expected);
    if (!read) {
      Require(bits == 0);
      return;
    }
    const std::uint64_t stored = LoadBigEndian64(b_.bytes + pos + 1);
    Require(bits == stored);
  }

  std::int32_t SkipValue(std::int32_t pos) const {
    const std::int32_t end = WalkerOf(b_).SkipValue(pos);
    Require(end == -1 || end > pos);
    if (pos < 0 || pos >= size_) return end;
    Require(end == reference_.Skip(pos));
    const unsigned char* value = b_.bytes + pos;
    switch (value[0]) {
      case orvane::amf0::kNumber:
        Require(end == pos + 9);
        break;
      case orvane::amf0::kBoolean:
        Require(end == pos + 2);
        break;
      case orvane::amf0::kString:
        Require(end == pos + 3 + LoadBigEndian16(value + 1));
        break;
      case orvane::amf0::kObject:
      case orvane::amf0::kEcmaArray:
        Require(end <= size_);  // its end mark was read
        break;
      case orvane::amf0::kStrictArray:
        if (orvane::ReadBigEndian32(value + 1) <= 0) Require(end == pos + kArrayHeadBytes);
        break;
      default:
        Require(end == -1);
        break;
    }
    return end;
  }

  void EntryCount(std::int32_t pos) const {
    Require(!WalkerOf(b_).EntryCount(pos, nullptr));
    std::int32_t count = 0x7EADBEEF;
    const bool counted = WalkerOf(b_).EntryCount(pos, &count);
    if (!counted) Require(count == 0);
    std::int32_t referenceCount = 0;
    Require(counted == reference_.Count(pos, &referenceCount) && count == referenceCount);
    if (!Spans(pos, kReadableSpan, size_)) {
      Require(!counted);
      return;
    }
    switch (b_.bytes[pos]) {
      case orvane::amf0::kEcmaArray:
      case orvane::amf0::kStrictArray:
        Require(counted && count == orvane::ReadBigEndian32(b_.bytes + pos + 1));
        break;
      case orvane::amf0::kObject:
        // Counting walks the object exactly as skipping it does.
        Require(counted == (WalkerOf(b_).SkipValue(pos) != -1));
        if (counted) Require(count >= 0 && count <= size_);
        break;
      default:
        Require(!counted);
        break;
    }
  }

  std::int32_t FirstEntry(std::int32_t pos) {
    char* key = BlankKey();
    const std::int32_t value = WalkerOf(b_).FirstEntry(pos, key);
    Require(WalkerOf(b_).FirstEntry(pos, nullptr) == value);
    std::string referenceKey;
    Require(value == reference_.First(pos, &referenceKey));
    if (value != -1) Require(SameKey(key, referenceKey));
    if (value == -1) {
      Require(key[0] == '\0');
      return value;
    }
    Require(Spans(pos, kReadableSpan, size_));
    switch (b_.bytes[pos]) {
      case orvane::amf0::kObject:
        RequireEntry(pos + 1, value, key);
        break;
      case orvane::amf0::kEcmaArray:
        RequireEntry(pos + kArrayHeadBytes, value, key);
        break;
      case orvane::amf0::kStrictArray:
        Require(orvane::ReadBigEndian32(b_.bytes + pos + 1) > 0);
        Require(value == pos + kArrayHeadBytes && std::strcmp(key, "0") == 0);
        break;
      default:
        Require(false);
    }
    return value;
  }

  std::int32_t NextEntry(std::int32_t container, std::int32_t valuePos) {
    char* key = BlankKey();
    const std::int32_t next = WalkerOf(b_).NextEntry(container, valuePos, key);
    Require(WalkerOf(b_).NextEntry(container, valuePos, nullptr) == next);
    std::string referenceKey;
    Require(next == reference_.Next(container, valuePos, &referenceKey));
    if (next != -1) Require(SameKey(key, referenceKey));
    const bool reachable =
        Spans(container, kReadableSpan, size_) && Spans(valuePos, kReadableSpan, size_);
    const int marker = reachable ? b_.bytes[container] : -1;
    if (marker == orvane::amf0::kStrictArray) {
      // The index of the following element, even where that element is bad.
      Require(key[0] == '\0' || IsIndex(key));
      if (next != -1) Require(IsIndex(key) && next == WalkerOf(b_).SkipValue(valuePos));
      return next;
    }
    if (next == -1) {
      Require(key[0] == '\0');
      return next;
    }
    Require(marker == orvane::amf0::kObject || marker == orvane::amf0::kEcmaArray);
    const std::int32_t head = WalkerOf(b_).SkipValue(valuePos);
    Require(Spans(head, kReadableSpan, size_));
    RequireEntry(head, next, key);
    return next;
  }

  // Follows the value tree from pos, checking each operation on the way.
  void Walk(std::int32_t pos, int depth, int* budget) {
    if (*budget <= 0) return;
    --*budget;
    const std::int32_t type = TypeAt(pos);
    ReadNumber(pos);
    EntryCount(pos);
    if (pos >= 0 && pos < size_) SkipValue(pos);
    const bool container = type == orvane::amf0::kObject || type == orvane::amf0::kEcmaArray ||
                           type == orvane::amf0::kStrictArray;
    if (!container || depth >= kWalkDepth) return;
    for (std::int32_t child = FirstEntry(pos); child != -1 && *budget > 0;
         child = NextEntry(pos, child)) {
      Walk(child, depth + 1, budget);
    }
  }

 private:
  char* BlankKey() {
    char* key = key_.As<char>();
    std::memset(key, kKeyFill, key_.Size());
    return key;
  }

  // The entry whose head (key length) is at head hands out value with key.
  void RequireEntry(std::int32_t head, std::int32_t value, const char* key) const {
    const std::int32_t keyBytes = LoadBigEndian16(b_.bytes + head);
    Require(keyBytes >= 1 && keyBytes <= kMaxKeyBytes);
    Require(value == head + 2 + keyBytes && value < size_);
    Require(b_.bytes[value] != orvane::amf0::kObjectEnd);
    Require(std::memcmp(key, b_.bytes + head + 2, static_cast<std::size_t>(keyBytes)) == 0);
    Require(key[keyBytes] == '\0');
  }

  // Decimal as "%d" writes a positive int32_t.
  static bool IsIndex(const char* key) {
    const std::size_t digits = std::strlen(key);
    if (digits < 1 || digits > 10 || (digits > 1 && key[0] == '0')) return false;
    for (std::size_t i = 0; i < digits; ++i) {
      if (key[i] < '0' || key[i] > '9') return false;
    }
    return true;
  }

  const MessageBuffer& b_;
  // The cursor as first described, over its own copy: each walk must end
  // where it ends, offset for offset.
  const orvane::test::ReferenceCursor& reference_;
  const std::int32_t size_;
  Block key_;  // exactly the key buffer the cursor's callers must supply
};

std::int32_t LittleEndian(const std::uint8_t* p, int byteCount) {
  std::uint32_t value = 0;
  for (int i = byteCount - 1; i >= 0; --i) value = value << 8 | p[i];
  std::int32_t result = 0;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

void CheckCursor(const MessageBuffer& buffer, const std::uint8_t* data, std::size_t size) {
  orvane::test::StaleTail tail;
  std::memcpy(tail.bytes, buffer.bytes + buffer.length, sizeof tail.bytes);
  const orvane::test::ReferenceCursor reference(
      orvane::amf0_writer::Bytes(buffer.bytes, buffer.bytes + buffer.length), tail);
  CursorCheck check(buffer, reference);
  check.Root();

  const std::int32_t length = buffer.length;
  std::int32_t probes[] = {0, 1, 4, 5, length - 9, length - 8, length - 4, length - 3, length - 2,
                           length - 1, length, length + 1, length + 3, -1, -9, INT32_MIN,
                           INT32_MIN + 1, INT32_MAX, INT32_MAX - 8, INT32_MAX - 2,
                           orvane::kPayloadCapacity, orvane::kBufferStorage,
                           // Offsets the input chooses: anywhere, and likely inside the payload.
                           0, 0, 0, 0};
  constexpr std::size_t kChosen = 4;
  std::int32_t* chosen = probes + (sizeof probes / sizeof probes[0]) - kChosen;
  if (size >= 4) {
    chosen[0] = LittleEndian(data, 4);
    chosen[1] = LittleEndian(data + size - 4, 4);
    chosen[2] = LittleEndian(data + 1, 2) % (length + 1);
    chosen[3] = LittleEndian(data + size - 2, 2) % (length + 1);
  }

  for (std::int32_t pos : probes) {
    check.TypeAt(pos);
    check.ReadNumber(pos);
    check.EntryCount(pos);
    check.SkipValue(pos);
    check.FirstEntry(pos);
    check.NextEntry(0, pos);
    check.NextEntry(pos, chosen[2]);
  }

  // From offset 0 even when RootOffset refuses: the cursor must refuse too.
  int budget = kWalkBudget;
  if (length > kFullBudgetBytes) budget = kWalkBudget * kFullBudgetBytes / length;
  if (budget < kMinWalkBudget) budget = kMinWalkBudget;
  check.Walk(0, 0, &budget);
}

// The bytes behind the payload steer nothing the caller sees: with zeros
// there, a decode writes the same result, count, records and volume.
void CheckSlackSteersNothing(MessageBuffer& buffer) {
  const Block& stale = HandsFor(kAllHands, 0);
  const Block& staleVolume = VolumeFor(0, kVolumeFillA);
  const Decoded behindStale = DecodeInto(buffer, kAllHands, stale, staleVolume.As<VolumeRecord>());
  orvane::fuzz::ZeroStaleTail(buffer);
  const Block& zeros = HandsFor(kAllHands, 1);
  const Block& zerosVolume = VolumeFor(1, kVolumeFillA);
  const Decoded behindZeros = DecodeInto(buffer, kAllHands, zeros, zerosVolume.As<VolumeRecord>());
  Require(behindStale.result == behindZeros.result && behindStale.count == behindZeros.count);
  Require(SameBytes(stale.Bytes(), zeros.Bytes(), stale.Size()));
  Require(std::memcmp(staleVolume.Bytes(), zerosVolume.Bytes(), staleVolume.Size()) == 0);
}

}  // namespace

// The input: a payload and the stale bytes behind it (fuzz/stale_input.h).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One buffer for the whole run, on the heap like the bridge's.
  static MessageBuffer* const buffer = new MessageBuffer;

  const std::size_t payload = orvane::fuzz::PayloadBytes(size);
  if (payload > static_cast<std::size_t>(orvane::kPayloadCapacity)) {
    const std::int32_t before = buffer->length;
    Require(!orvane::fuzz::StoreWithStaleTail(*buffer, data, size));
    Require(buffer->length == before);
    return 0;
  }
  Require(orvane::fuzz::StoreWithStaleTail(*buffer, data, size));
  Require(buffer->length == static_cast<std::int32_t>(payload));

  const std::int32_t untouchable = buffer->length + orvane::kCursorReadSlack + 1;
  ASAN_POISON_MEMORY_REGION(buffer->bytes + untouchable,
                            static_cast<std::size_t>(orvane::kBufferStorage - untouchable));

  CheckHandId(data, payload);
  CheckCursor(*buffer, data, payload);
  CheckDecoder(*buffer, payload > 0 ? data[payload - 1] : 0);
  CheckSlackSteersNothing(*buffer);

  ASAN_UNPOISON_MEMORY_REGION(buffer->bytes, sizeof buffer->bytes);
  return 0;
}
