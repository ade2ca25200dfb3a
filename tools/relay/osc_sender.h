// The OSC targets (--osc HOST:PORT), resolved once at start, each with its
// mode, and one UDP socket per address family that sends each step's bundle in
// its mode to every target.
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
  bool Open(const std::vector<OscTarget>& targets, std::string& error);
  bool Empty() const { return targets_.empty(); }
  // "osc (flat): 127.0.0.1:9000": each target as resolved, with its mode.
  std::vector<std::string> Describe() const;
  // The modes that some target uses, each once.
  std::vector<OscMode> Modes() const;
  // On the io_context's thread. A target that cannot be reached now is skipped
  // (UDP: the next frame tries again).
  // packets: one per mode, indexed by the mode's number (null: nothing to send).
  void Send(const std::vector<std::shared_ptr<const OscBytes>>& packets);
  std::uint64_t Failed() const { return failed_; }

 private:
  boost::asio::io_context& io_;
  boost::asio::ip::udp::socket v4_;
  boost::asio::ip::udp::socket v6_;
  std::vector<boost::asio::ip::udp::endpoint> targets_;
  std::vector<OscMode> modes_;  // of each target
  std::atomic<std::uint64_t> failed_{0};
};

}  // namespace orvane::relay

#endif
