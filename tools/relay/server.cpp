#include "tools/relay/server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <optional>

#include "tools/relay/frames_json.h"
#include "tools/relay/v6_json.h"

namespace orvane::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr char kFramesPath[] = "/frames";
constexpr char kV6Path[] = "/v6.json";
constexpr char kWebXrScriptPath[] = "/orvane-webxr.js";
constexpr char kServerName[] = "orvane-relay";
// A request that needs no body brings none; a larger one is refused.
constexpr std::uint64_t kRequestBodyMax = 0;
constexpr std::chrono::seconds kRequestTime{kRequestSeconds};
constexpr std::chrono::seconds kResponseTime{kRequestSeconds};
// After an error status: at most this much more input is read and dropped, for at most this long.
constexpr std::size_t kDrainMax = 4u << 20;
constexpr std::size_t kDrainChunk = 16384;
constexpr std::chrono::seconds kDrainTime{2};
// A slow client's frames wait in its queue, not in the system's buffers: it
// gets the newest frames once it reads again.
constexpr int kSocketSendBuffer = 128 * 1024;

enum class Stream { kFrames, kV6 };

// The path without its query.
std::string PathOf(beast::string_view target) {
  const std::size_t query = target.find('?');
  return std::string(target.substr(0, query));
}

}  // namespace

// One WebSocket client: the accept, then a read loop (client messages are
// looked at and mostly ignored) and a write loop that empties the queue.
class WsClient : public std::enable_shared_from_this<WsClient> {
 public:
  WsClient(Server& server, beast::tcp_stream&& stream, Stream kind)
      : server_(server), ws_(std::move(stream)), kind_(kind) {}

  void Accept(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.handshake_timeout = kRequestTime;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, kServerName);
    }));
    ws_.read_message_max(kClientMessageMax);
    ws_.async_accept(
        request, [self = shared_from_this()](beast::error_code error) { self->OnAccept(error); });
  }

  void Deliver(const Published& message) {
    if (kind_ == Stream::kFrames) {
      Enqueue(message.status);
      Enqueue(message.frames);
    } else {
      Enqueue(message.v6Device);
      Enqueue(message.v6);
    }
  }

  void Enqueue(const std::shared_ptr<const std::string>& text) {
    if (!open_ || !text) return;
    if (queue_.size() >= kClientQueueMessages) {
      queue_.pop_front();
      ++droppedUnreported_;
      ++droppedTotal_;
      ++server_.MutableCounts().dropped;
    }
    queue_.push_back(text);
    if (!writing_) WriteNext();
  }

  void GoAway() {
    if (!open_) return;
    open_ = false;
    queue_.clear();
    ws_.async_close(websocket::close_code::going_away,
                    [self = shared_from_this()](beast::error_code) {});
  }

 private:
  void OnAccept(beast::error_code error) {
    // A refused handshake has had its HTTP answer from the accept itself.
    if (error) {
      ++server_.MutableCounts().refused;
      return;
    }
    open_ = true;
    ++server_.MutableCounts().clients;
    // What the stream says first: the health, or the greeting and the device.
    if (kind_ == Stream::kV6) {
      queue_.push_back(std::make_shared<const std::string>(V6Greeting()));
      Enqueue(server_.Latest().v6Device);
    } else {
      Enqueue(server_.Latest().status);
    }
    if (!writing_) WriteNext();
    Read();
  }

  void Read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->OnRead(error);
    });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      // The peer closed, vanished or broke the protocol; in the last case the
      // stream has sent the close code for it (1002, or 1009 for a message too large).
      if (error != websocket::error::closed) ++server_.MutableCounts().refused;
      Closed();
      return;
    }
    const std::string text = beast::buffers_to_string(incoming_.data());
    incoming_.consume(incoming_.size());
    if (!ws_.got_text()) {
      CloseWith(websocket::close_code::unknown_data);  // 1003: only text is defined
      return;
    }
    if (kind_ == Stream::kV6 && ReadV6ClientMessage(text) == V6ClientMessage::kNotJson) {
      CloseWith(websocket::close_code::bad_payload);  // 1007: not the JSON the protocol sends
      return;
    }
    Read();
  }

  void CloseWith(websocket::close_code code) {
    ++server_.MutableCounts().refused;
    if (!open_) return;
    open_ = false;
    queue_.clear();
    ws_.async_close(code, [self = shared_from_this()](beast::error_code) { self->Closed(); });
  }

  void Closed() {
    if (counted_) return;
    counted_ = true;
    open_ = false;
    queue_.clear();
    --server_.MutableCounts().clients;
  }

  void WriteNext() {
    if (!open_ || queue_.empty()) return;
    if (kind_ == Stream::kFrames && droppedUnreported_ > 0) {
      current_ =
          std::make_shared<const std::string>(DroppedJson(droppedUnreported_, droppedTotal_));
      droppedUnreported_ = 0;
    } else {
      current_ = queue_.front();
      queue_.pop_front();
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*current_),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      self->OnWrite(error);
                    });
  }

  void OnWrite(beast::error_code error) {
    writing_ = false;
    current_.reset();
    // A client that vanished mid-send is simply gone.
    if (error) {
      Closed();
      return;
    }
    WriteNext();
  }

  Server& server_;
  websocket::stream<beast::tcp_stream> ws_;
  Stream kind_;
  beast::flat_buffer incoming_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::shared_ptr<const std::string> current_;
  bool open_ = false;
  bool writing_ = false;
  bool counted_ = false;
  std::uint64_t droppedUnreported_ = 0;
  std::uint64_t droppedTotal_ = 0;
};

namespace {

// One HTTP connection until its request is answered: the page, an upgrade to
// a WebSocket client, or an error status; then it is closed.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Server& server, tcp::socket&& socket)
      : server_(server), stream_(std::move(socket)), requestTimer_(stream_.get_executor()) {}

  void Start() {
    parser_.emplace();
    parser_->header_limit(kRequestHeadMax);
    parser_->body_limit(kRequestBodyMax);
    // The stream's own expiry would close the socket; this timer only ends
    // the read, so that the client still hears why.
    requestTimer_.expires_after(kRequestTime);
    requestTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->timedOut_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
  }

 private:
  void OnRead(beast::error_code error) {
    requestTimer_.cancel();
    if (timedOut_) return Refuse(http::status::request_timeout, "request not complete in time");
    if (error == http::error::end_of_stream || error == asio::error::connection_reset) return;
    if (error == http::error::header_limit)
      return Refuse(http::status::request_header_fields_too_large, "request head too large");
    if (error == http::error::body_limit)
      return Refuse(http::status::payload_too_large, "no request body is accepted");
    if (error) return Refuse(http::status::bad_request, "malformed request");
    Route(parser_->release());
  }

  void Route(http::request<http::empty_body> request) {
    const std::string path = PathOf(request.target());
    const bool streamPath = path == kFramesPath || path == kV6Path;
    if (websocket::is_upgrade(request)) {
      if (!streamPath) return Refuse(http::status::not_found, "no WebSocket stream at this path");
      const auto origin = request.find(http::field::origin);
      if (origin != request.end() && !server_.OriginAllowed(std::string(origin->value()))) {
        return Refuse(http::status::forbidden,
                      "pages of this origin may not connect (see --allow-origin)");
      }
      if (!server_.RoomForClient())
        return Refuse(http::status::service_unavailable, "too many clients (see --max-clients)");
      auto client = std::make_shared<WsClient>(server_, std::move(stream_),
                                               path == kFramesPath ? Stream::kFrames : Stream::kV6);
      server_.AddClient(client);
      client->Accept(std::move(request));
      return;
    }
    if (streamPath)
      return Refuse(http::status::upgrade_required, "this path is a WebSocket stream");
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return Refuse(http::status::method_not_allowed, "only GET");
    }
    const bool script = path == kWebXrScriptPath;
    if (!script && path != "/" && path != "/index.html")
      return Refuse(http::status::not_found, "not found");
    auto response =
        std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
    response->set(http::field::content_type,
                  script ? "application/javascript; charset=utf-8" : "text/html; charset=utf-8");
    response->set(http::field::cache_control, "no-store");
    response->body() = script ? server_.Config().webxrScript : server_.Config().page;
    response->prepare_payload();
    if (request.method() == http::verb::head) response->body().clear();
    Send(response);
  }

  void Refuse(http::status status, const char* why) {
    ++server_.MutableCounts().refused;
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->body() = std::string(why) + "\n";
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::upgrade_required) {
      response->set(http::field::upgrade, "websocket");
      response->set(http::field::sec_websocket_version, "13");
    }
    Send(response);
  }

  void Send(const std::shared_ptr<http::response<http::string_body>>& response) {
    response->set(http::field::server, kServerName);
    response->set(http::field::connection, "close");
    response->keep_alive(false);
    response->prepare_payload();
    stream_.expires_after(kResponseTime);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                        if (error) return self->stream_.close();
                        self->drainLeft_ = kDrainMax;
                        self->stream_.expires_after(kDrainTime);
                        self->Drain();
                      });
  }

  // The rest of what the client sends is read and dropped, within bounds,
  // before the close: closing with unread input would reset the connection
  // and could take the answer with it.
  void Drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code error, std::size_t got) {
                              if (error || got >= self->drainLeft_) return self->stream_.close();
                              self->drainLeft_ -= got;
                              self->Drain();
                            });
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kRequestHeadMax};
  std::optional<http::request_parser<http::empty_body>> parser_;
  asio::steady_timer requestTimer_;
  bool timedOut_ = false;
  char drain_[kDrainChunk];
  std::size_t drainLeft_ = 0;
};

}  // namespace

Server::Server(asio::io_context& io, ServerConfig config)
    : io_(io), config_(std::move(config)), acceptor_(io) {}

bool Server::Listen(const tcp::endpoint& where, std::string& error) {
  beast::error_code code;
  acceptor_.open(where.protocol(), code);
  if (!code) acceptor_.set_option(asio::socket_base::reuse_address(true), code);
  if (!code) acceptor_.bind(where, code);
  if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    error = code.message();
    beast::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  Accept();
  return true;
}

tcp::endpoint Server::LocalEndpoint() const {
  beast::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Server::Accept() {
  acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
    if (stopped_) return;
    if (!error) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      // A client that reads too slowly backs up here, then its queue drops frames.
      socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
      std::make_shared<HttpConnection>(*this, std::move(socket))->Start();
    }
    Accept();
  });
}

void Server::Prune() {
  std::vector<std::weak_ptr<WsClient>> live;
  for (const auto& client : clients_) {
    if (!client.expired()) live.push_back(client);
  }
  clients_.swap(live);
}

void Server::AllowOrigins(const ServerConfig& config) {
  config_.allowedOrigins = config.allowedOrigins;
  config_.anyOrigin = config.anyOrigin;
}

bool Server::OriginAllowed(const std::string& origin) const {
  if (config_.anyOrigin) return true;
  for (const std::string& allowed : config_.allowedOrigins) {
    if (origin == allowed) return true;
  }
  return false;
}

bool Server::RoomForClient() {
  Prune();
  return clients_.size() < config_.maxClients;
}

void Server::AddClient(const std::shared_ptr<WsClient>& client) { clients_.push_back(client); }

void Server::Publish(const Published& message) {
  if (message.status) latest_.status = message.status;
  if (message.v6Device) latest_.v6Device = message.v6Device;
  bool expired = false;
  for (const auto& weak : clients_) {
    if (const auto client = weak.lock()) {
      client->Deliver(message);
    } else {
      expired = true;
    }
  }
  if (expired) Prune();
}

void Server::Stop() {
  stopped_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  for (const auto& weak : clients_) {
    if (const auto client = weak.lock()) client->GoAway();
  }
}

}  // namespace orvane::relay
