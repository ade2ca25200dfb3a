/*
 * Ties the listener and the hub together, forwarding calls to them.
 */
#include "tools/relay/server.h"

#include "tools/relay/listener.h"

namespace orvane::relay {

// config_ is initialised before hub_, which reads maxClients from it once the parameter has been
// moved from.
Server::Server(boost::asio::io_context& io, ServerConfig config)
    : config_(std::move(config)),
      hub_(config_.maxClients),
      listener_(std::make_unique<Listener>(io, config_, hub_)) {}

// Defined here, where Listener is complete, as unique_ptr needs to delete it.
Server::~Server() = default;

bool Server::Listen(const boost::asio::ip::tcp::endpoint& where, std::string& error) {
  return listener_->Listen(where, error);
}

boost::asio::ip::tcp::endpoint Server::LocalEndpoint() const { return listener_->LocalEndpoint(); }

void Server::Stop() {
  // Stopped first, so accepting ends before the clients are closed.
  listener_->Stop();
  hub_.CloseAll();
}

}  // namespace orvane::relay
