/*
 * Holds weak references to the joined sessions, so the list keeps none of them alive, and hands
 * each publication on by the rows of the streams table. Send stores the newest status and frame
 * texts, and Join gives them to a newcomer. Whatever changes the list ends in Recount, which
 * updates the counters that other threads read.
 */
#include "tools/relay/hub.h"

#include <algorithm>

#include "tools/relay/websocket_session.h"

namespace orvane::relay {

bool Hub::Full() {
  Prune();
  return sessions_.size() >= maxClients_;
}

bool Hub::Join(const std::shared_ptr<WebSocketSession>& session) {
  if (Full()) return false;
  sessions_.push_back(session);
  Recount();
  const Stream& kind = session->Kind();
  if (kind.status != nullptr && latest_.*kind.status) session->DeliverStatus(latest_.*kind.status);
  if (kind.caughtUp != nullptr && latestFrames_.*kind.message)
    session->KnowsFrame(latestFrames_.*kind.message);
  return true;
}

void Hub::Leave(const WebSocketSession* session) {
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [session](const std::weak_ptr<WebSocketSession>& member) {
                                   const auto held = member.lock();
                                   return !held || held.get() == session;
                                 }),
                  sessions_.end());
  Recount();
}

void Hub::Send(const Published& message) {
  for (const Stream* stream = StreamsBegin(); stream != StreamsEnd(); ++stream) {
    if (stream->status != nullptr && message.*stream->status) {
      latest_.*stream->status = message.*stream->status;
    }
    if (stream->caughtUp != nullptr && message.*stream->message) {
      latestFrames_.*stream->message = message.*stream->message;
    }
  }
  bool expired = false;
  const std::size_t count = sessions_.size();
  // The list may have shrunk since the previous publication, which would leave first_ past its
  // end.
  if (first_ >= count) first_ = 0;
  // No session leaves the list here: a write's failure is told after Send returns.
  for (std::size_t i = 0; i < count; ++i) {
    // With three sessions and first_ at 1 the order is 1, 2, 0: at i = 2 the sum reaches 3, and
    // taking off the count gives 0.
    const std::size_t at = first_ + i < count ? first_ + i : first_ + i - count;
    const auto session = sessions_[at].lock();
    if (!session) {
      expired = true;
      continue;
    }
    const Stream& kind = session->Kind();
    if (kind.status != nullptr && message.*kind.status)
      session->DeliverStatus(message.*kind.status);
    if (const auto& text = message.*kind.message) session->Deliver(text);
  }
  ++first_;
  if (expired) Prune();
}

void Hub::CloseAll() {
  std::vector<std::weak_ptr<WebSocketSession>> members;
  // The list is emptied first, so that a Leave during GoAway cannot erase from the vector being
  // walked.
  members.swap(sessions_);
  Recount();
  for (const auto& member : members) {
    if (const auto session = member.lock()) session->GoAway();
  }
}

void Hub::Prune() {
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [](const std::weak_ptr<WebSocketSession>& member) {
                                   return member.expired();
                                 }),
                  sessions_.end());
  Recount();
}

void Hub::Recount() {
  // Counted in a local array and then stored, so that another thread never reads a half-finished
  // count. The counters are stored one by one, so together they are no snapshot.
  std::uint32_t ofStream[kStreamCount] = {};
  for (const auto& member : sessions_) {
    if (const auto session = member.lock()) ++ofStream[StreamIndex(session->Kind())];
  }
  for (std::size_t stream = 0; stream < kStreamCount; ++stream)
    counts_.streamClients[stream] = ofStream[stream];
  counts_.clients = static_cast<std::uint32_t>(sessions_.size());
}

}  // namespace orvane::relay
