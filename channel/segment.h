// The "section" is the named kernel object that the channel's processes map;
// the "segment" is its layout, the same for every process and bitness: a
// header, the message area and the listener list.
#ifndef ORVANE_CHANNEL_SEGMENT_H
#define ORVANE_CHANNEL_SEGMENT_H

#include <cstddef>
#include <cstdint>

#include "amf/amf0.h"

namespace orvane::segment {

constexpr char kSectionName[] = "MacromediaFMOmega";
constexpr char kMutexName[] = "MacromediaMutexOmega";
// Every process on the channel waits this long for the mutex at most.
constexpr std::uint32_t kMutexWaitMs = 1000;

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

// Connection names are a domain, a colon and a name. The library's two names
// are written whole, once each: the name it lists and trackers address, and
// the one it takes when it joins a section that a peer created (Poll).
constexpr char kDomainPrefix[] = "localhost:";
constexpr char kListenerName[] = "localhost:TrackerOutput";
constexpr char kFallbackListenerName[] = "localhost:TrackerInput";
constexpr std::size_t kDomainPrefixLength = sizeof kDomainPrefix - 1;
constexpr bool HasDomainPrefix(const char* name) {
  for (std::size_t i = 0; i < kDomainPrefixLength; ++i) {
    if (name[i] != kDomainPrefix[i]) return false;
  }
  return true;
}
static_assert(HasDomainPrefix(kListenerName) && HasDomainPrefix(kFallbackListenerName),
              "the library's names are in its domain");
// The own part of kListenerName, which Orvane_Start hands to Register: Register
// puts kDomainPrefix before it again, giving kListenerName.
constexpr const char* kListenerOwnName = kListenerName + kDomainPrefixLength;

// Both callers read the envelope's connection name into a buffer this large.
constexpr std::int32_t kEnvelopeNameBytes = 260;

// ---- The byte rules, over a view that spans at least kMinimumViewBytes ----
// Everything in the section comes from other processes: every scan is bounded
// by the list region and every envelope length by the message. The caller
// holds the channel mutex.

// The header's fields are little-endian. The envelope is three AMF0 strings
// (marker, 16-bit big-endian length, bytes), read and written as amf/amf0.h says.
inline std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void StoreLittleEndian32(unsigned char* p, std::uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// The messageLength of a message that fits the message area; 0 for none, and
// also for a length that would run past the area.
std::int32_t PendingMessageLength(const unsigned char* view);
// The poster's time stamp of the pending message, as stored.
inline std::uint32_t MessageTimestamp(const unsigned char* view) {
  return LoadLittleEndian32(view + kTimestampOffset);
}
// Sets timestamp and messageLength to 0: no message is pending.
void ClearMessage(unsigned char* view);

// Length of the listed name at off, or -1 when its NUL does not come before
// kListEnd. The list is a run of NUL-terminated names ended by an empty one.
std::int32_t ListedNameLength(const unsigned char* view, std::int32_t off);
// 1 when name is listed afterwards (already or newly), 0 when it does not fit.
int AddListener(unsigned char* view, const char* name);
// 1 when name was listed and is now gone, the names behind it moved up.
int RemoveListener(unsigned char* view, const char* name);

// One AMF0 string of the envelope: where its bytes begin and how many.
struct EnvelopeString {
  std::int32_t at;
  std::int32_t length;
};
// Reads the envelope string at *at when its head and its bytes lie wholly
// before end; *at moves past it.
bool ReadEnvelopeString(const unsigned char* view, std::int32_t end, std::int32_t* at,
                        EnvelopeString* out);
// The pending message's connection name, cut to nameCapacity - 1 bytes, and
// where its payload begins; 1 when the envelope's three strings are whole.
int ReadEnvelope(const unsigned char* view, char* nameBuffer, std::int32_t nameCapacity,
                 std::int32_t* payloadOffsetOut);
// The payload of the pending message from payloadOffset, as pointer and
// length; the length is negative for an offset past the message.
int GetInboundPayload(const unsigned char* view, const unsigned char** pointerOut,
                      std::int32_t* lengthOut, std::int32_t payloadOffset);

}  // namespace orvane::segment

#endif
