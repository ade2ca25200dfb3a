#include "tools/relay/streams.h"

#include "tools/relay/frames_json.h"
#include "tools/relay/v6_json.h"

namespace orvane::relay {

namespace {

// The client messages of /frames are not defined: any text is passed over.
bool AnyText(const std::string&) { return true; }

const Stream kStreams[] = {
    {"/frames", &Published::frames, nullptr, true, &WithDropped, &AnyText},
    {"/v6.json", &Published::v6, &V6Greeting, false, nullptr, &V6ClientMessageValid},
};

}  // namespace

const Stream* FindStream(std::string_view path) {
  for (const Stream& stream : kStreams) {
    if (path == stream.path) return &stream;
  }
  return nullptr;
}

}  // namespace orvane::relay
