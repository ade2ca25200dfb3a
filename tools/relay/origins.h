// Which web pages may open the relay's WebSocket streams. A browser names the
// page in the upgrade's Origin header; programs that send none are not pages
// and are accepted. Origins compare exactly, part by part (scheme, host,
// port): "http://127.0.0.1:6437.example.com" is not "http://127.0.0.1:6437".
//
// Accepted by default:
// - the relay's own page, on the address the connection reached: an Origin of
//   "http://" + that address (an IP literal) + ":" + the relay's port. With
//   --listen 0.0.0.0 this is the page opened through whichever of the
//   machine's addresses the browser used, without listing them (addresses come
//   and go). The Host header is not trusted for it: a page whose name an
//   attacker re-points at this machine (DNS rebinding) names itself in both
//   Host and Origin, but a name is never the connection's address.
//   "http://localhost:PORT" counts as the own page on a loopback connection,
//   and the host --listen names, as given, with the port;
// - when the relay listens on loopback only, pages from any port of
//   localhost, 127.0.0.1 and [::1] (development servers); on another address
//   they need --allow-origin, since a page there may come from another machine;
// - "null": pages opened from local files.
#ifndef ORVANE_TOOLS_RELAY_ORIGINS_H
#define ORVANE_TOOLS_RELAY_ORIGINS_H

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::relay {

struct OriginRules {
  std::uint16_t port = 0;            // the relay's
  std::string listenHost;            // as --listen gave it, without brackets
  bool loopbackOnly = false;         // it listens on a loopback address
  std::vector<std::string> allowed;  // --allow-origin values, exact
  bool any = false;                  // --allow-origin '*'
};

// Whether a page of origin may connect over a connection whose local end is local.
bool OriginAllowed(const OriginRules& rules, std::string_view origin,
                   const boost::asio::ip::address& local);

// Remembers the origins already refused, so each is said once; bounded.
class RefusedOrigins {
 public:
  // The line to log for a refused origin, or empty when it was said before.
  std::string FirstRefusal(std::string_view origin);

 private:
  std::set<std::string> said_;
  bool saidFull_ = false;
};

}  // namespace orvane::relay

#endif
