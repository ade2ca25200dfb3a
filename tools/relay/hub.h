// The relay's WebSocket clients: a slot each, up to the limit, and the one
// place a publication fans out from. Sessions join when their upgrade is
// accepted and leave the moment they are done (closed, broken, too slow): the
// slot is free then, whatever their socket still waits for. Runs on the
// io_context's thread; the counts may be read from any thread.
#ifndef ORVANE_TOOLS_RELAY_HUB_H
#define ORVANE_TOOLS_RELAY_HUB_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/relay/streams.h"

namespace orvane::relay {

class WebSocketSession;

struct ServerCounts {
  std::atomic<std::uint32_t> clients{0};
  // By the streams' rows (streams.h), so that the frame loop can skip an
  // encoding that no client takes.
  std::atomic<std::uint32_t> streamClients[kStreamCount] = {};
  std::atomic<std::uint64_t> dropped{0};  // frames replaced by newer ones for slow clients
};

class Hub {
 public:
  explicit Hub(std::uint32_t maxClients) : maxClients_(maxClients) {}
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Whether every slot is taken.
  bool Full();
  // Takes a slot for session; false when every slot is taken. A session of a
  // stream with a status is given the latest one at once, and one whose
  // frames tell changes the latest frame to tell them against.
  bool Join(const std::shared_ptr<WebSocketSession>& session);
  // Frees the session's slot; a session that holds none is no matter.
  void Leave(const WebSocketSession* session);
  // Hands the publication to every session, and remembers its statuses. Each
  // publication starts one session further on: no client is always the last.
  void Send(const Published& message);
  // Every session says "going away" and leaves.
  void CloseAll();

  void CountDropped() { ++counts_.dropped; }
  const ServerCounts& Counts() const { return counts_; }

 private:
  void Prune();
  void Recount();

  std::uint32_t maxClients_;
  std::vector<std::weak_ptr<WebSocketSession>> sessions_;
  std::size_t first_ = 0;  // the session that the next publication reaches first
  Published latest_;       // the latest status of each stream; nothing else
  // The latest frame of each stream whose frames tell changes: a client that
  // joins is taken to know it, as one that was there would.
  Published latestFrames_;
  ServerCounts counts_;
};

}  // namespace orvane::relay

#endif
