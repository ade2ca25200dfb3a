// One WebSocket client of one stream, from the accepted upgrade to its end.
// Its frames wait here, never in the system's buffers: one message is written
// at a time into a small socket buffer, and while it is under way the newest
// frame replaces the one waiting (counted, and told in the next message on a
// stream that can carry it). The latest status waits beside the frame and is
// never replaced by one. A write that does not complete within its deadline,
// a client that answers no ping within the idle deadline, and a client that
// closes or half-closes its side lose their slot at once.
#ifndef ORVANE_TOOLS_RELAY_WEBSOCKET_SESSION_H
#define ORVANE_TOOLS_RELAY_WEBSOCKET_SESSION_H

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/relay/streams.h"

namespace orvane::relay {

class Hub;

struct Deadlines {
  std::chrono::milliseconds write{0};
  std::chrono::milliseconds idle{0};
};

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(boost::beast::tcp_stream&& stream, const Stream& kind, Hub& hub,
                   const Deadlines& deadlines);

  // The handshake's answer to request, then the session runs.
  void Accept(boost::beast::http::request<boost::beast::http::empty_body> request);
  const Stream& Kind() const { return kind_; }
  // A frame of this session's stream.
  void Deliver(const std::shared_ptr<const std::string>& frame);
  void DeliverStatus(const std::shared_ptr<const std::string>& status);
  // The frame published before this client joined: what its next frame's
  // changes are told against, should it miss any before that.
  void KnowsFrame(const std::shared_ptr<const std::string>& frame);
  // The close "going away": the relay stops.
  void GoAway();

 private:
  void OnAccept(boost::beast::error_code error);
  void Read();
  void OnRead(boost::beast::error_code error);
  void CloseWith(boost::beast::websocket::close_code code);
  void WriteNext();
  void OnWrite(boost::beast::error_code error);
  // The write deadline's timer is armed once, not for each write: on expiry
  // it ends a write older than the deadline, or waits for the one under way.
  void WatchWrite(std::chrono::steady_clock::duration after);
  // Leaves the hub and stops writing; the socket is closed when close is set.
  void End(bool close);

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  const Stream& kind_;
  Hub& hub_;
  Deadlines deadlines_;
  boost::asio::steady_timer writeTimer_;
  boost::beast::flat_buffer incoming_;
  // Waiting to be written, each the newest of its kind.
  std::shared_ptr<const std::string> greeting_;
  std::shared_ptr<const std::string> status_;
  std::shared_ptr<const std::string> frame_;
  // Under way: the shared message, or a copy with the dropped count in it.
  std::shared_ptr<const std::string> writing_;
  std::string writingWithDropped_;
  std::uint64_t dropped_ = 0;
  // The last frame this client got, and whether a newer one replaced a frame
  // since, unsent.
  std::shared_ptr<const std::string> told_;
  bool missedSinceTold_ = false;
  std::chrono::steady_clock::time_point writeStarted_;
  bool watching_ = false;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace orvane::relay

#endif
