// The "section" is the named kernel object that the channel's processes map;
// the "segment" is its layout, the same for every process and bitness: a
// header, the message area and the listener list.
#ifndef ORVANE_CHANNEL_CHANNEL_SEGMENT_H
#define ORVANE_CHANNEL_CHANNEL_SEGMENT_H

#include <cstdint>

namespace orvane::segment {

constexpr char kSectionName[] = "MacromediaFMOmega";
constexpr char kMutexName[] = "MacromediaMutexOmega";

constexpr std::int32_t kTimestampOffset = 8;       // uint32, little-endian
constexpr std::int32_t kMessageLengthOffset = 12;  // uint32, little-endian
constexpr std::int32_t kMessageAreaOffset = 16;
constexpr std::int32_t kMessageAreaBytes = 40960;
constexpr std::int32_t kMessageAreaEnd = kMessageAreaOffset + kMessageAreaBytes;  // 40976
constexpr std::int32_t kListOffset = kMessageAreaEnd;
// One past the last byte that the library reads or writes; a listed name's NUL
// lies at kListEnd - 1 or earlier.
constexpr std::int32_t kListEnd = 65535;
// Size of a section that this library creates.
constexpr std::uint32_t kCreatedSectionBytes = 0x11000;  // 69632
// A view that spans less than this cannot hold the list region.
constexpr std::uint32_t kMinimumViewBytes = kListEnd;

// The envelope's three AMF0 strings: marker, 16-bit big-endian length, bytes.
constexpr unsigned char kStringMarker = 0x02;
constexpr std::int32_t kStringHeadBytes = 3;

constexpr char kDomainPrefix[] = "localhost:";
constexpr char kListenerOwnName[] = "TrackerOutput";
constexpr char kFallbackListenerName[] = "localhost:TrackerInput";

// Both callers read the envelope's connection name into a buffer this large.
constexpr std::int32_t kEnvelopeNameBytes = 260;

}  // namespace orvane::segment

#endif
