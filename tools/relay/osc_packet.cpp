/*
 * Serialises OSC messages and bundles into byte vectors. The chained calls of a message append a
 * type tag and the encoded argument together, which keeps both in the same order until Bytes joins
 * them behind the address. A bundle copies a message's finished bytes when it is added, so
 * arguments appended afterwards do not reach the bundle.
 */
#include "tools/relay/osc_packet.h"

#include <cstring>

namespace orvane::relay {

namespace {

constexpr std::size_t kAlignment = 4;
constexpr char kBundleTag[] = "#bundle";  // with its NUL, 8 bytes
// From 1900-01-01 (NTP's epoch) to 1970-01-01 (the system clock's).
constexpr std::uint64_t kNtpToUnixSeconds = 2208988800u;

void AppendUint32(OscBytes& out, std::uint32_t value) {
  // Highest byte first: 0x01020304 is appended as 01 02 03 04, whatever the byte order of the
  // machine.
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendUint64(OscBytes& out, std::uint64_t value) {
  AppendUint32(out, static_cast<std::uint32_t>(value >> 32));
  AppendUint32(out, static_cast<std::uint32_t>(value));
}

// The text, its NUL, and NULs up to the next multiple of four.
void AppendString(OscBytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  // Between 1 and 4, never 0, so the terminating NUL is always there: "abc" gets one NUL, "abcd"
  // gets four.
  const std::size_t padding = kAlignment - text.size() % kAlignment;
  out.insert(out.end(), padding, 0);
}

}  // namespace

OscMessage& OscMessage::Int(std::int32_t value) {
  tags_ += 'i';
  AppendUint32(arguments_, static_cast<std::uint32_t>(value));
  return *this;
}

OscMessage& OscMessage::Float(float value) {
  static_assert(sizeof(float) == sizeof(std::uint32_t), "OSC floats are IEEE 754 single precision");
  std::uint32_t bits = 0;
  // Copies the bit pattern; a cast would convert the value instead, turning 1.5 into 1.
  std::memcpy(&bits, &value, sizeof bits);
  tags_ += 'f';
  AppendUint32(arguments_, bits);
  return *this;
}

OscMessage& OscMessage::String(const std::string& value) {
  tags_ += 's';
  AppendString(arguments_, value);
  return *this;
}

OscBytes OscMessage::Bytes() const {
  OscBytes out;
  AppendString(out, address_);
  // The tags start with a comma, so a message without arguments still carries a valid tag string.
  AppendString(out, tags_);
  out.insert(out.end(), arguments_.begin(), arguments_.end());
  return out;
}

void OscBundle::Add(const OscMessage& message) {
  const OscBytes bytes = message.Bytes();
  // The size prefix lets a receiver step from element to element.
  AppendUint32(elements_, static_cast<std::uint32_t>(bytes.size()));
  elements_.insert(elements_.end(), bytes.begin(), bytes.end());
}

OscBytes OscBundle::Bytes() const {
  OscBytes out;
  AppendString(out, kBundleTag);
  AppendUint64(out, timeTag_);
  out.insert(out.end(), elements_.begin(), elements_.end());
  return out;
}

std::uint64_t OscTimeTag(std::chrono::system_clock::time_point when) {
  const auto sinceUnix = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceUnix);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceUnix - seconds);
  const std::uint64_t ntpSeconds = static_cast<std::uint64_t>(seconds.count()) + kNtpToUnixSeconds;
  // The microseconds stay below 1000000, so the shift cannot overflow 64 bits. Half a second gives
  // (500000 << 32) / 1000000 = 0x80000000.
  const std::uint64_t fraction = (static_cast<std::uint64_t>(micros.count()) << 32) / 1000000u;
  return (ntpSeconds << 32) | (fraction & 0xFFFFFFFFu);
}

}  // namespace orvane::relay
