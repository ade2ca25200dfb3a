// The channel's messages and listener list in the tools' and tests' terms
// (strings and byte vectors), over the channel's own byte rules. Header-only:
// a program that only builds messages needs no library objects.
#ifndef ORVANE_TOOLS_PEER_MESSAGE_H
#define ORVANE_TOOLS_PEER_MESSAGE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wire_kit/segment_post.h"

namespace orvane::peer {

// The domain is the part of the connection name before its first colon.
inline std::string DomainOf(const std::string& connectionName) {
  return connectionName.substr(0, connectionName.find(':'));
}

inline void AppendEnvelopeString(std::vector<unsigned char>& out, const std::string& text) {
  const std::size_t at = out.size();
  out.resize(at + amf0::kStringHeadBytes + text.size());
  segment::WriteEnvelopeString(out.data() + at, text.data(),
                               static_cast<std::int32_t>(text.size()));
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

// Writes the message into the message area; the caller holds the channel mutex.
// Returns false when the message does not fit the area.
inline bool PlaceMessage(unsigned char* view, const std::vector<unsigned char>& message,
                         std::uint32_t timestamp) {
  return segment::PlaceMessage(view, message.data(), message.size(), timestamp);
}

inline std::uint32_t PendingLength(const unsigned char* view) {
  return segment::LoadLittleEndian32(view + segment::kMessageLengthOffset);
}

// The pending message's envelope as a peer sees it, domain and method included.
struct Envelope {
  std::string name;
  std::string domain;
  std::string method;
  std::int32_t payloadOffset = 0;  // from the start of the section
  std::int32_t payloadLength = 0;
};

// False when no message is pending, when messageLength runs past the message
// area, or when the message does not open with three AMF0 strings that lie
// inside it. Reads nothing beyond the message.
inline bool ReadPendingEnvelope(const unsigned char* view, Envelope& out) {
  const std::int32_t length = segment::PendingMessageLength(view);
  if (length == 0) return false;
  const std::int32_t end = segment::kMessageAreaOffset + length;
  std::int32_t at = segment::kMessageAreaOffset;
  std::string* const fields[] = {&out.name, &out.domain, &out.method};
  for (std::string* field : fields) {
    segment::EnvelopeString text{};
    if (!segment::ReadEnvelopeString(view, end, &at, &text)) return false;
    field->assign(reinterpret_cast<const char*>(view + text.at),
                  static_cast<std::size_t>(text.length));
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
    const std::int32_t length = segment::ListedNameLength(view, off);
    if (length < 0) break;
    names.emplace_back(reinterpret_cast<const char*>(view + off), static_cast<std::size_t>(length));
    off += length + 1;
  }
  return names;
}

}  // namespace orvane::peer

#endif
