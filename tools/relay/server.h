// The network side: one port, one io_context. HTTP serves the live view (/)
// and orvane-webxr.js, WebSocket the streams of streams.h. Shaped as Beast's multi-client servers
// are: a listener (listener.h) accepts, an HTTP session (http_session.h)
// reads one request and answers it or upgrades it, a WebSocket session
// (websocket_session.h) writes one client's frames, and the hub (hub.h) holds
// the clients' slots and fans each publication out. No client can hold up the
// frame loop or another client; malformed input closes only its own
// connection, with the status HTTP or WebSocket gives for it.
#ifndef ORVANE_TOOLS_RELAY_SERVER_H
#define ORVANE_TOOLS_RELAY_SERVER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/relay/hub.h"
#include "tools/relay/origins.h"
#include "tools/relay/streams.h"
#include "tools/relay/websocket_session.h"

namespace orvane::relay {

class Listener;

// The largest message a client may send (the v6 client messages are a few dozen bytes).
constexpr std::size_t kClientMessageMax = 4096;
// The largest HTTP request head, the request line included.
constexpr std::uint32_t kRequestHeadMax = 8192;
// A request head or a WebSocket handshake must arrive within this.
constexpr std::chrono::seconds kRequestTime{5};
// HTTP connections whose request is being read or answered; beyond it a new
// connection is answered 503, and beyond twice it closed at once.
constexpr std::uint32_t kMostHttpConnections = 128;
constexpr char kServerName[] = "orvane-relay";

struct ServerConfig {
  OriginRules origins;
  std::uint32_t maxClients = 32;
  Deadlines deadlines;
  const char* page = "";         // the live view
  const char* webxrScript = "";  // orvane-webxr.js
  // Where the server says what it refused or could not do; one line each.
  void (*log)(const std::string& line) = nullptr;
};

class Server {
 public:
  Server(boost::asio::io_context& io, ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting; false with error set when the address cannot be served.
  bool Listen(const boost::asio::ip::tcp::endpoint& where, std::string& error);
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;
  // The origin rules, once the port is known (before the io_context runs).
  void AllowOrigins(const OriginRules& rules) { config_.origins = rules; }

  // The rest runs on the io_context's thread.
  void Publish(const Published& message) { hub_.Send(message); }
  // Stops accepting and closes every client ("going away").
  void Stop();

  const ServerCounts& Counts() const { return hub_.Counts(); }

 private:
  ServerConfig config_;
  Hub hub_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace orvane::relay

#endif
