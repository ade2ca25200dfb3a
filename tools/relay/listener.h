// Accepts connections and gives each to an HTTP session, within a bound on
// the HTTP connections open at once. A failed accept (no descriptors left,
// no memory) is retried after a pause that doubles up to a second, so that a
// relay out of descriptors waits instead of spinning.
#ifndef ORVANE_TOOLS_RELAY_LISTENER_H
#define ORVANE_TOOLS_RELAY_LISTENER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "tools/relay/http_session.h"

namespace orvane::relay {

class Listener {
 public:
  Listener(boost::asio::io_context& io, const ServerConfig& config, Hub& hub);

  // Binds and starts accepting; false with error set when the address cannot be served.
  bool Listen(const boost::asio::ip::tcp::endpoint& where, std::string& error);
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;
  void Stop();

 private:
  void Accept();
  void OnAccept(boost::beast::error_code error, boost::asio::ip::tcp::socket socket);
  void Pause(const boost::beast::error_code& error);
  // HTTP sessions open now: every session holds a copy of the slot.
  long OpenHttp() const { return httpSlot_.use_count() - 1; }

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::chrono::milliseconds pause_{0};
  HttpShared shared_;
  std::shared_ptr<const int> httpSlot_;
  bool stopped_ = false;
};

}  // namespace orvane::relay

#endif
