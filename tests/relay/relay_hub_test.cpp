// The hub and a WebSocket session over loopback, with messages this test
// publishes: a /frames client that joins gets the latest status before any
// frame; a new status reaches every client; while a write is under way the
// newest frame replaces the one waiting, a status is never replaced, and the
// next message carries the count of frames lost, and the hands found and
// lost in them.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tools/relay/server.h"

namespace orvane::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::shared_ptr<const std::string> Text(const json& message) {
  return std::make_shared<const std::string>(message.dump());
}

Published Frame(int n) {
  Published published;
  published.frames = Text({{"frame", n}});
  return published;
}

// A frame message with hands of these ids and the events of its step.
Published FrameWithHands(int n, const std::vector<int>& ids, const json& events) {
  json hands = json::array();
  for (int id : ids) hands.push_back({{"id", id}});
  Published published;
  published.frames = Text({{"frame", n}, {"hands", hands}, {"events", events}});
  return published;
}

json Found(int id) { return {{"event", "found"}, {"id", id}}; }
json Lost(int id) { return {{"event", "lost"}, {"id", id}}; }

Published Status(int n) {
  Published published;
  published.status = Text({{"status", n}});
  return published;
}

// A server on a loopback port of its own, run on a thread of its own.
class Running {
 public:
  Running() : server_(io_, Config()) {
    std::string error;
    EXPECT_TRUE(server_.Listen(tcp::endpoint(asio::ip::address_v4::loopback(), 0), error)) << error;
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Running() {
    asio::post(io_, [this] { server_.Stop(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  // Publishes each of messages in one turn of the server's thread, so that no
  // write completes in between; returns once they are handed over.
  void Publish(const std::vector<Published>& messages) {
    std::promise<void> done;
    asio::post(io_, [&] {
      for (const Published& message : messages) server_.Publish(message);
      done.set_value();
    });
    done.get_future().wait();
  }
  // Runs on the server's thread once what was posted before has run.
  void Settle() { Publish({}); }
  std::uint16_t Port() const { return server_.LocalEndpoint().port(); }

 private:
  static ServerConfig Config() {
    ServerConfig config;
    config.deadlines.write = std::chrono::milliseconds(5000);
    config.deadlines.idle = std::chrono::milliseconds(20000);
    return config;
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  Server server_;
  std::thread thread_;
};

class Client {
 public:
  explicit Client(std::uint16_t port, const char* path = "/frames") : ws_(io_) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    ws_.handshake("127.0.0.1", path);
  }
  json Next() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
};

TEST(RelayHubTest, StatusComesFirstAndReachesEveryClient) {
  Running running;
  running.Publish({Status(1), Frame(1), Status(2)});  // before anyone joined
  Client first(running.Port());
  EXPECT_EQ(first.Next(), json({{"status", 2}})) << "the latest status, before any frame";
  running.Settle();  // the first client has joined before the next publication
  running.Publish({Frame(2)});
  EXPECT_EQ(first.Next(), json({{"frame", 2}}));
  Client second(running.Port());
  EXPECT_EQ(second.Next(), json({{"status", 2}}));
  running.Settle();
  running.Publish({Status(3)});
  EXPECT_EQ(first.Next(), json({{"status", 3}}));
  EXPECT_EQ(second.Next(), json({{"status", 3}}));
}

TEST(RelayHubTest, EachStreamKeepsItsOwnStatus) {
  Running running;
  Published device;
  device.v6Device = Text({{"event", "streaming"}});
  running.Publish({Status(1), device});
  Client v6(running.Port(), "/v6.json");
  EXPECT_EQ(v6.Next()["version"], 6) << "the greeting first";
  EXPECT_EQ(v6.Next(), json({{"event", "streaming"}})) << "then the latest device event";
  Client frames(running.Port());
  EXPECT_EQ(frames.Next(), json({{"status", 1}})) << "not the other stream's";
}

TEST(RelayHubTest, NewestFrameReplacesTheWaitingOneAndTheNextMessageCountsIt) {
  Running running;
  Client client(running.Port());
  running.Settle();
  // Frame 1 is under way; 2 waits and 3 replaces it; the status waits beside.
  running.Publish({Frame(1), Frame(2), Status(7), Frame(3)});
  EXPECT_EQ(client.Next(), json({{"frame", 1}}));
  EXPECT_EQ(client.Next(), json({{"dropped", 1}, {"status", 7}}));
  EXPECT_EQ(client.Next(), json({{"frame", 3}})) << "counted once, in the next message";
  // Four frames at once, the last write maybe still under way: at most two
  // arrive, the last is the newest, and every frame is a frame or counted.
  running.Publish({Frame(4), Frame(5), Frame(6), Frame(7)});
  int frames = 0;
  int dropped = 0;
  json message;
  do {
    message = client.Next();
    ++frames;
    dropped += message.value("dropped", 0);
  } while (message["frame"] != 7);
  EXPECT_LE(frames, 2);
  EXPECT_EQ(frames + dropped, 4);
}

// The events of a frame that a newer one replaced are not lost with it: the
// next frame tells what changed since the frame the client got before.
TEST(RelayHubTest, AClientThatMissedFramesHearsWhatTheyFoundAndLost) {
  Running running;
  Client client(running.Port());
  running.Settle();
  running.Publish({FrameWithHands(1, {}, json::array()),
                   FrameWithHands(2, {1, 2}, json::array({Found(1), Found(2)})),
                   FrameWithHands(3, {2, 3}, json::array({Found(3), Lost(1)}))});
  EXPECT_EQ(client.Next()["frame"], 1);
  json third = client.Next();
  EXPECT_EQ(third["frame"], 3);
  EXPECT_EQ(third["dropped"], 1);
  EXPECT_EQ(third["events"], json::array({Found(2), Found(3)})) << third;
  // Under way: 4 (hands 2 and 3, nothing new); 5 loses 2 and 6 loses 3.
  running.Publish({FrameWithHands(4, {2, 3}, json::array()),
                   FrameWithHands(5, {3}, json::array({Lost(2)})),
                   FrameWithHands(6, {}, json::array({Lost(3)}))});
  json fourth = client.Next();
  EXPECT_EQ(fourth["frame"], 4);
  EXPECT_EQ(fourth["events"], json::array()) << "as published: nothing missed before it";
  json sixth = client.Next();
  EXPECT_EQ(sixth["frame"], 6);
  EXPECT_EQ(sixth["events"], json::array({Lost(2), Lost(3)})) << sixth;
}

// A client that joins between frames is taken to know the latest one: what it
// misses before its first frame is told against that.
TEST(RelayHubTest, AClientThatJoinsAndMissesItsFirstFrameHearsWhatItFound) {
  Running running;
  running.Publish({FrameWithHands(1, {7}, json::array({Found(7)}))});
  Client client(running.Port());
  running.Settle();
  running.Publish({Status(1), FrameWithHands(2, {7, 8}, json::array({Found(8)})),
                   FrameWithHands(3, {8}, json::array({Lost(7)}))});
  EXPECT_EQ(client.Next()["status"], 1);
  json third = client.Next();
  EXPECT_EQ(third["frame"], 3);
  EXPECT_EQ(third["events"], json::array({Found(8), Lost(7)})) << third;
}

}  // namespace
}  // namespace orvane::relay
