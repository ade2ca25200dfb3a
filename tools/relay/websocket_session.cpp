/*
 * Drives a client's WebSocket as chained asynchronous operations: OnAccept starts the read loop
 * and the write loop, and their completion handlers start the next step or end the session.
 * Outgoing messages wait in single-message slots, which WriteNext empties one at a time. The
 * handlers hold a shared pointer to the session, so one must already own it when Accept is called.
 * No lock guards the slots and flags, so outside calls and handlers must not overlap. End clears
 * the slots and leaves the hub, while the socket may close later.
 */
#include "tools/relay/websocket_session.h"

#include "tools/relay/hub.h"
#include "tools/relay/server.h"

namespace orvane::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

WebSocketSession::WebSocketSession(beast::tcp_stream&& stream, const Stream& kind, Hub& hub,
                                   const Deadlines& deadlines)
    : ws_(std::move(stream)),
      kind_(kind),
      hub_(hub),
      deadlines_(deadlines),
      writeTimer_(ws_.get_executor()) {
  if (kind_.greeting != nullptr) greeting_ = std::make_shared<const std::string>(kind_.greeting());
}

void WebSocketSession::Accept(http::request<http::empty_body> request) {
  // The WebSocket stream runs its own timeouts from here on; a deadline left on the TCP stream
  // could still cut a live connection.
  beast::get_lowest_layer(ws_).expires_never();
  // Half the idle deadline without input sends a ping; the whole one closes.
  websocket::stream_base::timeout timeout;
  timeout.handshake_timeout = kRequestTime;
  timeout.idle_timeout = deadlines_.idle;
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
  ws_.read_message_max(kClientMessageMax);
  ws_.text(true);
  ws_.async_accept(request,
                   [self = shared_from_this()](beast::error_code error) { self->OnAccept(error); });
}

void WebSocketSession::Deliver(const std::shared_ptr<const std::string>& frame) {
  if (!open_) return;
  if (frame_) {
    ++dropped_;
    missedSinceTold_ = true;
    hub_.CountDropped();
  }
  frame_ = frame;
  if (!writing_) WriteNext();
}

void WebSocketSession::KnowsFrame(const std::shared_ptr<const std::string>& frame) {
  // A base already set, above all a frame really sent, must not be replaced, or caughtUp would
  // compare against the wrong frame.
  if (!told_) told_ = frame;
}

void WebSocketSession::DeliverStatus(const std::shared_ptr<const std::string>& status) {
  if (ended_) return;
  // A status that comes before the handshake is done is kept for OnAccept's WriteNext, whereas
  // Deliver discards frames until then.
  status_ = status;
  if (open_ && !writing_) WriteNext();
}

void WebSocketSession::GoAway() {
  if (ended_) return;
  if (!open_) return End(true);  // its handshake is not answered yet: nothing to close politely
  End(false);
  // The pending read fails once the connection closes, and OnRead then closes the socket.
  ws_.async_close(websocket::close_code::going_away,
                  [self = shared_from_this()](beast::error_code) {});
}

void WebSocketSession::OnAccept(beast::error_code error) {
  // A refused handshake has had its HTTP answer from the accept itself.
  if (error || ended_) return End(true);
  open_ = true;
  Read();
  WriteNext();
}

void WebSocketSession::Read() {
  ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->OnRead(error);
  });
}

void WebSocketSession::OnRead(beast::error_code error) {
  // The peer closed (its close answered by the stream), half-closed, vanished,
  // broke the protocol (the stream sent 1002, or 1009 for a message too large)
  // or answered no ping within the idle deadline: it is gone.
  if (error) return End(true);
  if (!ws_.got_text()) return CloseWith(websocket::close_code::unknown_data);  // 1003
  const std::string text = beast::buffers_to_string(incoming_.data());
  // Without this the next message would be appended to this one and both checked as one text.
  incoming_.consume(incoming_.size());
  if (!kind_.clientMessageValid(text)) return CloseWith(websocket::close_code::bad_payload);
  Read();
}

void WebSocketSession::CloseWith(websocket::close_code code) {
  if (ended_) return;
  End(false);
  ws_.async_close(code, [self = shared_from_this()](beast::error_code) {
    beast::get_lowest_layer(self->ws_).close();
  });
}

void WebSocketSession::WriteNext() {
  if (!open_ || ended_ || writing_) return;
  std::shared_ptr<const std::string>* next = greeting_ ? &greeting_ : status_ ? &status_ : &frame_;
  if (!*next) return;
  const bool isFrame = next == &frame_;
  // Holding the message here marks the writer busy and keeps its bytes alive, since the asio
  // buffer merely points at them.
  writing_ = std::move(*next);
  next->reset();
  asio::const_buffer bytes = asio::buffer(*writing_);
  // Say A is under way, B waits and C replaces B: dropped_ is 1 and C goes out as caughtUp(A, C,
  // 1). Had a status carried the count in between, dropped_ would be 0, yet missedSinceTold_ would
  // still select this branch.
  if (isFrame && missedSinceTold_ && told_ && kind_.caughtUp != nullptr) {
    writingWithDropped_ = kind_.caughtUp(*told_, *writing_, dropped_);
    dropped_ = 0;
    bytes = asio::buffer(writingWithDropped_);
  } else if (dropped_ > 0 && kind_.withDropped != nullptr && next != &greeting_) {
    writingWithDropped_ = kind_.withDropped(*writing_, dropped_);
    dropped_ = 0;
    bytes = asio::buffer(writingWithDropped_);
  }
  if (isFrame) {
    told_ = writing_;
    missedSinceTold_ = false;
  }
  writeStarted_ = std::chrono::steady_clock::now();
  if (!watching_) WatchWrite(deadlines_.write);
  ws_.async_write(bytes, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->OnWrite(error);
  });
}

void WebSocketSession::WatchWrite(std::chrono::steady_clock::duration after) {
  watching_ = true;
  writeTimer_.expires_after(after);
  writeTimer_.async_wait([self = shared_from_this()](beast::error_code error) {
    self->watching_ = false;
    if (error || self->ended_ || !self->writing_) return;
    const auto late = std::chrono::steady_clock::now() - self->writeStarted_;
    // With a 1000 ms deadline armed at 0, a write begun at 900 is 100 old on expiry, so the timer
    // waits 900 more, until 1900.
    if (late >= self->deadlines_.write)
      return self->End(true);  // it reads too slowly, or not at all
    self->WatchWrite(self->deadlines_.write - late);
  });
}

void WebSocketSession::OnWrite(beast::error_code error) {
  writing_.reset();
  if (error) return End(true);
  WriteNext();
}

void WebSocketSession::End(bool close) {
  // A session can come through here twice, first for a polite close and then to close the socket;
  // it leaves the hub on the first pass.
  if (!ended_) {
    ended_ = true;
    open_ = false;
    greeting_.reset();
    status_.reset();
    frame_.reset();
    hub_.Leave(this);
  }
  // A write under way keeps its deadline through a close handshake.
  if (close || !writing_) writeTimer_.cancel();
  if (close) {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }
}

}  // namespace orvane::relay
