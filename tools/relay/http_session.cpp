/*
 * Reads one request under limits of time and size, and ends it with a response or by moving the
 * socket into a WebSocketSession that joins the hub. Start leads to OnRead, which turns read
 * errors into statuses, then to Route, which picks by path and method. Answers, refusals included,
 * pass through Send, which shuts the sending side and lets Drain read what is left before the
 * close. Pending handlers hold a shared_ptr to the session, so the object and its connection slot
 * live until the last one is done.
 */
#include "tools/relay/http_session.h"

#include <boost/beast/websocket.hpp>
#include <chrono>

namespace orvane::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A request that needs no body brings none; a larger one is refused.
constexpr std::uint64_t kRequestBodyMax = 0;
constexpr std::chrono::seconds kResponseTime = kRequestTime;
// After an error status: at most this much more input is read and dropped, for at most this long.
constexpr std::size_t kDrainMax = 4u << 20;
constexpr std::chrono::seconds kDrainTime{2};
constexpr unsigned kHttp11 = 11;
constexpr char kWebXrScriptPath[] = "/orvane-webxr.js";
// Browsers ask for an icon with every page: no content, kept for a day, rather
// than a 404 in the page's console.
constexpr char kIconPath[] = "/favicon.ico";
constexpr char kIconCaching[] = "max-age=86400";

// The path without its query.
beast::string_view PathOf(beast::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, HttpShared& shared, std::shared_ptr<const void> slot)
    : shared_(shared),
      slot_(std::move(slot)),
      stream_(std::move(socket)),
      buffer_(kRequestHeadMax),
      requestTimer_(stream_.get_executor()) {}

void HttpSession::Start() {
  parser_.emplace();
  parser_->header_limit(kRequestHeadMax);
  parser_->body_limit(kRequestBodyMax);
  // The stream's own expiry would close the socket; this timer only ends
  // the read, so that the client still hears why.
  requestTimer_.expires_after(kRequestTime);
  // A cancelled wait arrives with an error and does nothing. On expiry the flag is set before the
  // read is cancelled, so that OnRead can tell a timeout from a broken request.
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

// The request stays unread in the socket; the drain after the answer takes it up.
void HttpSession::RefuseBusy() {
  Refuse(http::status::service_unavailable, "too many connections at once; try again");
}

void HttpSession::OnRead(beast::error_code error) {
  requestTimer_.cancel();
  // Asked before the error: a cancelled read carries one too, and would otherwise be answered as a
  // malformed request.
  if (timedOut_) return Refuse(http::status::request_timeout, "request not complete in time");
  // The connection ended before a request was complete, so there is nothing to answer. No new
  // operation is started, which lets the session end.
  if (error == http::error::end_of_stream || error == asio::error::connection_reset) return;
  if (error == http::error::header_limit)
    return Refuse(http::status::request_header_fields_too_large, "request head too large");
  if (error == http::error::body_limit)
    return Refuse(http::status::payload_too_large, "no request body is accepted");
  if (error) return Refuse(http::status::bad_request, "malformed request");
  Route(parser_->release());
}

void HttpSession::Route(http::request<http::empty_body> request) {
  const beast::string_view path = PathOf(request.target());
  const Stream* stream = FindStream(path);
  // The same stream path has two outcomes: an upgrade goes on to Upgrade, a plain request gets
  // 426. An upgrade at a path without a stream gets 404, even where a page is served.
  if (websocket::is_upgrade(request)) {
    if (stream == nullptr)
      return Refuse(http::status::not_found, "no WebSocket stream at this path");
    return Upgrade(*stream, std::move(request));
  }
  if (stream != nullptr)
    return Refuse(http::status::upgrade_required, "this path is a WebSocket stream");
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return Refuse(http::status::method_not_allowed, "only GET");
  }
  if (path == kIconPath) {
    auto response = std::make_shared<Response>(http::status::no_content, request.version());
    response->set(http::field::cache_control, kIconCaching);
    return Send(response);
  }
  const bool script = path == kWebXrScriptPath;
  if (!script && path != "/" && path != "/index.html")
    return Refuse(http::status::not_found, "not found");
  auto response = std::make_shared<Response>(http::status::ok, request.version());
  response->set(http::field::content_type,
                script ? "application/javascript; charset=utf-8" : "text/html; charset=utf-8");
  response->set(http::field::cache_control, "no-store");
  response->body() = script ? shared_.config.webxrScript : shared_.config.page;
  response->prepare_payload();
  if (request.method() == http::verb::head) response->body().clear();
  Send(response);
}

void HttpSession::Upgrade(const Stream& stream, http::request<http::empty_body> request) {
  const auto origin = request.find(http::field::origin);
  // The check applies to requests that carry an Origin header. The address the client connected to
  // is part of the decision, so a failure to read it counts as a refusal.
  if (origin != request.end()) {
    beast::error_code error;
    const auto local = stream_.socket().local_endpoint(error);
    const beast::string_view value = origin->value();
    if (error ||
        !OriginAllowed(shared_.config.origins, {value.data(), value.size()}, local.address())) {
      const std::string line = shared_.refusedOrigins.FirstRefusal({value.data(), value.size()});
      if (!line.empty() && shared_.config.log != nullptr) shared_.config.log(line);
      return Refuse(http::status::forbidden,
                    "pages of this origin may not connect (see --allow-origin)");
    }
  }
  // Asked while this object still owns the socket, because a refusal is written to stream_; after
  // the move below only the new session can answer.
  if (shared_.hub.Full())
    return Refuse(http::status::service_unavailable, "too many clients (see --max-clients)");
  auto session = std::make_shared<WebSocketSession>(std::move(stream_), stream, shared_.hub,
                                                    shared_.config.deadlines);
  // Hub and sessions run on one thread and nothing is awaited since the Full check, so the slot is
  // still free here.
  shared_.hub.Join(session);
  session->Accept(std::move(request));
}

void HttpSession::Refuse(http::status status, const char* why) {
  auto response = std::make_shared<Response>(status, kHttp11);
  response->body() = std::string(why) + "\n";
  response->set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == http::status::upgrade_required) {
    response->set(http::field::upgrade, "websocket");
    response->set(http::field::sec_websocket_version, "13");
  }
  Send(response);
}

void HttpSession::Send(const std::shared_ptr<Response>& response) {
  response->set(http::field::server, kServerName);
  response->set(http::field::connection, "close");
  response->keep_alive(false);
  response->prepare_payload();
  stream_.expires_after(kResponseTime);
  // The handler holds response as well as the session, because async_write keeps only a reference
  // to the message until it is done.
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                      beast::error_code ignored;
                      // Only the sending side is shut: the client sees the end of the answer,
                      // while its remaining input can still be read.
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
void HttpSession::Drain() {
  stream_.async_read_some(asio::buffer(drain_),
                          [self = shared_from_this()](beast::error_code error, std::size_t got) {
                            // With full reads of 16384 bytes, the 255th leaves 16384 of the
                            // 4194304 and the 256th closes the stream. The client's own close and
                            // the passing of kDrainTime arrive as an error and end here too; that
                            // deadline is set once in Send and does not start again with each
                            // read.
                            if (error || got >= self->drainLeft_) return self->stream_.close();
                            self->drainLeft_ -= got;
                            self->Drain();
                          });
}

}  // namespace orvane::relay
