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
// rules, with the expected outcome worked out from the section and the fake
// platform's outcomes alone (see "What the channel says" below), and a
// violation traps:
//   - Orvane_GetData's and Orvane_GetFrame's result is at most the capacity;
//     the count, records and volume stay as they were when nothing was
//     decoded; otherwise they hold exactly what the reference decoder writes
//     for the last message addressed to our name that the looks took, and
//     every record past the result keeps its canary; the frame info's
//     sequence, isNew, timestamp, receipt time and state follow from the same
//     (STALE while the latest frame is the message found on joining and no
//     look has seen the section change since);
//   - a frame a wait announced is handed by the next decoding call without a
//     wait for the lock, and without the lock at all while the section is as
//     the last look found it; a wait's looks take no lock on such a section;
//   - after a start that registered, our name is listed (or the list had no
//     room); after a stop that had the lock it is listed once less, and a
//     message addressed to us is cleared; a stop without the lock writes
//     nothing;
//   - the frame sequence never decreases while the library runs, and isNew is
//     1 exactly when a decoding call hands a frame beyond the one handed last;
//     a wait reports a frame exactly when one is unhanded, times out only
//     after its whole timeout on the clock, and ends within one look of it;
//   - no lock wait is bounded beyond the channel's second (the fake platform
//     checks), and none of a wait's beyond its deadline;
//   - the mutex is never held after a call, and after Orvane_Stop every
//     handle, view and sleep timer is given back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "channel/segment.h"
#include "fuzz/fake_platform.h"
#include "fuzz/fuzz_checks.h"
#include "hand/hand_message.h"
#include "orvane.h"
#include "tests/support/library_probe.h"
#include "tools/peer/message.h"
#include "wire_kit/reference_decoder.h"

namespace {

using orvane::fuzz::AllBytesAre;
using orvane::fuzz::Require;

namespace seg = orvane::segment;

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

// ---- What the channel says: the oracle ----
//
// The library's state as the section and the fake platform's outcomes imply
// it, never read from the library: each call's expected result is worked out
// from the section as it stood before the call (the segment functions that
// fuzz_segment checks read it), from what the fake platform let the call do,
// and from the rules of orvane.h. A new rule of the library changes one
// function here: Look (what a look takes), DeliveryState (the state a
// decoding call reports) or the wait's bounds in WaitForFrame.

// What a look under the lock finds in the section.
struct SectionMessage {
  // The header and the message area as they stand: a post changes them.
  // (The area's bytes up to the stored length; none for a length past it.)
  std::uint32_t storedLength;
  std::vector<unsigned char> area;
  bool pending;  // a message of a length that fits the area
  std::uint32_t stamp;
  bool whole;  // the envelope's strings are whole and the payload begins in it
  std::string addressee;
  std::vector<unsigned char> payload;
};

SectionMessage ReadSection() {
  const unsigned char* section = orvane::fake::SectionBytes();
  SectionMessage m{};
  m.storedLength = seg::LoadLittleEndian32(section + seg::kMessageLengthOffset);
  const std::uint32_t areaBytes =
      m.storedLength <= static_cast<std::uint32_t>(seg::kMessageAreaBytes) ? m.storedLength : 0;
  m.area.assign(section + seg::kMessageAreaOffset, section + seg::kMessageAreaOffset + areaBytes);
  m.pending = seg::PendingMessageLength(section) != 0;
  m.stamp = seg::MessageTimestamp(section);
  char addressee[seg::kEnvelopeNameBytes];
  std::int32_t payloadOffset = 0;
  const unsigned char* payload = nullptr;
  std::int32_t length = 0;
  m.whole = seg::ReadEnvelope(section, addressee, seg::kEnvelopeNameBytes, &payloadOffset) == 1 &&
            seg::GetInboundPayload(section, &payload, &length, payloadOffset) == 1 && length >= 0;
  if (m.whole) {
    m.addressee = addressee;
    m.payload.assign(payload, payload + length);
  }
  return m;
}

bool SameSection(const SectionMessage& a, const SectionMessage& b) {
  return a.stamp == b.stamp && a.storedLength == b.storedLength && a.area == b.area;
}

struct Expected {
  bool started = false;
  bool mutexOpen = false;  // the fake's count, after the last call
  bool mapped = false;
  std::string name;            // the listener name the library answers to; empty while not joined
  std::uint64_t sequence = 0;  // distinct messages taken since the start
  std::uint64_t handed = 0;    // the sequence the last decoding call handed
  std::uint32_t stamp = 0;     // of the latest message taken
  bool pending = false;        // what the last look that read the section found
  // The section as the last look under the lock (or the join) found it, and
  // whether a look has read it since joining.
  SectionMessage looked{};
  bool lookedSinceJoining = false;
  // A message was pending when the library joined, and no look has found the
  // section changed since: the latest frame is that message, its age unknown.
  bool untouchedSinceJoining = false;
  // The sequence a wait announced and no decoding call has handed yet; 0 for none.
  std::uint64_t announced = 0;
  // The latest message was taken within the call that ran over this span.
  std::uint64_t receivedFrom = 0;
  std::uint64_t receivedTo = 0;
  // The latest payload taken, in storage of the library's size over whatever
  // longer payloads before it left behind: what the decoder reads.
  orvane::MessageBuffer* inbound = nullptr;
  // The last sequence a frame info gave: it never goes back while started.
  std::uint64_t lastReported = 0;

  void Restart() {
    static orvane::MessageBuffer* const storage = new orvane::MessageBuffer;
    *this = Expected{};
    inbound = storage;
    std::memset(inbound->bytes, 0, sizeof inbound->bytes);
    std::memcpy(inbound->bytes, orvane::amf0::kEmptyObject, sizeof orvane::amf0::kEmptyObject);
    inbound->length = orvane::amf0::kEmptyObjectBytes;
  }
  void NoteHandles() {
    mutexOpen = orvane::fake::Held().mutexHandles == 1;
    mapped = orvane::fake::Held().views == 1;
  }
};
Expected expected;

// Joining under name, over the section m: a message pending now was posted
// before the library came.
void Join(const char* name, const SectionMessage& m) {
  expected.name = name;
  expected.looked = m;
  expected.lookedSinceJoining = false;
  expected.untouchedSinceJoining = m.pending;
}

// A look that held the lock, over the section m, during a call from `from` to
// `to`: a look that maps the section joins under the fallback name; a joined
// look notes whether the section changed since the last look, whether a
// message is pending, and takes one addressed to our name unless its stamp,
// length and bytes are all those of the message held.
void Look(const SectionMessage& m, std::uint64_t from, std::uint64_t to) {
  if (expected.name.empty()) {
    if (!expected.mapped) return;  // the section could not be opened: still outside
    Join(seg::kFallbackListenerName, m);
  }
  if (!SameSection(m, expected.looked)) expected.untouchedSinceJoining = false;
  expected.looked = m;
  expected.lookedSinceJoining = true;
  expected.pending = m.pending;
  if (!m.whole || m.addressee != expected.name) return;
  orvane::MessageBuffer& held = *expected.inbound;
  const auto length = static_cast<std::int32_t>(m.payload.size());
  const bool same = expected.sequence != 0 && m.stamp == expected.stamp && length == held.length &&
                    orvane::fuzz::SameBytes(m.payload.data(), held.bytes, m.payload.size());
  if (same) return;
  if (length > 0) std::memcpy(held.bytes, m.payload.data(), m.payload.size());
  held.length = length;
  ++expected.sequence;
  expected.stamp = m.stamp;
  expected.receivedFrom = from;
  expected.receivedTo = to;
}

std::int32_t LatestState() {
  if (expected.sequence == 0) return ORVANE_STATE_NO_MESSAGE;
  if (expected.untouchedSinceJoining) return ORVANE_STATE_STALE;
  return expected.pending ? ORVANE_STATE_FRAME : ORVANE_STATE_CLEARED;
}

// A frame the caller has not been handed, other than the message found on
// joining: what a wait reports.
bool FrameWaiting() {
  return expected.sequence > expected.handed && !expected.untouchedSinceJoining;
}

// The frame a wait announced, unhanded still: the next decoding call hands it
// (or a newer one) whatever the lock does.
bool HoldsAnnounced() {
  return expected.announced > expected.handed && expected.sequence >= expected.announced;
}

// Whether a look may skip the lock: the section reads as the last look under
// it found it, after a first look since joining.
bool LockNeedless(const SectionMessage& m) {
  return !expected.name.empty() && expected.lookedSinceJoining && SameSection(m, expected.looked);
}

// The state a GetData or GetFrame call reports: looked is whether it had the
// lock cleanly, announced whether it hands an announced frame.
std::int32_t DeliveryState(bool countGiven, bool looked, bool announced) {
  if (!expected.started) return ORVANE_STATE_NOT_STARTED;
  if (!countGiven) return expected.name.empty() ? ORVANE_STATE_NOT_JOINED : LatestState();
  if (!looked && !announced) {
    return expected.mutexOpen ? ORVANE_STATE_LOCK_BUSY : ORVANE_STATE_NOT_JOINED;
  }
  return expected.name.empty() ? ORVANE_STATE_NOT_JOINED : LatestState();
}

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

// A start joins exactly when it maps the section; it lists our name then (or
// the list has no room).
void Start() {
  orvane::ConnectionBridge* const before = orvane::LibraryProbe::Bridge();
  const bool wasStarted = expected.started;
  const SectionMessage section = ReadSection();
  orvane::fake::ResetCallCounts();
  const std::int32_t result = Orvane_Start();
  Require(orvane::LibraryProbe::Bridge() != nullptr);
  if (wasStarted) {
    // A second start changes nothing and touches no object.
    Require(result == ORVANE_STARTED && orvane::LibraryProbe::Bridge() == before);
    Require(orvane::fake::Held().acquisitions == 0);
    return;
  }
  expected.Restart();
  expected.started = true;
  expected.NoteHandles();
  Require(result == (expected.mapped ? ORVANE_STARTED : ORVANE_NOT_JOINED));
  if (!expected.mapped) return;
  Require(orvane::fake::Held().cleanAcquisitions == 1);
  Join(seg::kListenerName, section);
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
  static Records wanted;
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

  const SectionMessage section = ReadSection();
  const std::uint64_t from = orvane::fake::Now();
  const bool handsAnnounced = expected.started && !nullCount && HoldsAnnounced();
  const bool lockNeedless = LockNeedless(section);
  orvane::fake::ResetCallCounts();
  const std::int32_t result =
      frame ? Orvane_GetFrame(hands, volume, countArg, nullInfo ? nullptr : &info)
            : Orvane_GetData(hands, volume, countArg);
  Require(result >= 0 && result <= (capacity > 0 ? capacity : 0));

  // A call without a count looks at nothing; one with a count looks once. One
  // that hands an announced frame waits for no lock, and takes none at all
  // while the section is as the last look found it.
  const orvane::fake::Counts& held = orvane::fake::Held();
  const orvane::fake::CallTimes& times = orvane::fake::Times();
  const bool mayLook = expected.started && !nullCount && expected.mutexOpen;
  Require(times.lockWaits == (mayLook && !(handsAnnounced && lockNeedless) ? 1 : 0));
  if (handsAnnounced) Require(times.longestLockWaitMs == 0);
  const bool looked = held.cleanAcquisitions == 1;
  if (looked) {
    expected.NoteHandles();
    Look(section, from, orvane::fake::Now());
  }
  const bool decoded = (looked || handsAnnounced) && !expected.name.empty();
  const std::uint64_t handedBefore = expected.handed;
  if (!decoded) {
    Require(result == 0 && count == capacity);
    Require(AllBytesAre(&out, sizeof out, kCanary));
  } else {
    // The records of the payload the channel addressed to us, by the
    // reference decoder (no code of the library's decoder or cursor).
    wanted.Fill();
    std::int32_t wantedCount = capacity;
    const std::int32_t wantedResult =
        orvane::ReferenceDecodeHandMessage(nullVolume ? nullptr : &wanted.volume, expected.inbound,
                                           nullHands ? nullptr : wanted.hands, &wantedCount);
    Require(result == wantedResult && count == wantedCount);
    Require(std::memcmp(&out, &wanted, sizeof out) == 0);
    expected.handed = expected.sequence;
    expected.announced = 0;
  }
  if (!frame || nullInfo) return;

  // The frame facts, as far as the caller's size reaches; nothing past it.
  Require(info.size == infoSize);
  const std::size_t room = infoSize < sizeof info ? infoSize : sizeof info;
  const std::size_t untouchedFrom = room > sizeof info.size ? room : sizeof info.size;
  Require(AllBytesAre(reinterpret_cast<unsigned char*>(&info) + untouchedFrom,
                      sizeof info - untouchedFrom, kCanary));
  if (room < sizeof info) return;
  Require(info.state == DeliveryState(!nullCount, looked, handsAnnounced));
  Require(info.sequence == expected.sequence && info.sequence >= expected.lastReported);
  expected.lastReported = info.sequence;
  Require(info.isNew == (decoded && expected.sequence > handedBefore ? 1 : 0));
  if (expected.sequence != 0) {
    Require(info.timestamp == expected.stamp);
    Require(info.receivedUs >= expected.receivedFrom && info.receivedUs <= expected.receivedTo);
    Require(info.ageUs <= orvane::fake::Now() - info.receivedUs);
  } else {
    Require(info.receivedUs == 0 && info.ageUs == 0 && info.timestamp == 0);
  }
}

// A wait looks until a frame is waiting (unhanded, and not the message found
// on joining) or its time is up; a frame it reports is announced. The section
// does not change during the call, so its first clean look decides what it takes.
// Its time: the deadline is its first clock reading plus the timeout; no lock
// wait is bounded past it; it times out only at or after it, and it ends no
// later than the deadline plus what the clock's readings moved it by (which
// a look after the deadline takes), having begun at most that one look after it.
void WaitForFrame(std::uint8_t arg) {
  const std::uint32_t timeoutMs = arg % kMaxWaitMs;
  const SectionMessage section = ReadSection();
  const std::uint64_t from = orvane::fake::Now();
  const bool lockNeedless = LockNeedless(section);
  orvane::fake::ResetCallCounts(std::uint64_t{timeoutMs} * 1000);
  const std::int32_t result = Orvane_WaitForFrame(timeoutMs);
  const orvane::fake::CallTimes& times = orvane::fake::Times();
  if (!expected.started) {
    Require(result == ORVANE_WAIT_NOT_STARTED && times.lockWaits == 0);
    return;
  }
  // A section as the last look found it needs no lock: its looks read it
  // without. Any other is looked at under the lock.
  if (lockNeedless) Require(times.lockWaits == 0);
  if (expected.mutexOpen && !lockNeedless) Require(times.lockWaits >= 1);
  if (orvane::fake::Held().cleanAcquisitions >= 1) {
    expected.NoteHandles();
    Look(section, from, orvane::fake::Now());
  }
  Require(result == (FrameWaiting() ? ORVANE_WAIT_FRAME : ORVANE_WAIT_TIMED_OUT));
  if (result == ORVANE_WAIT_FRAME) expected.announced = expected.sequence;

  Require(times.clockRead);
  const std::uint64_t end = orvane::fake::Now();
  Require(times.lockWaitsPastDeadline == 0);
  Require(end <= times.deadline + times.readingSteps);
  Require(times.looksAfterDeadline <= 1);
  if (result == ORVANE_WAIT_TIMED_OUT) Require(end >= times.deadline);
}

void Stop() {
  static std::vector<unsigned char> before(orvane::fake::kBackingBytes);
  const std::string name = expected.name;
  const bool mapped = expected.started && expected.mapped;
  Listing listing = {0, false};
  bool forUs = false;
  const unsigned char* section = orvane::fake::SectionBytes();
  const std::uint32_t sectionBytes = orvane::fake::SectionByteCount();
  std::memcpy(before.data(), section, sectionBytes);
  if (mapped && !name.empty()) {
    listing = ListingOf(section, name.c_str());
    char addressee[seg::kEnvelopeNameBytes];
    forUs = seg::ReadEnvelope(section, addressee, seg::kEnvelopeNameBytes, nullptr) == 1 &&
            addressee == name;
  }

  orvane::fake::ResetCallCounts();
  Orvane_Stop();
  Require(orvane::LibraryProbe::Bridge() == nullptr);
  RequireNothingHeld();
  expected.Restart();

  const unsigned char* after = orvane::fake::SectionBytes();
  if (!mapped || name.empty() || orvane::fake::Held().cleanAcquisitions == 0) {
    Require(std::memcmp(after, before.data(), sectionBytes) == 0);
    return;
  }
  const int remaining = listing.occurrences > 0 ? listing.occurrences - 1 : 0;
  Require(ListingOf(after, name.c_str()).occurrences == remaining);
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
  expected.Restart();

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
