// The network side: one port, one io_context. HTTP serves the live view (/)
// and orvane-webxr.js, WebSocket serves /frames and /v6.json. Each client has
// a bounded queue that drops its oldest message when full, so a slow client
// loses frames (and is told so) but never holds up another client or the
// frame loop. Malformed input closes only its own connection, with the status
// HTTP or WebSocket gives for it.
#ifndef ORVANE_TOOLS_RELAY_SERVER_H
#define ORVANE_TOOLS_RELAY_SERVER_H

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::relay {

// Messages a client may have waiting; one more drops the oldest.
constexpr std::size_t kClientQueueMessages = 16;
// The largest message a client may send (the v6 client messages are a few dozen bytes).
constexpr std::size_t kClientMessageMax = 4096;
// The largest HTTP request head, the request line included.
constexpr std::uint32_t kRequestHeadMax = 8192;
// A request head or a WebSocket handshake must arrive within this.
constexpr int kRequestSeconds = 5;

struct ServerConfig {
  std::vector<std::string> allowedOrigins;  // exact Origin values
  bool anyOrigin = false;                   // --allow-origin '*'
  std::uint32_t maxClients = 32;
  const char* page = "";         // the live view
  const char* webxrScript = "";  // orvane-webxr.js
};

// One step of the frame loop in each WebSocket encoding, shared by every
// client; a null member sends nothing on its stream.
struct Published {
  std::shared_ptr<const std::string> frames;
  std::shared_ptr<const std::string> v6;
  // The /frames status message: sent now, and first to every client that joins later.
  std::shared_ptr<const std::string> status;
  // The v6 device event (streaming or not): likewise for /v6.json, after its greeting.
  std::shared_ptr<const std::string> v6Device;
};

struct ServerCounts {
  std::atomic<std::uint32_t> clients{0};
  std::atomic<std::uint64_t> dropped{0};  // messages dropped for slow clients
  std::atomic<std::uint64_t> refused{0};  // connections closed for their input or the limits
};

class WsClient;

class Server {
 public:
  Server(boost::asio::io_context& io, ServerConfig config);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting; false with error set when the address cannot be served.
  bool Listen(const boost::asio::ip::tcp::endpoint& where, std::string& error);
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;
  // The origins of config, before the io_context runs.
  void AllowOrigins(const ServerConfig& config);

  // The rest runs on the io_context's thread.
  void Publish(const Published& message);
  // Stops accepting and closes every client ("going away").
  void Stop();

  const ServerCounts& Counts() const { return counts_; }

  // For the connections.
  bool OriginAllowed(const std::string& origin) const;
  bool RoomForClient();
  void AddClient(const std::shared_ptr<WsClient>& client);
  ServerCounts& MutableCounts() { return counts_; }
  const ServerConfig& Config() const { return config_; }
  const Published& Latest() const { return latest_; }

 private:
  void Accept();
  void Prune();

  boost::asio::io_context& io_;
  ServerConfig config_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<WsClient>> clients_;
  Published latest_;  // the latest status and device event, for clients that join
  ServerCounts counts_;
  bool stopped_ = false;
};

}  // namespace orvane::relay

#endif
