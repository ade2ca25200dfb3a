// orvane-relay: the hands that the Orvane library delivers, served to other
// programs: WebSocket (/frames, /v6.json), a live view (/), WebXR hands
// (/orvane-webxr.js) and OSC over UDP.
// One thread runs the frame loop on the library's exports; the network runs on
// one io_context on another. The library is stopped on every way out.
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "orvane.h"
#include "tools/common/version.h"
#include "tools/console/console.h"
#include "tools/relay/frame_loop.h"
#include "tools/relay/frames_json.h"
#include "tools/relay/live_view_page.h"
#include "tools/relay/options.h"
#include "tools/relay/osc_frames.h"
#include "tools/relay/osc_sender.h"
#include "tools/relay/server.h"
#include "tools/relay/v6_json.h"
#include "tools/relay/webxr_script.h"

namespace orvane::relay {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The status line is written again when it changes, and at least this often.
constexpr double kStatusSeconds = 10.0;
// After a stop, the clients have this long to take their close.
constexpr std::chrono::milliseconds kCloseGrace{1000};
constexpr std::chrono::milliseconds kNotStartedPause{kWaitSliceMs};

void Say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void Complain(const std::string& line) {
  std::fprintf(stderr, "orvane-relay: %s\n", line.c_str());
  std::fflush(stderr);
}

health::LibraryApi LinkedLibrary() {
  health::LibraryApi api;
  api.start = &Orvane_Start;
  api.stop = &Orvane_Stop;
  api.getData = &Orvane_GetData;
  api.getFrame = &Orvane_GetFrame;
  api.waitForFrame = &Orvane_WaitForFrame;
  api.getVersion = &Orvane_GetVersion;
  api.getFrameAt = &Orvane_GetFrameAt;
  return api;
}

std::string HostText(const asio::ip::address& address) {
  return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

ServerConfig ConfigFor(const Options& options) {
  ServerConfig config;
  config.maxClients = options.maxClients;
  config.page = kLiveViewPage;
  config.deadlines.write = std::chrono::milliseconds(options.writeTimeoutMs);
  config.deadlines.idle = std::chrono::milliseconds(options.idleTimeoutMs);
  config.log = &Complain;
  config.webxrScript = kWebXrScript;
  return config;
}

// Which pages may connect (origins.h), once the port is known.
OriginRules OriginsFor(const Options& options, const tcp::endpoint& bound) {
  OriginRules rules;
  rules.port = bound.port();
  // A name or an address as given; 0.0.0.0 or :: name no page.
  if (!bound.address().is_unspecified()) rules.listenHost = options.listen.host;
  rules.loopbackOnly = bound.address().is_loopback();
  for (const std::string& origin : options.allowOrigins) {
    if (origin == "*") rules.any = true;
    rules.allowed.push_back(origin);
  }
  return rules;
}

bool Resolve(asio::io_context& io, const HostPort& where, tcp::endpoint& out, std::string& error) {
  tcp::resolver resolver(io);
  boost::system::error_code code;
  const auto results =
      resolver.resolve(where.host, std::to_string(where.port),
                       tcp::resolver::passive | tcp::resolver::numeric_service, code);
  if (code || results.empty()) {
    error = "cannot listen on " + where.host + ": " + (code ? code.message() : "no address");
    return false;
  }
  out = results.begin()->endpoint();
  return true;
}

void PrintServing(const tcp::endpoint& bound, const OscSender& osc) {
  const std::string host = HostText(bound.address().is_unspecified()
                                        ? asio::ip::address(asio::ip::address_v4::loopback())
                                        : bound.address());
  const std::string at = host + ":" + std::to_string(bound.port());
  Say(cli::ToolVersionLine("orvane-relay") + " (library " + cli::VersionText(Orvane_GetVersion()) +
      ")");
  Say("live view: http://" + at + "/");
  Say("webxr:     http://" + at + "/orvane-webxr.js");
  Say("frames:    ws://" + at + "/frames");
  Say("v6:        ws://" + at + "/v6.json");
  for (const std::string& target : osc.Describe()) Say(target);
  if (!bound.address().is_loopback()) {
    Say("note: listening on " + HostText(bound.address()) +
        ": other machines on the network can connect");
  }
}

// On standard error, in the words of the /frames status and the live view.
class StatusLine {
 public:
  void Update(double now, const FrameLoop& loop, const Server& server, const OscSender& osc) {
    char rate[32] = "rate not known yet";
    if (loop.RateKnown()) std::snprintf(rate, sizeof rate, "%.0f frames/s", loop.FramesPerSecond());
    const std::uint32_t clients = server.Counts().clients.load();
    const std::uint64_t dropped = server.Counts().dropped.load();
    std::string warnings;
    for (const std::string& warning : loop.Warnings()) warnings += "; warning: " + warning;
    const std::string line =
        "status: " + loop.Status() + "; " + rate + "; " + std::to_string(clients) + " clients; " +
        std::to_string(dropped) + " dropped" +
        (osc.Empty() ? "" : "; " + std::to_string(osc.Failed()) + " OSC sends failed") + warnings;
    // A rate or a silence that moves from second to second alone does not
    // write the line again.
    const std::string key = WithoutDigits(loop.Status()) + warnings + "/" +
                            std::to_string(clients) + "/" + std::to_string(dropped > 0);
    if (key == shownKey_ && now - shownAt_ < kStatusSeconds) return;
    Complain(line);
    shownKey_ = key;
    shownAt_ = now;
  }

 private:
  std::string shownKey_;
  double shownAt_ = 0.0;
};

// Each encoding of one step, made on the frame loop's thread (v6 only while a
// client takes it), then handed to the network's: /frames at once, the rest
// after it. Waking the network's thread costs more than an encoding, so that a
// step with nothing but /frames to send is one post.
class Publisher {
 public:
  Publisher(asio::io_context& io, Server& server, OscSender& osc)
      : io_(io), server_(server), osc_(osc) {
    for (OscMode mode : osc.Modes()) encoders_.emplace_back(mode);
  }

  void Publish(const StepOutcome& outcome, const RelayFrame& frame) {
    // /frames goes out as soon as it is made: its clients do not wait for the
    // v6 and OSC encodings. Its latest frame and status are remembered for the
    // clients that join later, with or without a client now.
    Published frames;
    if (outcome.frame) frames.frames = std::make_shared<const std::string>(FramesJson(frame));
    if (outcome.status) frames.status = std::make_shared<const std::string>(StatusJson(frame));
    Hand(std::move(frames), {});
    // v6 has frames only: a new one, or one without hands when they go; none
    // while the tracker is silent.
    const bool v6Frame =
        (frame.isFrame || (outcome.frame && !frame.lost.empty() && frame.hands.empty())) &&
        Taken(&Published::v6);
    const bool v6Device = !deviceTold_ || frame.streaming != streaming_;
    Published message;
    if (v6Frame) message.v6 = std::make_shared<const std::string>(V6Frame(frame));
    if (v6Device) {
      message.v6Device = std::make_shared<const std::string>(V6DeviceEvent(frame.streaming));
      deviceTold_ = true;
      streaming_ = frame.streaming;
    }
    std::vector<std::shared_ptr<const OscBytes>> packets;
    if (!encoders_.empty()) {
      packets.resize(std::size(kOscModes));
      const std::uint64_t timeTag = OscTimeTag(std::chrono::system_clock::now());
      for (OscFrames& encoder : encoders_) {
        packets[static_cast<std::size_t>(encoder.Mode())] =
            std::make_shared<const OscBytes>(encoder.Encode(frame, timeTag, outcome.status));
      }
    }
    Hand(std::move(message), std::move(packets));
  }

 private:
  // Whether a client of the stream that carries message is connected now; one
  // that joins meanwhile has the next step's.
  bool Taken(std::shared_ptr<const std::string> Published::*message) const {
    for (const Stream* stream = StreamsBegin(); stream != StreamsEnd(); ++stream) {
      if (stream->message == message)
        return server_.Counts().streamClients[StreamIndex(*stream)].load() > 0;
    }
    return false;
  }

  // Posts what there is to send, if anything.
  void Hand(Published message, std::vector<std::shared_ptr<const OscBytes>> packets) {
    if (!message.frames && !message.status && !message.v6 && !message.v6Device && packets.empty())
      return;
    asio::post(io_, [this, message = std::move(message), packets = std::move(packets)] {
      server_.Publish(message);
      if (!packets.empty()) osc_.Send(packets);
    });
  }

  asio::io_context& io_;
  Server& server_;
  OscSender& osc_;
  std::vector<OscFrames> encoders_;
  bool deviceTold_ = false;
  bool streaming_ = false;
};

int Serve(const Options& options) {
  asio::io_context io;
  tcp::endpoint where;
  std::string error;
  if (!Resolve(io, options.listen, where, error)) {
    Complain(error);
    return kExitNetwork;
  }
  OscSender osc(io);
  if (!osc.Open(options.osc, error)) {
    Complain(error);
    return kExitNetwork;
  }
  auto server = std::make_unique<Server>(io, ConfigFor(options));
  if (!server->Listen(where, error)) {
    Complain("cannot listen on " + HostText(where.address()) + ":" + std::to_string(where.port()) +
             ": " + error);
    return kExitNetwork;
  }
  // With port 0 the page's origin has the port the system chose; no
  // connection is served before the io_context runs.
  server->AllowOrigins(OriginsFor(options, server->LocalEndpoint()));
  console::PrepareConsole();
  PrintServing(server->LocalEndpoint(), osc);

  auto work = asio::make_work_guard(io);
  std::thread network([&io] { io.run(); });
  FrameLoop loop(LinkedLibrary());
  Publisher publisher(io, *server, osc);
  if (options.smooth) loop.Smooth(options.smoothing);
  StatusLine status;
  const Clock::time_point origin = Clock::now();
  Clock::time_point tick = origin;
  while (!console::StopRequested()) {
    // At a rate of its own: one frame each tick, a tick that passed skipped.
    if (options.rateHz > 0.0) {
      tick += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / options.rateHz));
      if (tick < Clock::now()) tick = Clock::now();
      std::this_thread::sleep_until(tick);
    }
    const double now = std::chrono::duration<double>(Clock::now() - origin).count();
    RelayFrame frame;
    const StepOutcome outcome =
        options.rateHz > 0.0 ? loop.StepAt(now, frame) : loop.Step(now, frame);
    if (outcome.frame || outcome.status) publisher.Publish(outcome, frame);
    if (!loop.Started()) std::this_thread::sleep_for(kNotStartedPause);
    status.Update(now, loop, *server, osc);
  }
  loop.Finish();
  asio::post(io, [&server] { server->Stop(); });
  work.reset();
  const Clock::time_point deadline = Clock::now() + kCloseGrace;
  while (!io.stopped() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  io.stop();
  network.join();
  console::CleanupDone();
  Complain("stopped");
  return kExitOk;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Complain(error + " (see --help)");
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    Say(cli::ToolVersionLine("orvane-relay") +
        "\nlibrary: " + cli::VersionText(Orvane_GetVersion()));
    return kExitOk;
  }
  return Serve(options);
}

}  // namespace

}  // namespace orvane::relay

int main(int argc, char** argv) {
  // Asio and the JSON library report what they cannot do (no thread, no
  // memory) by throwing: the relay says so and fails instead of aborting.
  try {
    return orvane::relay::Run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvane-relay: %s\n", failure.what());
    return 1;
  }
}
