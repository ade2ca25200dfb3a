// AMF0 bytes for the tools, the tests and the fuzz seeds: a byte builder, a
// small value tree for messages that are built and then bent out of shape, and
// the tracker's hand message. Never linked into the library, which only reads.
#ifndef ORVANE_WIRE_KIT_AMF0_WRITER_H
#define ORVANE_WIRE_KIT_AMF0_WRITER_H

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "hand/hand_message.h"

namespace orvane::amf0_writer {

using Bytes = std::vector<unsigned char>;

// Appends AMF0 in the order of the calls; nothing checks that the result nests.
class Writer {
 public:
  Writer& Number(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bytes_.push_back(amf0::kNumber);
    BigEndian(bits);
    return *this;
  }
  Writer& Boolean(bool value) {
    bytes_.push_back(amf0::kBoolean);
    bytes_.push_back(value ? 1 : 0);
    return *this;
  }
  Writer& String(std::string_view text) {
    bytes_.push_back(amf0::kString);
    return Text(text);
  }
  Writer& ObjectBegin() {
    bytes_.push_back(amf0::kObject);
    return *this;
  }
  // An entry's head inside an object or ECMA array; its value follows.
  Writer& Key(std::string_view key) { return Text(key); }
  // The end mark 00 00 09; closes ECMA arrays too.
  Writer& ObjectEnd() {
    BigEndian(std::uint16_t{0});
    bytes_.push_back(amf0::kObjectEnd);
    return *this;
  }
  // The count is written as given: the entries that follow need not match it.
  Writer& EcmaArrayBegin(std::uint32_t count) {
    bytes_.push_back(amf0::kEcmaArray);
    BigEndian(count);
    return *this;
  }
  Writer& StrictArrayBegin(std::uint32_t count) {
    bytes_.push_back(amf0::kStrictArray);
    BigEndian(count);
    return *this;
  }
  Writer& Raw(std::initializer_list<unsigned char> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  Writer& Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  const Bytes& Data() const { return bytes_; }

 private:
  // A 16-bit length, then the bytes: keys and string contents.
  Writer& Text(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint16_t>::max()) {
      throw std::length_error("AMF0 text longer than 65535 bytes");
    }
    BigEndian(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  template <typename Unsigned>
  void BigEndian(Unsigned value) {
    unsigned char field[sizeof value];
    amf0::StoreBigEndian(field, value);
    bytes_.insert(bytes_.end(), field, field + sizeof field);
  }

  Bytes bytes_;
};

// A value tree, encoded in one go: build a message, change one thing, encode.
struct Entry;

struct Value {
  // kRaw: text's bytes as they stand, for values the cursor must refuse.
  enum class Kind { kNumber, kBoolean, kString, kObject, kEcmaArray, kStrictArray, kRaw };

  Kind kind = Kind::kNumber;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<Entry> entries;   // object, ECMA array
  std::vector<Value> elements;  // strict array

  // The first entry under key; throws when there is none.
  Value& At(std::string_view key);
  Value& operator[](std::size_t index) { return elements.at(index); }
};

struct Entry {
  std::string key;
  Value value;
};

inline Value& Value::At(std::string_view key) {
  for (Entry& entry : entries) {
    if (entry.key == key) return entry.value;
  }
  throw std::out_of_range("no AMF0 entry " + std::string(key));
}

inline Value Number(double number) {
  Value v;
  v.number = number;
  return v;
}

inline Value Boolean(bool boolean) {
  Value v;
  v.kind = Value::Kind::kBoolean;
  v.boolean = boolean;
  return v;
}

inline Value String(std::string text) {
  Value v;
  v.kind = Value::Kind::kString;
  v.text = std::move(text);
  return v;
}

inline Value Object(std::vector<Entry> entries) {
  Value v;
  v.kind = Value::Kind::kObject;
  v.entries = std::move(entries);
  return v;
}

// Declares as many entries as it holds.
inline Value EcmaArray(std::vector<Entry> entries) {
  Value v = Object(std::move(entries));
  v.kind = Value::Kind::kEcmaArray;
  return v;
}

// Declares as many elements as it holds.
inline Value StrictArray(std::vector<Value> elements) {
  Value v;
  v.kind = Value::Kind::kStrictArray;
  v.elements = std::move(elements);
  return v;
}

inline Value Raw(Bytes bytes) {
  Value v;
  v.kind = Value::Kind::kRaw;
  v.text.assign(bytes.begin(), bytes.end());
  return v;
}

inline void Write(Writer& out, const Value& value);

// Entries and the end mark of an object or ECMA array.
inline void WriteEntries(Writer& out, const Value& value) {
  for (const Entry& entry : value.entries) {
    out.Key(entry.key);
    Write(out, entry.value);
  }
  out.ObjectEnd();
}

inline void Write(Writer& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNumber:
      out.Number(value.number);
      return;
    case Value::Kind::kBoolean:
      out.Boolean(value.boolean);
      return;
    case Value::Kind::kString:
      out.String(value.text);
      return;
    case Value::Kind::kObject:
      out.ObjectBegin();
      WriteEntries(out, value);
      return;
    case Value::Kind::kEcmaArray:
      out.EcmaArrayBegin(static_cast<std::uint32_t>(value.entries.size()));
      WriteEntries(out, value);
      return;
    case Value::Kind::kStrictArray:
      out.StrictArrayBegin(static_cast<std::uint32_t>(value.elements.size()));
      for (const Value& element : value.elements) Write(out, element);
      return;
    case Value::Kind::kRaw:
      out.Raw(Bytes(value.text.begin(), value.text.end()));
      return;
  }
}

inline Bytes Encode(const Value& value) {
  Writer out;
  Write(out, value);
  return out.Data();
}

// The tracker's hand message, as hand/hand_message.h lays it out.
constexpr std::size_t kCornerCount = static_cast<std::size_t>(hand::kCornerCount);

// A point as the tests and tools give it.
struct Point {
  double x;
  double y;
  double z;
};

struct Hand {
  double id;
  Point pos;
  Point norm;
};

using Corners = std::array<Point, kCornerCount>;

inline Value PointValue(const Point& p) {
  return Object({{hand::kAxisKeys[hand::kX], Number(p.x)},
                 {hand::kAxisKeys[hand::kY], Number(p.y)},
                 {hand::kAxisKeys[hand::kZ], Number(p.z)}});
}

// The schema's message, every container an object or a strict array, the
// tracking volume last in the root's entry and that entry last in the root.
inline Value HandMessageTree(const std::vector<Hand>& hands, const Corners& corners) {
  Value positions = StrictArray({});
  Value ids = StrictArray({});
  Value normalized = StrictArray({});
  for (const Hand& hand : hands) {
    positions.elements.push_back(PointValue(hand.pos));
    ids.elements.push_back(Number(hand.id));
    normalized.elements.push_back(PointValue(hand.norm));
  }
  Value volume = StrictArray({});
  for (const Point& corner : corners) volume.elements.push_back(PointValue(corner));
  return Object({{hand::kRootKey, Object({{hand::kHandPosKey, positions},
                                          {hand::kHandIdsKey, ids},
                                          {hand::kHandPosNormalizedKey, normalized},
                                          {hand::kTrackingVolumeKey, volume}})}});
}

inline Bytes HandMessage(const std::vector<Hand>& hands, const Corners& corners) {
  return Encode(HandMessageTree(hands, corners));
}

// False when the buffer refuses the bytes (more than a payload holds).
inline bool Load(const Bytes& bytes, MessageBuffer& buffer) {
  if (bytes.size() > static_cast<std::size_t>(kPayloadCapacity)) return false;
  return buffer.Store(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace orvane::amf0_writer

#endif
