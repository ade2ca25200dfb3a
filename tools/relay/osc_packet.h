// OSC 1.0 packets: messages with int32, float32 and string arguments, and
// bundles with a time tag. Every string is NUL-terminated and padded to a
// multiple of four bytes; every number is big-endian.
#ifndef ORVANE_TOOLS_RELAY_OSC_PACKET_H
#define ORVANE_TOOLS_RELAY_OSC_PACKET_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::relay {

using OscBytes = std::vector<std::uint8_t>;

class OscMessage {
 public:
  explicit OscMessage(std::string address) : address_(std::move(address)) {}
  OscMessage& Int(std::int32_t value);
  OscMessage& Float(float value);
  OscMessage& String(const std::string& value);
  OscBytes Bytes() const;

 private:
  std::string address_;
  std::string tags_ = ",";
  OscBytes arguments_;
};

class OscBundle {
 public:
  explicit OscBundle(std::uint64_t timeTag) : timeTag_(timeTag) {}
  void Add(const OscMessage& message);
  OscBytes Bytes() const;

 private:
  std::uint64_t timeTag_;
  OscBytes elements_;
};

// The OSC (NTP) time tag of a moment: seconds since 1900 in the upper 32
// bits, the fraction of a second in the lower 32.
std::uint64_t OscTimeTag(std::chrono::system_clock::time_point when);

}  // namespace orvane::relay

#endif
