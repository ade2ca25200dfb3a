// The OSC targets (--osc HOST:PORT), resolved once at start, and one UDP socket
// per address family that sends each frame's bundle to all of them.
#ifndef ORVANE_TOOLS_RELAY_OSC_SENDER_H
#define ORVANE_TOOLS_RELAY_OSC_SENDER_H

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/relay/options.h"
#include "tools/relay/osc_packet.h"

namespace orvane::relay {

class OscSender {
 public:
  explicit OscSender(boost::asio::io_context& io) : io_(io), v4_(io), v6_(io) {}
  // False with error set when a target does not resolve or no socket opens.
  bool Open(const std::vector<HostPort>& targets, std::string& error);
  bool Empty() const { return targets_.empty(); }
  // "127.0.0.1:9000": each target as resolved.
  std::vector<std::string> Describe() const;
  // On the io_context's thread. A target that cannot be reached now is skipped
  // (UDP: the next frame tries again).
  void Send(const std::shared_ptr<const OscBytes>& packet);
  std::uint64_t Failed() const { return failed_; }

 private:
  boost::asio::io_context& io_;
  boost::asio::ip::udp::socket v4_;
  boost::asio::ip::udp::socket v6_;
  std::vector<boost::asio::ip::udp::endpoint> targets_;
  std::atomic<std::uint64_t> failed_{0};
};

}  // namespace orvane::relay

#endif
