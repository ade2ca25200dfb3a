/*
 * Decides from the text of a page's origin whether its WebSocket client may connect, and words the
 * log line for a refusal. OriginAllowed tries the plain text rules first, then parses the origin
 * and compares its parts with the relay's own address and the loopback names. RefusedOrigins
 * remembers what it has reported, so that a page that keeps trying does not fill the log.
 */
#include "tools/relay/origins.h"

#include "tools/common/number.h"

namespace orvane::relay {

namespace {

namespace ip = boost::asio::ip;

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;
// The origins remembered as refused, and how much of each is logged.
constexpr std::size_t kRefusedOriginsKept = 64;
constexpr std::size_t kLoggedOriginMax = 200;
constexpr char kLoopbackName[] = "localhost";
const char* const kLoopbackNames[] = {kLoopbackName, "127.0.0.1", "::1"};

struct Origin {
  std::string scheme;
  std::string host;  // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
};

// "scheme://host[:port]" and nothing else, the port from 1 to 65535.
bool ParseOrigin(std::string_view text, Origin& out) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return false;
  out.scheme = std::string(text.substr(0, separator));
  std::string_view rest = text.substr(separator + 3);
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    out.host = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    if (rest.size() == 1) return false;
  } else {
    const std::size_t colon = rest.find(':');
    out.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (out.host.empty() || (out.scheme != "http" && out.scheme != "https")) return false;
  if (port.empty()) {
    // Browsers leave the scheme's default port out of an origin, so it is filled in for the
    // comparison with the relay's port.
    out.port = out.scheme == "https" ? kHttpsPort : kHttpPort;
    return true;
  }
  std::uint32_t value = 0;
  if (!cli::ParseCount(std::string(port), 65535, value) || value == 0) return false;
  out.port = static_cast<std::uint16_t>(value);
  return true;
}

// IPv4 connections to a dual-stack socket show as mapped IPv6 addresses.
ip::address Plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return address.to_v6().to_v4();
  }
  return address;
}

// The host as a browser writes the address (IPv6 compressed, in lower case).
bool IsAddress(const std::string& host, const ip::address& address) {
  return host == Plain(address).to_string();
}

bool IsLoopbackName(const std::string& host) {
  for (const char* name : kLoopbackNames) {
    if (host == name) return true;
  }
  return false;
}

bool OwnPage(const OriginRules& rules, const Origin& origin, const ip::address& local) {
  if (origin.scheme != "http" || origin.port != rules.port) return false;
  if (IsAddress(origin.host, local)) return true;
  if (origin.host == kLoopbackName && Plain(local).is_loopback()) return true;
  return !rules.listenHost.empty() && origin.host == rules.listenHost;
}

// What may be printed of text: printable ASCII, at most kLoggedOriginMax characters.
std::string Printable(std::string_view text) {
  std::string out;
  // Line breaks, control characters and bytes outside ASCII become '?', so an origin stays on one
  // log line.
  for (const char c : text.substr(0, kLoggedOriginMax)) out += (c >= ' ' && c <= '~') ? c : '?';
  if (text.size() > kLoggedOriginMax) out += "...";
  return out;
}

}  // namespace

bool OriginAllowed(const OriginRules& rules, std::string_view origin, const ip::address& local) {
  // Browsers send "null" for pages without an origin of their own, such as local files.
  if (rules.any || origin == "null") return true;
  for (const std::string& allowed : rules.allowed) {
    if (origin == allowed) return true;
  }
  Origin parsed;
  if (!ParseOrigin(origin, parsed)) return false;
  if (OwnPage(rules, parsed, local)) return true;
  // Neither scheme nor port counts here: a page served from any port of this machine may connect.
  return rules.loopbackOnly && IsLoopbackName(parsed.host);
}

// An empty result means there is nothing to log. After 64 different origins the next new one gets
// the closing sentence, once, and the set stops growing.
std::string RefusedOrigins::FirstRefusal(std::string_view origin) {
  const std::string shown = Printable(origin);
  if (said_.count(shown) != 0) return "";
  if (said_.size() >= kRefusedOriginsKept) {
    if (saidFull_) return "";
    saidFull_ = true;
    return "refused WebSocket clients of more pages; further origins are not logged";
  }
  said_.insert(shown);
  return "refused a WebSocket client of the page " + shown + " (--allow-origin " + shown +
         " admits it)";
}

}  // namespace orvane::relay
