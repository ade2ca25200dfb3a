/*
 * Holds the table of WebSocket streams and looks rows up by path or position.
 */
#include "tools/relay/streams.h"

#include <iterator>

#include "tools/relay/frames_json.h"
#include "tools/relay/v6_json.h"

namespace orvane::relay {

namespace {

// The client messages of /frames are not defined: any text is passed over.
bool AnyText(const std::string&) { return true; }

// Columns follow the members of Stream. The null entries mean that /frames has no greeting and
// /v6.json has neither a dropped count nor a catch-up message.
const Stream kStreams[] = {
    {"/frames", &Published::frames, nullptr, &Published::status, &WithDropped, &CaughtUp, &AnyText},
    {"/v6.json", &Published::v6, &V6Greeting, &Published::v6Device, nullptr, nullptr,
     &V6ClientMessageValid},
};

static_assert(std::size(kStreams) == kStreamCount, "kStreamCount counts the table's rows");

}  // namespace

const Stream* FindStream(std::string_view path) {
  for (const Stream& stream : kStreams) {
    // The match is exact, so "/frames/" finds nothing.
    if (path == stream.path) return &stream;
  }
  return nullptr;
}

const Stream* StreamsBegin() { return std::begin(kStreams); }
const Stream* StreamsEnd() { return std::end(kStreams); }
// stream must be a row of the table itself; a copy would make the pointer difference meaningless.
std::size_t StreamIndex(const Stream& stream) {
  return static_cast<std::size_t>(&stream - std::begin(kStreams));
}

}  // namespace orvane::relay
