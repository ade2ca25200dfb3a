// One HTTP connection until its request is answered: the live view, an
// upgrade handed to a WebSocket session of the stream at the path, or an
// error status; then it is closed (one request per connection).
#ifndef ORVANE_TOOLS_RELAY_HTTP_SESSION_H
#define ORVANE_TOOLS_RELAY_HTTP_SESSION_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>

#include "tools/relay/server.h"

namespace orvane::relay {

// What every HTTP session of one server shares.
struct HttpShared {
  const ServerConfig& config;
  Hub& hub;
  RefusedOrigins refusedOrigins;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // slot is held as long as the session lives: the listener counts its copies.
  HttpSession(boost::asio::ip::tcp::socket&& socket, HttpShared& shared,
              std::shared_ptr<const void> slot);
  // Reads the request and answers it.
  void Start();
  // Answers 503 without reading a request: too many connections.
  void RefuseBusy();

 private:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void OnRead(boost::beast::error_code error);
  void Route(boost::beast::http::request<boost::beast::http::empty_body> request);
  void Upgrade(const Stream& stream,
               boost::beast::http::request<boost::beast::http::empty_body> request);
  void Refuse(boost::beast::http::status status, const char* why);
  void Send(const std::shared_ptr<Response>& response);
  void Drain();

  HttpShared& shared_;
  std::shared_ptr<const void> slot_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  boost::asio::steady_timer requestTimer_;
  bool timedOut_ = false;
  char drain_[16384];
  std::size_t drainLeft_ = 0;
};

}  // namespace orvane::relay

#endif
