// record: a listener that keeps what it hears. The library never clears the
// messages it takes, so a message stays pending after it has been seen; a new
// one shows as a change of timestamp, length or payload.
#include <cstdio>
#include <limits>
#include <string>

#include "tools/channel/clock.h"
#include "tools/channel/commands.h"
#include "tools/channel/recording.h"
#include "tools/console/console.h"

namespace orvane::channel {

namespace {

constexpr char kCommand[] = "record";
constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr std::uint64_t kLastRecordableMs = std::numeric_limits<std::uint32_t>::max();

bool SameMessage(const Pending& a, const Pending& b) {
  return a.timestamp == b.timestamp && a.messageLength == b.messageLength && a.payload == b.payload;
}

// Joins the list under the mutex. An empty string on success, else what failed.
std::string Join(Peer& peer, const std::string& name) {
  if (!peer.OpenOrCreate()) return "cannot open or create the channel's mutex and section";
  if (!IsOwned(peer.Take()))
    return "the channel mutex was not acquired within " + std::to_string(segment::kMutexWaitMs) +
           " ms";
  const bool listed = peer.List(name);
  peer.Give();
  return listed ? "" : "the listener list has no room for " + name;
}

// Leaves as the library's listener does: its name goes, and so does a message
// still pending for it.
bool Leave(Peer& peer, const std::string& name) {
  if (!IsOwned(peer.Take())) return false;
  peer.Unlist(name);
  if (peer.IsPendingFor(name)) peer.ClearMessage();
  peer.Give();
  return true;
}

std::uint64_t ElapsedMs(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

int RunRecord(const RecordOptions& options) {
  recording::Writer writer;
  if (!writer.Open(options.file.c_str(), options.name)) {
    return Fail(kCommand, options.file + ": " + writer.Error());
  }
  Peer peer;
  const std::string joinError = Join(peer, options.name);
  if (!joinError.empty()) {
    writer.Finish();
    std::remove(options.file.c_str());
    return Fail(kCommand, joinError);
  }
  console::PrepareConsole();

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + Seconds(options.seconds);
  const bool bounded = options.seconds > 0.0;
  std::string failure;
  Pending last;
  bool haveLast = false;
  Pending seen;
  while (!console::StopRequested() && failure.empty()) {
    if (bounded && Clock::now() >= end) break;
    if (options.messages != 0 && writer.RecordCount() >= options.messages) break;
    const Lock lock = peer.Take();
    if (lock == Lock::kFailed) {
      failure = "the channel mutex could not be waited for";
      break;
    }
    bool pending = false;
    if (IsOwned(lock)) {
      pending = peer.CopyPendingFor(options.name, seen);
      peer.Give();
    }
    const std::uint64_t arrival = ElapsedMs(start);
    if (arrival > kLastRecordableMs) break;  // the arrival field is full
    if (pending && !(haveLast && SameMessage(seen, last))) {
      if (!writer.Append(static_cast<std::uint32_t>(arrival), seen.payload.data(),
                         static_cast<std::uint32_t>(seen.payload.size()))) {
        failure = options.file + ": " + writer.Error();
      }
      last = seen;
    }
    // A message seen again after another one, or after the slot was free, is new.
    if (lock != Lock::kBusy) haveLast = pending;
    SleepUntil(Clock::now() + kPollInterval);
  }

  const bool left = Leave(peer, options.name);
  if (!writer.Finish() && failure.empty()) failure = options.file + ": " + writer.Error();
  std::printf("record: %s messages to %s\n", std::to_string(writer.RecordCount()).c_str(),
              options.name.c_str());
  if (!failure.empty()) return Fail(kCommand, failure);
  if (!left)
    return Fail(kCommand,
                "the channel mutex was not acquired: " + options.name + " is still listed");
  return kExitOk;
}

}  // namespace orvane::channel
