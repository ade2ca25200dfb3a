// The WebSocket streams the relay serves, one row each beside its encoder: a
// new stream is a row in streams.cpp and an encoder, nothing in the server.
#ifndef ORVANE_TOOLS_RELAY_STREAMS_H
#define ORVANE_TOOLS_RELAY_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::relay {

// One step of the frame loop in each WebSocket encoding, shared by every client.
struct Published {
  std::shared_ptr<const std::string> frames;
  std::shared_ptr<const std::string> v6;
  // When non-null: the /frames status message, sent to every /frames client
  // now and to each one that joins later, before any frame.
  std::shared_ptr<const std::string> status;
  // The v6 device event (streaming or not): likewise for /v6.json, after its greeting.
  std::shared_ptr<const std::string> v6Device;
};

struct Stream {
  const char* path;
  // The stream's message in each publication (null: nothing this time).
  std::shared_ptr<const std::string> Published::*message;
  // The first message on every connection; null: none.
  std::string (*greeting)();
  // The stream's status in each publication: the latest is remembered, sent
  // to every client that joins before any frame, and never replaced by a
  // frame; null for a stream without one.
  std::shared_ptr<const std::string> Published::*status;
  // message with the count of frames dropped since the client's previous
  // message; null for a stream that has no place for it.
  std::string (*withDropped)(const std::string& message, std::uint64_t count);
  // The frame message for a client that missed frames since the frame it got
  // last (told), with the dropped count and whatever else the missed frames
  // carried; null for a stream whose frames stand alone.
  std::string (*caughtUp)(const std::string& told, const std::string& message, std::uint64_t count);
  // False for a client's text message that breaks the stream's protocol.
  bool (*clientMessageValid)(const std::string& text);
};

// How many rows the table has.
constexpr std::size_t kStreamCount = 2;

// The stream served at path (without its query), or null.
const Stream* FindStream(std::string_view path);

// Every stream, in the table's order.
const Stream* StreamsBegin();
const Stream* StreamsEnd();
// The stream's row in the table, from 0.
std::size_t StreamIndex(const Stream& stream);

}  // namespace orvane::relay

#endif
