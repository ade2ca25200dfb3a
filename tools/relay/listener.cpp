#include "tools/relay/listener.h"

#include <algorithm>

namespace orvane::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
// A client's frames wait in its session, not in the system's buffers: the
// socket holds little more than the message being written (Linux raises this
// to its least, about 4.5 KiB: a few frames of two hands).
constexpr int kSocketSendBuffer = 2048;

#if defined(_WIN32)
// On Windows SO_REUSEADDR would let another program bind the port this one
// serves; SO_EXCLUSIVEADDRUSE refuses every other bind to it instead.
class ExclusiveAddressUse {
 public:
  template <class Protocol>
  int level(const Protocol&) const {
    return SOL_SOCKET;
  }
  template <class Protocol>
  int name(const Protocol&) const {
    return SO_EXCLUSIVEADDRUSE;
  }
  template <class Protocol>
  const void* data(const Protocol&) const {
    return &value_;
  }
  template <class Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof value_;
  }

 private:
  int value_ = 1;
};
#endif

// On POSIX, rebinding at once after a restart (past TIME_WAIT); two
// listeners on one port are refused all the same.
void ClaimAddress(tcp::acceptor& acceptor, beast::error_code& code) {
#if defined(_WIN32)
  acceptor.set_option(ExclusiveAddressUse(), code);
#else
  acceptor.set_option(asio::socket_base::reuse_address(true), code);
#endif
}

}  // namespace

Listener::Listener(asio::io_context& io, const ServerConfig& config, Hub& hub)
    : io_(io),
      acceptor_(io),
      retry_(io),
      shared_{config, hub, RefusedOrigins()},
      httpSlot_(std::make_shared<const int>(0)) {}

bool Listener::Listen(const tcp::endpoint& where, std::string& error) {
  beast::error_code code;
  acceptor_.open(where.protocol(), code);
  if (!code) ClaimAddress(acceptor_, code);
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

tcp::endpoint Listener::LocalEndpoint() const {
  beast::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Listener::Stop() {
  stopped_ = true;
  retry_.cancel();
  beast::error_code ignored;
  acceptor_.close(ignored);
}

void Listener::Accept() {
  acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
    OnAccept(error, std::move(socket));
  });
}

void Listener::OnAccept(beast::error_code error, tcp::socket socket) {
  if (stopped_) return;
  if (error) return Pause(error);
  pause_ = std::chrono::milliseconds(0);
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
  const long open = OpenHttp();
  if (open < 2 * static_cast<long>(kMostHttpConnections)) {
    auto session = std::make_shared<HttpSession>(std::move(socket), shared_, httpSlot_);
    if (open < static_cast<long>(kMostHttpConnections)) {
      session->Start();
    } else {
      session->RefuseBusy();
    }
  }  // else the socket closes here: even the refusals are at their bound
  Accept();
}

void Listener::Pause(const beast::error_code& error) {
  if (pause_.count() == 0 && shared_.config.log != nullptr) {
    shared_.config.log("cannot accept a connection now (" + error.message() +
                       "); trying again, at most once a second");
  }
  pause_ = std::clamp(pause_ * 2, kFirstAcceptPause, kLongestAcceptPause);
  retry_.expires_after(pause_);
  retry_.async_wait([this](beast::error_code cancelled) {
    if (!cancelled && !stopped_) Accept();
  });
}

}  // namespace orvane::relay
