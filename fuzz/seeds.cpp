/*
 * Builds the byte strings that the fuzz targets start from; nothing here is read from outside or
 * random. A hand message starts as a value tree, which a seed may bend before encoding it, and
 * encoded trees serve again as payloads inside sections, call sequences and recordings. Section,
 * Calls, RoundTrip and RecordingFile write their layouts byte by byte, multi-byte fields
 * little-endian, so they must change together with the code that reads those inputs. The public
 * functions share no state, and StaleDecodeSeeds is the one that builds on another, DecodeSeeds.
 */
#include "fuzz/seeds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "channel/segment.h"
#include "hand/hand_message.h"
#include "tools/peer/message.h"

namespace orvane::seeds {

namespace {

using amf0_writer::Bytes;
using amf0_writer::Corners;
using amf0_writer::Hand;
using amf0_writer::Value;
namespace w = amf0_writer;
namespace seg = segment;

// No two corners are equal and each axis has its own step, so a swapped corner or axis changes the
// result: corner 3 is (-5, 7.5, -3). All the values are exact in binary.
Corners SomeCorners() {
  Corners corners{};
  for (std::size_t j = 0; j < corners.size(); ++j) {
    const double d = static_cast<double>(j);
    corners[j] = {d * 10.0 - 35.0, d * 2.5, -d};
  }
  return corners;
}

// Hand i differs from its neighbours in each field except the constant 0.5. For i = 2 the values
// are 3, then (6, -2, 102), then (0.2, 0.5, 0.8). From i = 11 on, the last triple leaves the range
// 0 to 1. A count of 0 gives an empty list.
std::vector<Hand> SomeHands(int count) {
  std::vector<Hand> hands;
  for (int i = 0; i < count; ++i) {
    const double d = static_cast<double>(i);
    hands.push_back({d + 1.0, {d * 3.0, -d, 100.0 + d}, {d / 10.0, 0.5, 1.0 - d / 10.0}});
  }
  return hands;
}

// The undamaged tree. Callers bend their own copy before encoding it, so one seed's change never
// reaches another.
Value HandTree(int handCount) { return w::HandMessageTree(SomeHands(handCount), SomeCorners()); }

// Returns a reference into root, not a copy: edits made through it show up when root is encoded,
// and it must not outlive root.
Value& HandObject(Value& root) { return root.At(hand::kRootKey); }

// Each level costs 4 bytes, an object marker and the key "a" with its two length bytes, and 9 are
// held back for the number inside. For 21 bytes that gives 3 levels and 12 + 9 = 21. No object
// gets its end mark. The subtraction is unsigned, so bytes must be at least 9.
Bytes NestedObjects(std::size_t bytes) {
  w::Writer out;
  while (out.Data().size() + 4 <= bytes - 9) out.ObjectBegin().Key("a");
  out.Number(1.0);
  return out.Data();
}

// Like NestedObjects, but a level costs 5 bytes, the marker and a four-byte count: 24 bytes give 3
// levels and the number. Each array declares the one element it holds and strict arrays have no
// end mark, so this value is complete.
Bytes NestedStrictArrays(std::size_t bytes) {
  w::Writer out;
  while (out.Data().size() + 5 <= bytes - 9) out.StrictArrayBegin(1);
  out.Number(1.0);
  return out.Data();
}

// fuzz_segment's input: flags, front length, probe offset, a listener name,
// then the front of the section and the list region's bytes.
struct Section {
  // The defaults describe a section with no message and no names. Each seed sets only what it
  // needs, and messageLength is kept apart from message so that the header can disagree with the
  // bytes.
  std::uint8_t flags = 0;
  std::int32_t probeOffset = seg::kMessageAreaOffset;
  std::string name;
  std::vector<unsigned char> message;  // from offset 16; none when empty
  std::uint32_t messageLength = 0;     // as the header states it
  std::vector<std::string> listed;
  std::string listTail;      // raw bytes after the names' final NUL
  std::uint8_t reserve = 0;  // with the repeat flag: zero bytes at the region's end

  // Nine fixed bytes come first, then the name, the front and the list. The list carries no length
  // of its own: it is whatever follows the front. The front's length has two bytes and the name's
  // has one, so a front above 65535 bytes or a name above 255 would be written with a wrong
  // length.
  Bytes Encode() const {
    Bytes front(seg::kMessageAreaOffset, 0);
    // A timestamp other than zero, so that this field differs from the zeroed header around it.
    segment::StoreLittleEndian32(front.data() + seg::kTimestampOffset, 4242);
    segment::StoreLittleEndian32(front.data() + seg::kMessageLengthOffset, messageLength);
    front.insert(front.end(), message.begin(), message.end());

    Bytes list;
    for (const std::string& n : listed) {
      list.insert(list.end(), n.begin(), n.end());
      list.push_back(0);
    }
    // Goes in without a NUL, so after the listed names it reads as leftover text and not as a
    // finished entry.
    list.insert(list.end(), listTail.begin(), listTail.end());

    Bytes out;
    out.push_back(flags);
    out.push_back(static_cast<unsigned char>(front.size()));
    out.push_back(static_cast<unsigned char>(front.size() >> 8));
    // The offset may be negative, so it is made unsigned before the shifts: -1 goes out as four
    // 0xFF bytes.
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(probeOffset) >> (8 * i)));
    out.push_back(reserve);
    out.push_back(static_cast<unsigned char>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), front.begin(), front.end());
    out.insert(out.end(), list.begin(), list.end());
    return out;
  }
};

// Names that take up the list region from its start up to end exactly, so
// that the next name would begin at end.
std::vector<std::string> ListUpTo(std::int32_t end) {
  // With 100 bytes to fill, the takes are 41, then 59 / 2 = 29, then 30. A region of 42 bytes or
  // more never yields a take below 21, so the 14 characters before the number always survive the
  // resize and the number keeps the names distinct.
  constexpr std::int32_t kNameBytes = 41;  // 40 characters and the NUL
  std::vector<std::string> names;
  std::int32_t left = end - seg::kListOffset;
  while (left > 0) {
    // The last two names share what is left, so that neither comes out empty.
    std::int32_t take = left >= 2 * kNameBytes ? kNameBytes : left;
    // Between 42 and 81 bytes are left here. Taking 41 could leave a single byte, room for a NUL
    // and no name, so the rest is split in two.
    if (take > kNameBytes) take = left / 2;
    std::string name = "localhost:Fill" + std::to_string(names.size());
    name.resize(static_cast<std::size_t>(take - 1), '.');
    names.push_back(name);
    left -= take;
  }
  return names;
}

// States the message's true length. Seeds that need a false one overwrite messageLength
// afterwards.
Section WithMessage(const std::string& addressee, const Bytes& payload) {
  Section s;
  s.message = peer::BuildMessage(addressee, hand::kMethodName, payload);
  s.messageLength = static_cast<std::uint32_t>(s.message.size());
  return s;
}

}  // namespace

// Each block starts from a fresh tree and encodes it after the change. The notes below on what is
// stored follow DecodeHandMessage, given enough capacity.
std::vector<Seed> DecodeSeeds() {
  std::vector<Seed> seeds;
  const struct {
    const char* name;
    int hands;
  } kWellFormed[] = {
      {"hands-0", 0}, {"hands-1", 1}, {"hands-2", 2}, {"hands-8", 8}, {"hands-200", 200}};
  // With no hands the message is well formed but refused, since HandArray wants a count above 0. A
  // hand takes two points of 40 bytes and a number of 9, so 200 hands come to 17800 bytes plus the
  // volume and the keys.
  for (const auto& message : kWellFormed) {
    seeds.push_back({message.name, w::Encode(HandTree(message.hands))});
  }

  {
    // The last entry of the hand object goes. ReadFrame needs all four arrays before anything is
    // stored, so the two good hands are lost as well and the count stays 0.
    Value root = HandTree(2);
    HandObject(root).entries.pop_back();
    seeds.push_back({"no-volume", w::Encode(root)});
  }
  {
    // WalkCorners finds no corner 7 and returns false: the volume record keeps its old contents,
    // while both hands are still stored.
    Value root = HandTree(2);
    HandObject(root).At(hand::kTrackingVolumeKey).elements.pop_back();
    seeds.push_back({"seven-corners", w::Encode(root)});
  }
  {
    // Corner 3 is left with two entries, which ends the corner walk early instead of failing it:
    // corners 0 to 2 come from the message and 3 to 7 are set to zero.
    Value root = HandTree(2);
    HandObject(root).At(hand::kTrackingVolumeKey)[3].entries.pop_back();
    seeds.push_back({"short-corner", w::Encode(root)});
  }
  {
    // The point rule wants the order x, y, z. Hand 2 breaks it, so hands 0 and 1 are stored, the
    // count still says 3, and the volume is left alone.
    Value root = HandTree(3);
    auto& entries = HandObject(root).At(hand::kHandPosKey)[2].entries;
    std::swap(entries[1], entries[2]);
    seeds.push_back({"keys-xzy", w::Encode(root)});
  }
  {
    // The first identifier is no number, so no hand is good: nothing is stored, yet the count
    // reported is 2.
    Value root = HandTree(2);
    HandObject(root).At(hand::kHandIdsKey)[0] = w::String("seven");
    seeds.push_back({"id-string", w::Encode(root)});
  }
  {
    // The third array has 2 elements against 3 in the others, so HandArray refuses it and the
    // whole frame fails.
    Value root = HandTree(3);
    HandObject(root).At(hand::kHandPosNormalizedKey).elements.pop_back();
    seeds.push_back({"counts-differ", w::Encode(root)});
  }
  {
    // All four identifiers carry the number marker, so WalkIds accepts them and only the
    // conversion to an id has to cope with their values.
    Value root = HandTree(4);
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -3.9, 1e12};
    for (std::size_t i = 0; i < 4; ++i)
      HandObject(root).At(hand::kHandIdsKey)[i] = w::Number(odd[i]);
    // A fourth entry after z is allowed. The end mark is then not where PointEnd first looks,
    // which sends it through the full entry walk in PastEntries.
    HandObject(root).At(hand::kHandPosKey)[1].entries.push_back({"w", w::Boolean(true)});
    seeds.push_back({"odd-ids", w::Encode(root)});
  }
  {
    // ReadFrame accepts this root too, but its first entry begins four bytes later, behind the
    // array's count.
    Value root = HandTree(2);
    root.kind = Value::Kind::kEcmaArray;
    seeds.push_back({"ecma-root", w::Encode(root)});
  }
  {
    // Unlike the root, the hand value must be a plain object, so this message is refused.
    Value root = HandTree(2);
    HandObject(root).kind = Value::Kind::kEcmaArray;
    seeds.push_back({"ecma-hand", w::Encode(root)});
  }
  {
    // The second identifier becomes an array head that declares 0xFFFFFFFF elements, -1 when read
    // as a signed count. It is no number, so WalkIds passes it to SkipValue.
    Value root = HandTree(2);
    HandObject(root).At(hand::kHandIdsKey)[1] =
        w::Raw({amf0::kStrictArray, 0xFF, 0xFF, 0xFF, 0xFF});
    seeds.push_back({"bad-count", w::Encode(root)});
  }
  {
    Bytes whole = w::Encode(HandTree(2));
    // The removed part is kept as the seed's behind, so that the bytes past the cut are the ones
    // that really continued the message.
    const auto third = static_cast<std::ptrdiff_t>(whole.size() / 3);
    seeds.push_back({"cut-in-hand", Bytes(whole.begin(), whole.begin() + third),
                     Bytes(whole.begin() + third, whole.end())});
    // Without the end marks of the root's entry and the root: still a whole message.
    seeds.push_back({"cut-after-volume", Bytes(whole.begin(), whole.end() - 6),
                     Bytes(whole.end() - 6, whole.end())});
  }
  // Nothing but an empty object: DecodeHandMessage returns on its size alone, before it looks at
  // any entry.
  seeds.push_back({"empty-object", {std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject)}});
  seeds.push_back({"deep-objects", NestedObjects(kPayloadCapacity)});
  seeds.push_back({"deep-arrays", NestedStrictArrays(kPayloadCapacity)});
  return seeds;
}

// The tail has to become part of bytes, because make_seeds writes only that field to disk. The
// payload is then found again by counting back from the input's end.
std::vector<Seed> StaleDecodeSeeds() {
  const Bytes kEndMarkThenArray = {0x00, 0x00, amf0::kObjectEnd, amf0::kStrictArray};
  std::vector<Seed> seeds = DecodeSeeds();
  for (Seed& seed : seeds) {
    const Bytes& behind = seed.behind.empty() ? kEndMarkThenArray : seed.behind;
    // Each source must hold at least this many bytes, as the copy below does not check. The
    // shortest is kEndMarkThenArray with 4; the seed cut after its volume brings 6.
    const std::size_t tail = static_cast<std::size_t>(kCursorReadSlack) + 1;
    seed.bytes.insert(seed.bytes.end(), behind.begin(),
                      behind.begin() + static_cast<std::ptrdiff_t>(tail));
  }
  return seeds;
}

std::vector<Seed> SegmentSeeds() {
  const std::string own = seg::kListenerName;
  const Bytes hands = w::Encode(HandTree(2));
  std::vector<Seed> seeds;
  {
    // The message is addressed to our name, but the list holds only the other two.
    Section s = WithMessage(own, hands);
    s.name = "localhost:Other";
    s.listed = {seg::kFallbackListenerName, "localhost:Other"};
    seeds.push_back({"own-message", s.Encode()});
  }
  {
    // Our name stands between others in the list, and text without a NUL follows the last one.
    Section s = WithMessage(own, hands);
    s.flags = 3;
    s.name = seg::kFallbackListenerName;
    s.listed = {"localhost:A", own, seg::kFallbackListenerName, "localhost:Z"};
    s.listTail = "left-over";
    seeds.push_back({"own-listed", s.Encode()});
  }
  {
    Section s = WithMessage("localhost:Monitor", w::Encode(HandTree(1)));
    s.name = "localhost:Monitor";
    seeds.push_back({"other-addressee", s.Encode()});
  }
  {
    // No message, and a stated length of 0. The names are near misses of one another: one is the
    // start of the next, and the third differs in letter case and its last letter, so matching by
    // prefix or ignoring case would confuse them.
    Section s;
    s.name = "localhost:Tracker";
    s.listed = {own, "localhost:TrackerOutputs", "localhost:trackeroutput"};
    seeds.push_back({"no-message", s.Encode()});
  }
  {
    // The list region filled to its end by one name repeated.
    Section s = WithMessage(own, hands);
    s.flags = 0x08 | 1;
    s.name = "localhost:Filler";
    s.listed = {"localhost:Filler"};
    seeds.push_back({"full-list", s.Encode()});
  }
  {
    // Room for exactly our name: its NUL lands on the region's last byte.
    Section s = WithMessage(own, hands);
    // A name needs its characters and a NUL: one of 23 characters must begin at kListEnd - 24 to
    // end with the region.
    s.listed = ListUpTo(seg::kListEnd - 1 - static_cast<std::int32_t>(own.size()));
    // Our name without its last character, a near miss for any comparison that stops at the
    // shorter name.
    s.name = own.substr(0, own.size() - 1);
    seeds.push_back({"room-for-own", s.Encode()});
    // One byte less: refused.
    s.listed = ListUpTo(seg::kListEnd - static_cast<std::int32_t>(own.size()));
    seeds.push_back({"no-room-for-own", s.Encode()});
  }
  {
    Section s;
    s.flags = 0x08;
    s.reserve = 30;
    s.name = "localhost:Tail";
    s.listed = {"localhost:Filler"};
    seeds.push_back({"list-near-end", s.Encode()});
  }
  {
    // 300 characters need both bytes of a string's length (0x012C). The long name goes into the
    // message, since Section's own name field has a one-byte length.
    Section s = WithMessage(std::string(300, 'n'), hands);
    s.flags = 7;
    s.name = "localhost:Long";
    seeds.push_back({"long-addressee", s.Encode()});
  }
  {
    Section s = WithMessage(own, hands);
    // The bytes past 30 are still in the front, so it is only the stated length that cuts the
    // message.
    s.messageLength = 30;  // ends inside the method name
    s.probeOffset = 100;
    seeds.push_back({"cut-envelope", s.Encode()});
  }
  {
    Section s = WithMessage(own, hands);
    // One more than the area can hold, while the message itself stays short.
    s.messageLength = static_cast<std::uint32_t>(seg::kMessageAreaBytes) + 1;
    s.probeOffset = -1;
    seeds.push_back({"length-past-area", s.Encode()});
  }
  {
    // A message that fills the whole area.
    Bytes payload = w::Encode(HandTree(8));
    Section s = WithMessage(own, payload);
    // Padded with zeros behind the real message. This front is the longest one built here, and
    // header and area together must still fit the two-byte front length.
    s.message.resize(static_cast<std::size_t>(seg::kMessageAreaBytes), 0);
    s.messageLength = static_cast<std::uint32_t>(seg::kMessageAreaBytes);
    s.probeOffset = seg::kMessageAreaEnd;
    s.listed = {own};
    seeds.push_back({"full-area", s.Encode()});
  }
  return seeds;
}

namespace {

// fuzz_exports' input, built call by call.
class Calls {
 public:
  // The objects that exist at the start, and the platform's script.
  Calls(bool mutexExists, bool sectionExists, const Bytes& script) {
    // Bit 0 stands for the mutex and bit 1 for the section, so both present gives 3. The script
    // follows behind a two-byte length.
    bytes_.push_back(static_cast<unsigned char>((mutexExists ? 1 : 0) | (sectionExists ? 2 : 0)));
    bytes_.push_back(static_cast<unsigned char>(script.size()));
    bytes_.push_back(static_cast<unsigned char>(script.size() >> 8));
    bytes_.insert(bytes_.end(), script.begin(), script.end());
  }
  Calls& Start() { return Op(0); }
  // Capacity and nulls share one byte, so capacity + 2 must stay below 0x10 to keep clear of the
  // flags used here: capacity 0 with 0x10 | 0x40 is sent as 0x52.
  Calls& GetData(int capacity, unsigned nulls = 0) { return Op(1).Arg(Capacity(capacity) | nulls); }
  Calls& GetFrame(int capacity, unsigned info = 0) {
    return Op(2).Arg(Capacity(capacity)).Arg(info);
  }
  Calls& Wait(unsigned ms) { return Op(3).Arg(ms); }
  Calls& Stop() { return Op(4); }
  // The payload's length goes out low byte first, in two bytes, so a payload may have at most
  // 65535.
  Calls& Post(unsigned addressee, unsigned stamp, const Bytes& payload) {
    Op(5).Arg(addressee).Arg(stamp);
    Arg(static_cast<unsigned>(payload.size() & 0xFF))
        .Arg(static_cast<unsigned>(payload.size() >> 8));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
  }
  // The offset has two bytes but the size only one, so a single write carries at most 255 bytes.
  Calls& Write(unsigned offset, const Bytes& written) {
    Op(6).Arg(offset & 0xFF).Arg(offset >> 8).Arg(static_cast<unsigned>(written.size()));
    bytes_.insert(bytes_.end(), written.begin(), written.end());
    return *this;
  }
  Calls& PeerClears(bool list) { return Op(7).Arg(list ? 1 : 0); }
  // A reference into the builder, which is usually a temporary: the caller must copy the bytes
  // within the same expression, as building a Seed does.
  const Bytes& Done() const { return bytes_; }

 private:
  // Shifted by 2 so that small negative capacities fit an unsigned byte: -1 is sent as 1 and 4 as
  // 6.
  static unsigned Capacity(int capacity) { return static_cast<unsigned>(capacity + 2); }
  Calls& Op(unsigned op) { return Arg(op); }
  // Keeps the low 8 bits only. Wider values must be split by the caller, as Post and Write do.
  Calls& Arg(unsigned value) {
    bytes_.push_back(static_cast<unsigned char>(value));
    return *this;
  }
  Bytes bytes_;
};

constexpr unsigned kOurs = 0;
constexpr unsigned kFallback = 1;
constexpr unsigned kOther = 2;
// fake_platform.cpp's script bytes.
constexpr unsigned char kFails = 0;
// This value equals kSmallView: a script byte gets its meaning from the call that reads it, so its
// place in the script matters.
constexpr unsigned char kWaitTimesOut = 1;
constexpr unsigned char kWaitAbandoned = 2;
constexpr unsigned char kSmallView = 1;

// fuzz_roundtrip's input: counts, then the doubles little-endian.
Bytes RoundTrip(int hands, int capacity, const std::vector<double>& values) {
  Bytes out = {static_cast<unsigned char>(hands), static_cast<unsigned char>(capacity + 2)};
  for (double value : values) {
    std::uint64_t bits = 0;
    // Copies the bits, so a NaN's payload and the sign of -0.0 survive. The shifts then fix the
    // byte order on any machine: 1.0 ends in f0 3f.
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  }
  return out;
}

}  // namespace

std::vector<Seed> ExportsSeeds() {
  const Bytes two = w::Encode(HandTree(2));
  const Bytes three = w::Encode(HandTree(3));
  std::vector<Seed> seeds;
  // The same two hands are posted twice under stamp 1, then three hands under stamp 2. The
  // capacities asked for lie above, below and at zero against those hand counts.
  seeds.push_back({"frames", Calls(true, true, {})
                                 .Start()
                                 .Post(kOurs, 1, two)
                                 .Wait(3)
                                 .GetFrame(4)
                                 .Wait(2)
                                 .Post(kOurs, 1, two)
                                 .GetFrame(1, 1)
                                 .Post(kOurs, 2, three)
                                 .GetData(8)
                                 .GetData(0, 0x10 | 0x40)
                                 .Stop()
                                 .Done()});
  // Starts with neither object present, and goes on to call GetData and Wait after Stop.
  seeds.push_back({"stop-clears", Calls(false, false, {})
                                      .Start()
                                      .Post(kOurs, 7, two)
                                      .GetData(2, 0x10)
                                      .Stop()
                                      .GetData(2)
                                      .Wait(1)
                                      .Done()});
  // The first wait times out: not joined until a poll finds the section.
  seeds.push_back({"fallback-join", Calls(true, true, {1, 1, kWaitTimesOut})
                                        .Start()
                                        .GetFrame(2, 2)
                                        .Post(kFallback, 3, two)
                                        .GetFrame(2)
                                        .Start()
                                        .Stop()
                                        .Done()});
  // The message goes to another addressee, so this sequence never posts one for us.
  seeds.push_back({"abandoned", Calls(true, true, {1, kWaitAbandoned})
                                    .Start()
                                    .Post(kOther, 4, two)
                                    .GetData(3, 0x20)
                                    .GetFrame(3, 5)
                                    .Wait(5)
                                    .Stop()
                                    .Done()});
  seeds.push_back({"small-view", Calls(true, true, {1, 1, 0, kSmallView, 1, 0, kFails})
                                     .Start()
                                     .GetData(1)
                                     .Start()
                                     .PeerClears(true)
                                     .Stop()
                                     .Done()});
  // The write covers sizeof the name, its NUL included, so the list region begins with one
  // complete entry.
  seeds.push_back(
      {"peers-rewrite",
       Calls(true, false, {})
           .Start()
           .Write(static_cast<unsigned>(seg::kListOffset),
                  Bytes(seg::kListenerName, seg::kListenerName + sizeof seg::kListenerName))
           .Post(kOurs, 9, three)
           .Wait(0)
           .PeerClears(false)
           .GetFrame(5, 3)
           .Stop()
           .Done()});
  return seeds;
}

std::vector<Seed> RoundTripSeeds() {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> values;
  // Seven doubles for each of three hands, then 24 for eight corners of three coordinates, 45 in
  // all. The steps of 1.25 are exact in binary, so a round trip can be compared bit for bit.
  for (int i = 0; i < 7 * 3 + 24; ++i) values.push_back(i * 1.25 - 7.0);
  std::vector<double> odd = values;
  // Indexes 0, 7 and 14 are the first of each hand's seven values. Index 3 lies inside the first
  // hand, and its -0.0 equals 0.0 in a comparison by value, so only the bits show a lost sign.
  odd[0] = kNaN;
  odd[7] = kInf;
  odd[14] = -3.9;
  odd[3] = -0.0;
  return {{"three-hands", RoundTrip(3, 4, values)},
          {"fewer-slots", RoundTrip(3, 1, values)},
          {"no-hands", RoundTrip(0, 2, values)},
          {"no-slots", RoundTrip(3, -1, odd)},
          {"odd-values", RoundTrip(3, 3, odd)}};
}

namespace {

// A recording file, record by record, little-endian.
class RecordingFile {
 public:
  explicit RecordingFile(const std::string& name) {
    const char magic[] = "ORVREC";
    // Six characters without the literal's NUL; the version byte follows directly. The name's
    // length has one byte, so a name may have at most 255 characters.
    bytes_.insert(bytes_.end(), magic, magic + 6);
    bytes_.push_back(1);
    bytes_.push_back(static_cast<unsigned char>(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
  }
  RecordingFile& Record(std::uint32_t ms, const Bytes& payload) {
    return Head(ms, static_cast<std::uint32_t>(payload.size())).Raw(payload);
  }
  // Writes a record's head alone, so that a seed can state a length that its payload does not
  // have.
  RecordingFile& Head(std::uint32_t ms, std::uint32_t length) {
    Little32(ms);
    Little32(length);
    return *this;
  }
  // The end marker has the shape of a record head: the record count stands where the time would,
  // and the length 0xFFFFFFFF tells it from a record.
  RecordingFile& End(std::uint32_t count) { return Head(count, 0xFFFFFFFF); }
  RecordingFile& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Returns a shortened copy and leaves the builder as it is, so whole can be used again. bytesOff
  // must not exceed the file's size.
  Bytes Cut(std::size_t bytesOff) const {
    return Bytes(bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(bytesOff));
  }
  const Bytes& Done() const { return bytes_; }

 private:
  void Little32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
  Bytes bytes_;
};

}  // namespace

std::vector<Seed> RecordingSeeds() {
  const Bytes two = w::Encode(HandTree(2));
  const Bytes three = w::Encode(HandTree(3));
  const std::string name = seg::kListenerName;
  RecordingFile whole(name);
  // The last two records share the time 16, and the third has no payload, so it is just its 8-byte
  // head.
  whole.Record(0, two).Record(16, three).Record(16, {}).End(3);
  // Cutting 18 bytes from whole removes the 8-byte end marker, the 8-byte head of the empty record
  // and the last 2 bytes of the second payload. In the seed cut inside a head, 5 of 8 bytes
  // remain: the time and one byte of the length. The lengths 40961 and 40960 lie on either side of
  // the longest payload's limit, the second with far fewer bytes behind it.
  return {{"whole", whole.Done()},
          {"empty", RecordingFile(name).End(0).Done()},
          {"cut-in-payload", whole.Cut(8 + 10)},
          {"cut-in-head", RecordingFile(name).Record(0, two).Head(5, 9).Cut(3)},
          {"lying-length", RecordingFile(name).Head(0, 40961).Raw(two).End(1).Done()},
          {"length-past-file", RecordingFile(name).Head(0, 40960).Raw(two).Done()},
          {"huge-count", RecordingFile(name).Record(0, two).End(0xFFFFFFFE).Done()},
          {"out-of-order", RecordingFile(name).Record(9, two).Record(8, two).End(2).Done()},
          {"bytes-after-end", RecordingFile(name).End(0).Raw({0}).Done()},
          {"no-colon", RecordingFile("TrackerOutput").End(0).Done()}};
}

}  // namespace orvane::seeds
