/*
 * Resolves the OSC targets to UDP endpoints and sends each one the packet made for its mode. Open
 * fills two parallel lists, endpoints and modes, which the other methods read by the same index.
 * Targets share one socket per address family, opened when the first target of that family turns
 * up.
 */
#include "tools/relay/osc_sender.h"

#include <boost/asio/ip/udp.hpp>

namespace orvane::relay {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Appends to the lists as it goes, so after a failure the targets before the failing one remain in
// them.
bool OscSender::Open(const std::vector<OscTarget>& targets, std::string& error) {
  udp::resolver resolver(io_);
  for (const OscTarget& given : targets) {
    const HostPort& target = given.where;
    boost::system::error_code code;
    const auto results = resolver.resolve(target.host, std::to_string(target.port),
                                          udp::resolver::numeric_service, code);
    if (code || results.empty()) {
      error = "the OSC target " + target.host + ":" + std::to_string(target.port) +
              " does not resolve: " + (code ? code.message() : "no address");
      return false;
    }
    // Only the first address found is used, and its family chooses the socket.
    const udp::endpoint endpoint = results.begin()->endpoint();
    udp::socket& socket = endpoint.address().is_v4() ? v4_ : v6_;
    if (!socket.is_open()) {
      socket.open(endpoint.protocol(), code);
      if (!code) socket.non_blocking(true, code);
    }
    // Covers both a failed open and a failed switch to non-blocking; code is still clear when the
    // socket was already open.
    if (code) {
      error =
          "cannot open a UDP socket for " + endpoint.address().to_string() + ": " + code.message();
      return false;
    }
    targets_.push_back(endpoint);
    modes_.push_back(given.mode);
  }
  return true;
}

std::vector<std::string> OscSender::Describe() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const udp::endpoint& target = targets_[i];
    const std::string host = target.address().to_string();
    // An IPv6 address gets brackets to keep its colons apart from the port's, as in [::1]:9000.
    lines.push_back(std::string("osc (") + OscModeName(modes_[i]) +
                    "): " + (target.address().is_v6() ? "[" + host + "]" : host) + ":" +
                    std::to_string(target.port()));
  }
  return lines;
}

// Keeps the order of first use: targets in modes flat, packed, flat give flat, packed.
std::vector<OscMode> OscSender::Modes() const {
  std::vector<OscMode> modes;
  for (OscMode mode : modes_) {
    bool known = false;
    for (OscMode seen : modes) known = known || seen == mode;
    if (!known) modes.push_back(mode);
  }
  return modes;
}

void OscSender::Send(const std::vector<std::shared_ptr<const OscBytes>>& packets) {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const udp::endpoint& target = targets_[i];
    const auto mode = static_cast<std::size_t>(modes_[i]);
    // A mode beyond the end of packets counts as nothing to send, just like a null entry.
    if (mode >= packets.size() || !packets[mode]) continue;
    const std::shared_ptr<const OscBytes>& packet = packets[mode];
    udp::socket& socket = target.address().is_v4() ? v4_ : v6_;
    boost::system::error_code code;
    // Non-blocking in effect: a datagram that does not fit the socket's buffer is dropped.
    socket.send_to(asio::buffer(*packet), target, 0, code);
    // A failed send is only counted, and the loop goes on to the remaining targets.
    if (code) ++failed_;
  }
}

}  // namespace orvane::relay
