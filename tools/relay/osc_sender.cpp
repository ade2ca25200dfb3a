/*
 * Resolves the configured targets to UDP endpoints and sends packets to them through at most two
 * sockets, one for IPv4 and one for IPv6. Open has to run first: it fills the target list that
 * Describe and Send walk, and opens the sockets that Send uses.
 */
#include "tools/relay/osc_sender.h"

#include <boost/asio/ip/udp.hpp>

namespace orvane::relay {

namespace asio = boost::asio;
using udp = asio::ip::udp;

bool OscSender::Open(const std::vector<HostPort>& targets, std::string& error) {
  udp::resolver resolver(io_);
  for (const HostPort& target : targets) {
    boost::system::error_code code;
    // This blocks until the resolver answers. With numeric_service the port is taken as a number
    // and not looked up as a service name.
    const auto results = resolver.resolve(target.host, std::to_string(target.port),
                                          udp::resolver::numeric_service, code);
    if (code || results.empty()) {
      error = "the OSC target " + target.host + ":" + std::to_string(target.port) +
              " does not resolve: " + (code ? code.message() : "no address");
      return false;
    }
    // Only the first address is used, so a name with several addresses still gets one datagram per
    // packet.
    const udp::endpoint endpoint = results.begin()->endpoint();
    udp::socket& socket = endpoint.address().is_v4() ? v4_ : v6_;
    // The first target of an address family opens its socket and later ones share it.
    if (!socket.is_open()) {
      socket.open(endpoint.protocol(), code);
      if (!code) socket.non_blocking(true, code);
    }
    if (code) {
      error =
          "cannot open a UDP socket for " + endpoint.address().to_string() + ": " + code.message();
      return false;
    }
    targets_.push_back(endpoint);
  }
  return true;
}

std::vector<std::string> OscSender::Describe() const {
  std::vector<std::string> lines;
  for (const udp::endpoint& target : targets_) {
    const std::string host = target.address().to_string();
    lines.push_back((target.address().is_v6() ? "[" + host + "]" : host) + ":" +
                    std::to_string(target.port()));
  }
  return lines;
}

void OscSender::Send(const std::shared_ptr<const OscBytes>& packet) {
  for (const udp::endpoint& target : targets_) {
    udp::socket& socket = target.address().is_v4() ? v4_ : v6_;
    boost::system::error_code code;
    // Non-blocking in effect: a datagram that does not fit the socket's buffer is dropped.
    socket.send_to(asio::buffer(*packet), target, 0, code);
    // Failures are counted per target and the loop goes on, so one unreachable target does not
    // keep the packet from the others.
    if (code) ++failed_;
  }
}

}  // namespace orvane::relay
