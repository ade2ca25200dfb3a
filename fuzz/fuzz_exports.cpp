// The exports, through the bridge, over a fake platform layer
// (fake_platform.cpp) whose every outcome the input decides: which waits for
// the mutex succeed, time out, find it abandoned or fail; whether the named
// objects exist and open; how large the view is; how the clock moves. Between
// calls the input rewrites the section as peers would. The input:
//
//   [0]      bit 0: the mutex exists, bit 1: the section exists
//   [1..2]   n, the length of the platform's script (little-endian)
//   n bytes  the script (see fake_platform.cpp: one byte an outcome)
//   the rest calls and rewrites, each an operation byte and its arguments:
//     0 Start   1 GetData c   2 GetFrame c i   3 WaitForFrame t   4 Stop
//     5 post a message: addressee, stamp, length (2 bytes), payload
//     6 write bytes: offset (2 bytes), length, bytes
//     7 a peer clears the message (even) or wipes the list (odd)
//
// Each call is checked against the contract of orvane.h and the channel's
// rules, and a violation traps:
//   - Orvane_GetData's and Orvane_GetFrame's result is at most the capacity;
//     the count, records and volume stay as they were when nothing was
//     decoded; otherwise they hold exactly what the decoder writes for the
//     inbound message, and every record past the result keeps its canary;
//   - after a start that registered, our name is listed (or the list had no
//     room); after a stop that had the lock it is listed once less, and a
//     message addressed to us is cleared; a stop without the lock writes
//     nothing;
//   - the frame sequence never decreases while the library runs, and isNew is
//     1 exactly when a decoding call hands a frame beyond the one handed last;
//     a wait reports a frame exactly when one is unhanded, and times out only
//     after its whole timeout on the clock;
//   - the mutex is never held after a call, and after Orvane_Stop every
//     handle, view and sleep timer is given back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/process_bridge.h"
#include "channel/segment.h"
#include "fuzz/fake_platform.h"
#include "fuzz/fuzz_checks.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tools/peer/message.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;

namespace seg = orvane::segment;
using orvane::theBridge;

constexpr std::int32_t kSlots = 16;
constexpr std::int32_t kCapacityBias = 2;  // capacities -2 to 13
constexpr unsigned char kCanary = 0xC5;
constexpr unsigned kNullVolume = 0x10;
constexpr unsigned kNullCount = 0x20;
constexpr unsigned kNullHands = 0x40;
// The frame info's sizes a caller may set; the last choice passes no info.
constexpr std::uint32_t kInfoSizes[] = {sizeof(OrvaneFrameInfo), 16, 0, 44, 4};
constexpr std::uint8_t kInfoChoices = sizeof kInfoSizes / sizeof kInfoSizes[0] + 1;
constexpr std::uint32_t kMaxWaitMs = 8;
const char* const kAddressees[] = {seg::kListenerName, seg::kFallbackListenerName,
                                   "localhost:Other"};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Little16() {
    const std::uint32_t low = Byte();
    return low | static_cast<std::uint32_t>(Byte()) << 8;
  }
  // Up to n bytes from here on, fewer where the input ends.
  const std::uint8_t* Take(std::size_t* n) {
    const std::size_t left = size_ - (at_ < size_ ? at_ : size_);
    if (*n > left) *n = left;
    const std::uint8_t* p = data_ + (at_ < size_ ? at_ : size_);
    at_ += *n;
    return p;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// How often name stands in the list as its writers lay it out, and whether
// one more name of its length would fit behind the list.
struct Listing {
  int occurrences;
  bool room;
};

Listing ListingOf(const unsigned char* section, const char* name) {
  const auto nameLength = static_cast<std::int32_t>(std::strlen(name));
  Listing listing = {0, false};
  std::int32_t off = seg::kListOffset;
  while (off < seg::kListEnd && section[off] != 0) {
    const void* nul = std::memchr(section + off, 0, static_cast<std::size_t>(seg::kListEnd - off));
    if (nul == nullptr) return listing;  // unterminated: full
    const auto stored =
        static_cast<std::int32_t>(static_cast<const unsigned char*>(nul) - (section + off));
    if (stored == nameLength &&
        std::memcmp(section + off, name, static_cast<std::size_t>(stored)) == 0) {
      ++listing.occurrences;
    }
    off += stored + 1;
  }
  listing.room = off < seg::kListEnd && nameLength < seg::kListEnd - off;
  return listing;
}

// What the run has seen of the frames.
struct Frames {
  std::uint64_t handed = 0;        // the sequence the last decoding call handed
  std::uint64_t lastReported = 0;  // the last sequence a frame info gave
};
Frames frames;

void RequireNothingHeldBeyondOneBridge() {
  const orvane::fake::Counts& held = orvane::fake::Held();
  Require(!held.mutexOwned);
  Require(held.mutexHandles >= 0 && held.mutexHandles <= 1);
  Require(held.sectionHandles >= 0 && held.sectionHandles <= 1);
  Require(held.views >= 0 && held.views <= 1);
  Require(held.sleepTimers >= 0 && held.sleepTimers <= 1);
}

void RequireNothingHeld() {
  const orvane::fake::Counts& held = orvane::fake::Held();
  Require(!held.mutexOwned && held.mutexHandles == 0 && held.sectionHandles == 0 &&
          held.views == 0 && held.sleepTimers == 0);
}

void Start() {
  orvane::ConnectionBridge* const before = theBridge;
  orvane::fake::ResetCallCounts();
  const std::int32_t result = Orvane_Start();
  Require(theBridge != nullptr);
  if (before != nullptr) {
    // A second start changes nothing and touches no object.
    Require(result == ORVANE_STARTED && theBridge == before);
    Require(orvane::fake::Held().acquisitions == 0);
    return;
  }
  frames = Frames{};
  Require(result == ORVANE_STARTED || result == ORVANE_NOT_JOINED);
  if (result == ORVANE_NOT_JOINED) {
    Require(theBridge->listenerName[0] == '\0');
    return;
  }
  Require(orvane::fake::Held().cleanAcquisitions == 1);
  Require(std::strcmp(theBridge->listenerName, seg::kListenerName) == 0);
  const Listing listing = ListingOf(orvane::fake::SectionBytes(), seg::kListenerName);
  Require(listing.occurrences >= 1 || !listing.room);
}

struct Records {
  HandRecord hands[kSlots];
  VolumeRecord volume;
  void Fill() {
    std::memset(hands, kCanary, sizeof hands);
    std::memset(&volume, kCanary, sizeof volume);
  }
};

// One GetData or GetFrame call with the capacity and the nulls that arg picks.
void Deliver(std::uint8_t arg, bool frame, std::uint8_t infoArg) {
  static Records out;
  static Records expected;
  out.Fill();
  const std::int32_t capacity = static_cast<std::int32_t>(arg & 0x0F) - kCapacityBias;
  const bool nullVolume = (arg & kNullVolume) != 0;
  const bool nullCount = (arg & kNullCount) != 0;
  const bool nullHands = (arg & kNullHands) != 0 && capacity <= 0;
  std::int32_t count = capacity;
  HandRecord* hands = nullHands ? nullptr : out.hands;
  VolumeRecord* volume = nullVolume ? nullptr : &out.volume;
  std::int32_t* countArg = nullCount ? nullptr : &count;

  OrvaneFrameInfo info;
  std::memset(&info, kCanary, sizeof info);
  const std::uint8_t infoChoice = infoArg % kInfoChoices;
  const bool nullInfo = infoChoice == kInfoChoices - 1;
  const std::uint32_t infoSize = nullInfo ? 0 : kInfoSizes[infoChoice];
  info.size = infoSize;

  const bool started = theBridge != nullptr;
  const std::uint64_t handedBefore = frames.handed;
  orvane::fake::ResetCallCounts();
  const std::int32_t result =
      frame ? Orvane_GetFrame(hands, volume, countArg, nullInfo ? nullptr : &info)
            : Orvane_GetData(hands, volume, countArg);
  Require(result >= 0 && result <= (capacity > 0 ? capacity : 0));

  // Decoding runs when the library is started and joined and the lock was had.
  const bool decoded = started && !nullCount && orvane::fake::Held().cleanAcquisitions == 1 &&
                       theBridge->listenerName[0] != '\0';
  if (!decoded) {
    Require(result == 0 && count == capacity);
    Require(AllBytesAre(&out, sizeof out, kCanary));
  } else {
    expected.Fill();
    std::int32_t expectedCount = capacity;
    const std::int32_t expectedResult =
        orvane::DecodeHandMessage(nullVolume ? nullptr : &expected.volume, theBridge->inbound,
                                  nullHands ? nullptr : expected.hands, &expectedCount);
    Require(result == expectedResult && count == expectedCount);
    Require(std::memcmp(&out, &expected, sizeof out) == 0);
    Require(AllBytesAre(out.hands + result,
                        static_cast<std::size_t>(kSlots - result) * sizeof(HandRecord), kCanary));
  }
  const std::uint64_t sequence = started ? theBridge->inboundSequence : 0;
  const bool isNew = decoded && sequence > handedBefore;
  if (decoded) frames.handed = sequence;
  if (!frame || nullInfo) return;

  // The frame facts, as far as the caller's size reaches; nothing past it.
  Require(info.size == infoSize);
  const std::size_t room = infoSize < sizeof info ? infoSize : sizeof info;
  const std::size_t untouchedFrom = room > sizeof info.size ? room : sizeof info.size;
  Require(AllBytesAre(reinterpret_cast<unsigned char*>(&info) + untouchedFrom,
                      sizeof info - untouchedFrom, kCanary));
  if (room < sizeof info) return;
  Require(info.sequence == sequence && info.sequence >= frames.lastReported);
  frames.lastReported = info.sequence;
  Require(info.isNew == (isNew ? 1 : 0));
  if (!started) {
    Require(info.state == ORVANE_STATE_NOT_STARTED);
  } else if (decoded) {
    Require(info.state == (sequence == 0               ? ORVANE_STATE_NO_MESSAGE
                           : theBridge->messagePending ? ORVANE_STATE_FRAME
                                                       : ORVANE_STATE_CLEARED));
  } else if (!nullCount) {
    Require(info.state == ORVANE_STATE_NOT_JOINED || info.state == ORVANE_STATE_LOCK_BUSY);
  }
  if (sequence != 0) {
    Require(info.receivedUs <= orvane::fake::Now());
    Require(info.ageUs <= orvane::fake::Now() - info.receivedUs);
  } else {
    Require(info.receivedUs == 0 && info.ageUs == 0 && info.timestamp == 0);
  }
}

void WaitForFrame(std::uint8_t arg) {
  const std::uint32_t timeoutMs = arg % kMaxWaitMs;
  const bool started = theBridge != nullptr;
  const std::uint64_t before = orvane::fake::Now();
  const std::int32_t result = Orvane_WaitForFrame(timeoutMs);
  if (!started) {
    Require(result == ORVANE_WAIT_NOT_STARTED);
    return;
  }
  const bool unhanded = theBridge->inboundSequence > frames.handed;
  Require(result == (unhanded ? ORVANE_WAIT_FRAME : ORVANE_WAIT_TIMED_OUT));
  if (result == ORVANE_WAIT_TIMED_OUT) {
    Require(orvane::fake::Now() - before >= std::uint64_t{timeoutMs} * 1000);
  }
}

void Stop() {
  static std::vector<unsigned char> before(orvane::fake::kBackingBytes);
  const bool started = theBridge != nullptr;
  char name[orvane::kNameFieldBytes] = {};
  bool mapped = false;
  Listing listing = {0, false};
  bool forUs = false;
  if (started) {
    std::memcpy(name, theBridge->listenerName, sizeof name);
    mapped = theBridge->IsSegmentMapped() == 1;
  }
  const unsigned char* section = orvane::fake::SectionBytes();
  const std::uint32_t sectionBytes = orvane::fake::SectionByteCount();
  std::memcpy(before.data(), section, sectionBytes);
  if (mapped && name[0] != '\0') {
    listing = ListingOf(section, name);
    char addressee[seg::kEnvelopeNameBytes];
    forUs = seg::ReadEnvelope(section, addressee, seg::kEnvelopeNameBytes, nullptr) == 1 &&
            std::strcmp(addressee, name) == 0;
  }

  orvane::fake::ResetCallCounts();
  Orvane_Stop();
  Require(theBridge == nullptr);
  RequireNothingHeld();
  frames = Frames{};

  const unsigned char* after = orvane::fake::SectionBytes();
  if (!mapped || name[0] == '\0' || orvane::fake::Held().cleanAcquisitions == 0) {
    Require(std::memcmp(after, before.data(), sectionBytes) == 0);
    return;
  }
  const int expected = listing.occurrences > 0 ? listing.occurrences - 1 : 0;
  Require(ListingOf(after, name).occurrences == expected);
  if (forUs) Require(seg::PendingMessageLength(after) == 0);
}

// ---- the peers' side ----

void Post(Input& in) {
  const char* addressee = kAddressees[in.Byte() % 3];
  const std::uint32_t stamp = in.Byte();
  std::size_t length = in.Little16();
  const std::uint8_t* payload = in.Take(&length);
  const std::vector<unsigned char> message = orvane::peer::BuildMessage(
      addressee, orvane::hand::kMethodName, std::vector<unsigned char>(payload, payload + length));
  seg::PlaceMessage(orvane::fake::SectionBytes(), message.data(),
                    static_cast<std::uint32_t>(message.size()), stamp);
}

void Write(Input& in) {
  const std::uint32_t offset = in.Little16();
  std::size_t length = in.Byte();
  const std::uint8_t* bytes = in.Take(&length);
  const std::uint32_t size = orvane::fake::SectionByteCount();
  if (offset >= size) return;
  if (length > size - offset) length = size - offset;
  std::memcpy(orvane::fake::SectionBytes() + offset, bytes, length);
}

void PeerClears(std::uint8_t arg) {
  unsigned char* section = orvane::fake::SectionBytes();
  if (arg % 2 == 0) {
    seg::StoreLittleEndian32(section + seg::kTimestampOffset, 0);
    seg::StoreLittleEndian32(section + seg::kMessageLengthOffset, 0);
  } else {
    std::memset(section + seg::kListOffset, 0,
                static_cast<std::size_t>(seg::kListEnd - seg::kListOffset));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Require(Orvane_GetVersion() == ORVANE_VERSION);
  Input in(data, size);
  const std::uint8_t setup = in.Byte();
  std::size_t scriptBytes = in.Little16();
  const std::uint8_t* script = in.Take(&scriptBytes);
  orvane::fake::Begin(script, scriptBytes, (setup & 1) != 0, (setup & 2) != 0);
  frames = Frames{};

  while (!in.Empty()) {
    switch (in.Byte() % 8) {
      case 0:
        Start();
        break;
      case 1:
        Deliver(in.Byte(), false, 0);
        break;
      case 2: {
        const std::uint8_t arg = in.Byte();
        Deliver(arg, true, in.Byte());
        break;
      }
      case 3:
        WaitForFrame(in.Byte());
        break;
      case 4:
        Stop();
        break;
      case 5:
        Post(in);
        break;
      case 6:
        Write(in);
        break;
      default:
        PeerClears(in.Byte());
        break;
    }
    RequireNothingHeldBeyondOneBridge();
  }
  Stop();
  return 0;
}
