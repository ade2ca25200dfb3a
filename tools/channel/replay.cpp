// replay: posts a recording again. The whole file is checked before anything is
// posted, so a damaged one leaves the channel untouched; then it is read again,
// record by record.
#include <cstdio>
#include <string>

#include "tools/channel/clock.h"
#include "tools/channel/commands.h"
#include "tools/channel/recording.h"
#include "tools/console/console.h"

namespace orvane::channel {

namespace {

constexpr char kCommand[] = "replay";
// The last message stays pending this long before replay clears it, so that a
// listener that polls at its own pace sees it too.
constexpr auto kLastMessageLinger = std::chrono::milliseconds(250);

// Where a cut recording ends, for the one line that says so.
std::string CutNote(const std::string& file, const recording::Reader& reader) {
  return file + ": " + reader.Error() + " (cut at byte " + std::to_string(reader.WholeBytes()) +
         ", after " + std::to_string(reader.RecordCount()) + " whole records)";
}

// Every payload must fit the message area behind the envelope for name. A
// recording cut off before its end marker passes only with --partial; cut
// then says where it ends.
std::string Check(const ReplayOptions& options, std::string& name, std::string& cut) {
  const std::string& file = options.file;
  const std::string& nameOption = options.name;
  recording::Reader reader;
  if (!reader.Open(file.c_str())) return file + ": " + reader.Error();
  name = nameOption.empty() ? reader.ConnectionName() : nameOption;
  const std::size_t envelope = peer::BuildMessage(name, kTrackerMethod, {}).size();
  recording::Record record;
  for (std::uint32_t index = 1;; ++index) {
    switch (reader.Next(record)) {
      case recording::Reader::Step::kRecord:
        if (record.payload.size() >
            static_cast<std::size_t>(segment::kMessageAreaBytes) - envelope) {
          return file + ": record " + std::to_string(index) +
                 " does not fit the message area behind the envelope for " + name;
        }
        break;
      case recording::Reader::Step::kEnd:
        return "";
      case recording::Reader::Step::kCut:
        if (!options.partial) {
          return CutNote(file, reader) +
                 "; replay --partial plays the whole records before the cut";
        }
        cut = CutNote(file, reader);
        return "";
      case recording::Reader::Step::kDamaged:
        return file + ": " + reader.Error();
    }
  }
}

}  // namespace

int RunReplay(const ReplayOptions& options) {
  std::string name;
  std::string cut;
  const std::string damage = Check(options, name, cut);
  if (!damage.empty()) return Fail(kCommand, damage);
  if (!cut.empty()) {
    std::printf("replay: %s; playing the records before the cut\n", cut.c_str());
    std::fflush(stdout);
  }
  recording::Reader reader;
  if (!reader.Open(options.file.c_str()))
    return Fail(kCommand, options.file + ": " + reader.Error());
  Peer peer;
  if (!peer.OpenOrCreate())
    return Fail(kCommand, "cannot open or create the channel's mutex and section");
  console::PrepareConsole();

  // The first record goes out at once; the others keep their spacing to it.
  const Clock::time_point start = Clock::now();
  std::uint32_t firstMs = 0;
  PostTally tally;
  std::string failure;
  recording::Record record;
  for (bool first = true; failure.empty(); first = false) {
    const recording::Reader::Step step = reader.Next(record);
    // A cut that the check let pass (--partial) ends the replay as the end marker would.
    if (step == recording::Reader::Step::kEnd || step == recording::Reader::Step::kCut) break;
    if (step == recording::Reader::Step::kDamaged) {
      failure = options.file + ": " + reader.Error();
      break;
    }
    if (first) firstMs = record.ms;
    const std::chrono::duration<double> offset = std::chrono::milliseconds(record.ms - firstMs);
    if (!SleepUntil(start + Seconds(offset.count() / options.speed))) break;
    tally.Count(peer.Send(peer::BuildMessage(name, kTrackerMethod, record.payload), MonotonicMs()));
    if (tally.failed) failure = "the channel mutex could not be waited for";
  }

  if (tally.posted > 0) SleepUntil(Clock::now() + kLastMessageLinger);
  const bool cleared = peer.ClearPendingFor(name);
  std::printf("replay: posted %s messages to %s, skipped %s\n",
              std::to_string(tally.posted).c_str(), name.c_str(),
              std::to_string(tally.skipped).c_str());
  if (!failure.empty()) return Fail(kCommand, failure);
  if (!cleared)
    return Fail(kCommand, "the channel mutex was not acquired: the last message is left pending");
  return kExitOk;
}

}  // namespace orvane::channel
