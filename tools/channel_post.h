// The poster's side of the channel, for the tools and the tests: the envelope of
// three AMF0 strings, placing a message into a mapped section, and reading the
// envelope and the list back with every read bounded. Never linked into the
// library, which only receives.
#ifndef ORVANE_TOOLS_CHANNEL_POST_H
#define ORVANE_TOOLS_CHANNEL_POST_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "channel/channel_segment.h"

namespace orvane::post {

inline void AppendEnvelopeString(std::vector<unsigned char>& out, const std::string& text) {
  out.push_back(segment::kStringMarker);
  out.push_back(static_cast<unsigned char>(text.size() >> 8));
  out.push_back(static_cast<unsigned char>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The domain is the part of the connection name before its first colon.
inline std::string DomainOf(const std::string& connectionName) {
  return connectionName.substr(0, connectionName.find(':'));
}

// Envelope and payload, as they stand from offset 16 of the section.
inline std::vector<unsigned char> BuildMessage(const std::string& connectionName,
                                               const std::string& methodName,
                                               const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> message;
  AppendEnvelopeString(message, connectionName);
  AppendEnvelopeString(message, DomainOf(connectionName));
  AppendEnvelopeString(message, methodName);
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

inline void StoreUint32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t LoadUint32(const unsigned char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// Writes the message into the message area; the caller holds the channel mutex.
// Returns false when the message does not fit the area.
inline bool PlaceMessage(unsigned char* view, const std::vector<unsigned char>& message,
                         std::uint32_t timestamp) {
  if (message.size() > static_cast<std::size_t>(segment::kMessageAreaBytes)) return false;
  std::memcpy(view + segment::kMessageAreaOffset, message.data(), message.size());
  StoreUint32(view + segment::kTimestampOffset, timestamp);
  StoreUint32(view + segment::kMessageLengthOffset, static_cast<std::uint32_t>(message.size()));
  return true;
}

inline std::uint32_t PendingLength(const unsigned char* view) {
  return LoadUint32(view + segment::kMessageLengthOffset);
}

// The pending message's envelope as a peer sees it, domain and method included.
struct Envelope {
  std::string name;
  std::string domain;
  std::string method;
  std::int32_t payloadOffset = 0;  // from the start of the section
  std::int32_t payloadLength = 0;
};

// Reads one AMF0 string of the envelope at `at` when it lies wholly before
// `end`; `at` moves past it.
inline bool ReadEnvelopeString(const unsigned char* view, std::int32_t end, std::int32_t& at,
                               std::string& out) {
  if (at > end - segment::kStringHeadBytes || view[at] != segment::kStringMarker) return false;
  const std::int32_t length = view[at + 1] << 8 | view[at + 2];
  const std::int32_t body = at + segment::kStringHeadBytes;
  if (length > end - body) return false;
  out.assign(reinterpret_cast<const char*>(view + body), static_cast<std::size_t>(length));
  at = body + length;
  return true;
}

// False when no message is pending, when messageLength runs past the message
// area, or when the message does not open with three AMF0 strings that lie
// inside it. Reads nothing beyond the message; view spans the message area.
inline bool ReadPendingEnvelope(const unsigned char* view, Envelope& out) {
  const std::uint32_t length = PendingLength(view);
  if (length == 0 || length > static_cast<std::uint32_t>(segment::kMessageAreaBytes)) return false;
  const std::int32_t end = segment::kMessageAreaOffset + static_cast<std::int32_t>(length);
  std::int32_t at = segment::kMessageAreaOffset;
  if (!ReadEnvelopeString(view, end, at, out.name) || !ReadEnvelopeString(view, end, at, out.domain) ||
      !ReadEnvelopeString(view, end, at, out.method)) {
    return false;
  }
  out.payloadOffset = at;
  out.payloadLength = end - at;
  return true;
}

// The names in the listener list, in order.
inline std::vector<std::string> ListedNames(const unsigned char* view) {
  std::vector<std::string> names;
  std::int32_t off = segment::kListOffset;
  while (off < segment::kListEnd && view[off] != 0) {
    const void* nul = std::memchr(view + off, 0, static_cast<std::size_t>(segment::kListEnd - off));
    if (nul == nullptr) break;
    const std::size_t length = static_cast<const unsigned char*>(nul) - (view + off);
    names.emplace_back(reinterpret_cast<const char*>(view + off), length);
    off += static_cast<std::int32_t>(length) + 1;
  }
  return names;
}

}  // namespace orvane::post

#endif
