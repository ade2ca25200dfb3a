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
  counts_.clients = static_cast<std::uint32_t>(sessions_.size());
  if (status_ && session->Kind().carriesStatus) session->DeliverStatus(status_);
  return true;
}

void Hub::Leave(const WebSocketSession* session) {
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [session](const std::weak_ptr<WebSocketSession>& member) {
                                   const auto held = member.lock();
                                   return !held || held.get() == session;
                                 }),
                  sessions_.end());
  counts_.clients = static_cast<std::uint32_t>(sessions_.size());
}

void Hub::Send(const Published& message) {
  if (message.status) status_ = message.status;
  bool expired = false;
  for (const auto& member : sessions_) {
    const auto session = member.lock();
    if (!session) {
      expired = true;
      continue;
    }
    if (message.status && session->Kind().carriesStatus) session->DeliverStatus(message.status);
    if (const auto& text = message.*(session->Kind().message)) session->Deliver(text);
  }
  if (expired) Prune();
}

void Hub::CloseAll() {
  std::vector<std::weak_ptr<WebSocketSession>> members;
  members.swap(sessions_);
  counts_.clients = 0;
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
  counts_.clients = static_cast<std::uint32_t>(sessions_.size());
}

}  // namespace orvane::relay
