// orvane-channel on the real channel: what simulate posts and leaves behind,
// recordings that survive record and replay unchanged, damaged files that touch
// nothing, and dump, which shows the channel and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "channel/segment.h"
#include "tests/channel/frame_check.h"
#include "tests/channel/tool_process.h"
#include "tests/support/channel_fixture.h"
#include "tools/channel/recording.h"
#include "tools/channel/simulated_tracker.h"
#include "tools/peer/message.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace orvane::test {
namespace {

using Bytes = std::vector<unsigned char>;
// The payload for messages whose content does not matter to the test, only that they are pending.
const Bytes kEmptyObject(std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject));
using Names = std::vector<std::string>;

// The name that simulate posts to, and the one that record joins under when no --name is given.
constexpr const auto& kTracker = segment::kListenerName;
// For failures met while working, such as a damaged file or a missing channel.
constexpr int kFailureExit = 1;
// Bounds only the wait for a tool to create the channel; the wait ends as soon as opening
// succeeds.
constexpr int kAttachTimeoutMs = 20000;
// Short against the time between frames: at 30 frames per second one stays pending for about 33
// ms, so it is normally seen several times.
constexpr int kPollStepMs = 5;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The condition is tested before the clock, so it is tried at least once, and once more after the
// last sleep. The steady clock keeps the deadline right if the system time is changed.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = kToolTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
  return true;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  // Binary mode keeps Windows from turning a 0x0A byte into two. Truncation matters because the
  // tests write one case after another to the same path, and a longer earlier file must not show
  // through.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Opening is enough, so an empty file counts as existing.
bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// A recording built by hand, byte for byte as docs/recording-format.md has it.
class RawRecording {
 public:
  // Writes the magic, a version byte, a length byte and the name. None of it is checked, which is
  // what lets a test build a wrong header. The length has one byte, so the name must not exceed
  // 255.
  RawRecording& Head(const std::string& magic, unsigned char version, const std::string& name) {
    bytes_.insert(bytes_.end(), magic.begin(), magic.end());
    bytes_.push_back(version);
    bytes_.push_back(static_cast<unsigned char>(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    return *this;
  }
  // Just a well-formed header of 21 bytes (6 + 1 + 1 + 13 for the name); records and the end
  // marker are the caller's to add.
  RawRecording& Valid() { return Head("ORVREC", 1, "localhost:Raw"); }
  // Lowest byte first, whatever the machine's own order: 300 becomes 2c 01 00 00.
  RawRecording& U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return *this;
  }
  // An eight-byte head, arrival time then payload length, followed by the payload. Times are not
  // compared with the record before, so a file whose time runs back can be built.
  RawRecording& Record(std::uint32_t ms, const Bytes& payload) {
    U32(ms).U32(static_cast<std::uint32_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
  }
  // The end marker has the shape of a record head, with the count in place of the time and
  // 0xFFFFFFFF in place of the length. The count is written as given, so it can be made wrong.
  RawRecording& End(std::uint32_t count) { return U32(count).U32(0xFFFFFFFF); }
  // Appends bytes without any framing, for heads and payloads that stop partway.
  RawRecording& Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // The reference is good only while the builder lives; DamagedFiles copies the bytes before its
  // temporary builder is gone.
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// An empty error means that the end marker was reached. After damage, records still holds what was
// read before it.
struct Recorded {
  std::string name;
  std::vector<channel::recording::Record> records;
  std::string error;
};

Recorded ReadRecording(const std::string& path) {
  Recorded out;
  channel::recording::Reader reader;
  if (!reader.Open(path.c_str())) {
    out.error = reader.Error();
    return out;
  }
  out.name = reader.ConnectionName();
  // The loop has no condition of its own: it ends on the end marker or on damage. One record
  // object is filled again by each step, so it is copied into the list.
  for (channel::recording::Record record;;) {
    const channel::recording::Reader::Step step = reader.Next(record);
    if (step == channel::recording::Reader::Step::kEnd) break;
    if (step == channel::recording::Reader::Step::kDamaged) {
      out.error = reader.Error();
      break;
    }
    out.records.push_back(record);
  }
  return out;
}

// Leaves out the arrival times, which are the recorder's own and differ from run to run; what has
// to survive is the content and its order.
std::vector<Bytes> Payloads(const std::vector<channel::recording::Record>& records) {
  std::vector<Bytes> payloads;
  for (const channel::recording::Record& r : records) payloads.push_back(r.payload);
  return payloads;
}

// The test's own handle on the channel: it creates or attaches to the named
// objects and looks at the section under the mutex; it never joins the list.
class ToolChannelTest : public ChannelTest {
 protected:
  // For tests that need the channel before a tool runs. Where the tool itself is to create it,
  // they use Attach instead.
  void CreateChannel() { ASSERT_TRUE(channel_.OpenOrCreate()); }
  // Waits for a tool to have created the channel.
  bool Attach() {
    // Open fails as long as the objects do not exist, so it is simply tried again until the tool
    // has made them.
    return Eventually([this] { return channel_.Open(); }, kAttachTimeoutMs);
  }
  // Any outcome other than kTaken counts as failure.
  bool Lock() { return channel_.Take() == peer::Lock::kTaken; }
  void Unlock() { channel_.Give(); }
  unsigned char* view() { return channel_.View(); }

  // Runs f on the section under the mutex.
  template <typename F>
  auto Locked(F f) {
    // An ASSERT cannot be used in a function that returns a value. If the lock fails, the test is
    // marked as failed and f still runs.
    EXPECT_TRUE(Lock());
    // The result is held in a variable so that the mutex can be given back before returning. It
    // cannot be void, which is why lambdas with nothing to report return 0.
    auto result = f();
    Unlock();
    return result;
  }
  Bytes Snapshot() {
    // Copies everything from the start of the section to the end of the listener list, so
    // comparing two snapshots shows a change to the header, the message or the names.
    return Locked([this] { return Bytes(view(), view() + segment::kListEnd); });
  }
  Names Listed() {
    return Locked([this] { return peer::ListedNames(view()); });
  }
  // The pending message's envelope; name empty when none is pending.
  peer::Envelope Pending() {
    return Locked([this] {
      peer::Envelope envelope;
      peer::ReadPendingEnvelope(view(), envelope);
      return envelope;
    });
  }
  bool IsListed(const std::string& name) {
    for (const std::string& listed : Listed()) {
      if (listed == name) return true;
    }
    return false;
  }
  void Post(const std::string& name, const std::string& method, const Bytes& payload,
            std::uint32_t timestamp) {
    Locked([&] {
      return peer::PlaceMessage(view(), peer::BuildMessage(name, method, payload), timestamp);
    });
  }
  // A channel in a known state: one listener and a message pending for it.
  void CreateMarkedChannel() {
    // The channel comes first, since listing and posting both write through its view.
    CreateChannel();
    Locked([this] { return channel_.List(kKeep); });
    // The timestamp is not zero, so a tool that cleared the header would change the snapshot.
    Post(kKeep, "onKeep", kEmptyObject, 77);
  }
  // Waits until a recorder has joined under name.
  bool Joined(const std::string& name) {
    // Attaching has to come first: the list is read through a view that exists only once the
    // channel is open.
    return Attach() && Eventually([&] { return IsListed(name); });
  }

  // The name that the test listed itself is its own to take away; the
  // fixture's check then sees only what the tools left.
  void TearDown() override {
    // A test may end without having opened the channel, and then there is no section to lock or
    // clean.
    if (channel_.View() != nullptr) {
      Locked([this] {
        // Runs for each test that has a view, also where this name was never listed.
        channel_.Unlist(kKeep);
        return 0;
      });
    }
    ChannelTest::TearDown();
  }

  // Not a name that the tools are given in these tests, so its entry and its message must survive
  // their runs.
  static constexpr char kKeep[] = "localhost:Keep";
  // Its open handle keeps the section in being after a tool has exited, which lets the tests look
  // at what the tool left behind.
  peer::Peer channel_;
};

// --- replay of damaged files ---

struct DamagedCase {
  const char* what;
  Bytes bytes;
  // Part of the one error line expected; the rest of the line is not compared.
  const char* mentions;
};

// The cases follow the file from front to back: header, connection name, record heads, payload
// lengths, end marker, order of times. Lengths are tried at their edges: 40961 is one more than
// the limit of 40960, and 0xFFFFFFFE (4294967294) is the largest value that is not the end
// marker's, so it must be refused as a length.
std::vector<DamagedCase> DamagedFiles() {
  // Ten bytes. Under a head that promises 100 they leave the payload 90 bytes short.
  const Bytes some = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::string text = "a text file, not a recording";
  return {
      {"empty", {}, "too short for its header"},
      {"magic only", RawRecording().Raw({'O', 'R', 'V', 'R', 'E', 'C'}).bytes(),
       "too short for its header"},
      {"wrong magic", RawRecording().Head("ORVREX", 1, "localhost:Raw").End(0).bytes(),
       "wrong magic"},
      {"foreign", Bytes(text.begin(), text.end()), "wrong magic"},
      {"version 2", RawRecording().Head("ORVREC", 2, "localhost:Raw").End(0).bytes(), "version 2"},
      {"version 0", RawRecording().Head("ORVREC", 0, "localhost:Raw").End(0).bytes(), "version 0"},
      {"name cut off", RawRecording().Raw({'O', 'R', 'V', 'R', 'E', 'C', 1, 20, 'l', 'o'}).bytes(),
       "cut off inside the connection name"},
      {"empty name", RawRecording().Head("ORVREC", 1, "").End(0).bytes(),
       "no valid connection name"},
      {"name without a domain", RawRecording().Head("ORVREC", 1, "Raw").End(0).bytes(),
       "no valid connection name"},
      {"record head cut off", RawRecording().Valid().U32(0).Raw({40}).bytes(),
       "record 1 is cut off in its head"},
      {"payload cut off", RawRecording().Valid().U32(0).U32(100).Raw(some).bytes(),
       "record 1 is cut off in its payload"},
      {"length one too long", RawRecording().Valid().U32(0).U32(40961).Raw(some).bytes(),
       "exceeds 40960"},
      {"huge length", RawRecording().Valid().Record(0, some).U32(5).U32(0xFFFFFFFE).bytes(),
       "record 2: payload length 4294967294 exceeds"},
      {"no end marker", RawRecording().Valid().Record(0, some).bytes(), "without its end marker"},
      {"end marker miscounts", RawRecording().Valid().Record(0, some).End(2).bytes(),
       "end marker counts 2"},
      {"bytes after the end", RawRecording().Valid().Record(0, some).End(1).Raw({0}).bytes(),
       "bytes follow the end marker"},
      {"time runs back", RawRecording().Valid().Record(100, some).Record(50, some).End(2).bytes(),
       "record 2: arrives at 50 ms"},
      // Well-formed, but no envelope leaves room for the largest payload.
      {"payload beyond the message area",
       RawRecording()
           .Valid()
           .Record(0, Bytes(channel::recording::kMaxPayloadBytes, 0))
           .End(1)
           .bytes(),
       "does not fit"},
  };
}

TEST_F(ToolChannelTest, ReplayRefusesDamagedFilesInOneLineAndTouchesNothing) {
  // A listed name and a pending message give a misbehaving replay something to damage.
  CreateMarkedChannel();
  const Bytes before = Snapshot();
  const std::string path = "damaged.rec";
  for (const DamagedCase& c : DamagedFiles()) {
    WriteFile(path, c.bytes);
    const ToolResult result = RunTool({"replay", path});
    EXPECT_EQ(result.exitCode, kFailureExit) << c.what;
    const Names lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << c.what << ": " << result.err;
    EXPECT_TRUE(Contains(lines[0], c.mentions)) << c.what << ": " << lines[0];
    // Compared after each file, so a failure names the case that touched the channel.
    EXPECT_TRUE(Snapshot() == before) << c.what;
  }
  std::remove(path.c_str());

  const ToolResult missing = RunTool({"replay", "no-such-recording.rec"});
  EXPECT_EQ(missing.exitCode, kFailureExit);
  EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
  EXPECT_TRUE(Contains(missing.err, "no-such-recording.rec: cannot open")) << missing.err;
  EXPECT_TRUE(Snapshot() == before);
}

// Every file that cannot be had is one line that names it and gives the
// system's reason.
TEST_F(ToolChannelTest, FileErrorsGiveTheSystemsReason) {
  CreateMarkedChannel();
  const Bytes before = Snapshot();
  // Where the reason is the same on each system, the row holds the whole beginning of the line
  // with it. The /proc rows end in a space instead, and the reason after it is left open. Reading
  // /proc/self/mem from its start fails although it can be opened, which reaches the "cannot read"
  // message rather than "cannot open".
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"record", "no-such-folder/out.rec", "--seconds", "1"},
       "record: no-such-folder/out.rec: cannot be written: No such file or directory"},
      {{"replay", "no-such-recording.rec"},
       "replay: no-such-recording.rec: cannot open: No such file or directory"},
      {{"replay", "no-such-folder/x.rec", "--partial"},
       "replay: no-such-folder/x.rec: cannot open: No such file or directory"},
#ifndef _WIN32
      {{"record", "/proc/nope.rec", "--seconds", "1"},
       "record: /proc/nope.rec: cannot be written: "},
      {{"replay", "/proc/self/mem"}, "replay: /proc/self/mem: cannot read: "},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exitCode, kFailureExit);
    const Names lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind(std::string("orvane-channel: ") + c.says, 0), 0u) << lines[0];
    // Where the reason depends on the system, some text must follow.
    if (std::string(c.says).back() == ' ') {
      // The line must be longer than the tool's prefix and the expected text together, which means
      // that a reason follows.
      EXPECT_GT(lines[0].size(), std::strlen("orvane-channel: ") + std::strlen(c.says)) << lines[0];
    }
    EXPECT_TRUE(Snapshot() == before);
  }
}

// A recorder killed before its end marker leaves whole records and perhaps
// part of one: replay refuses it and points to --partial, which plays the
// whole ones and says where the file was cut.
TEST_F(ToolChannelTest, ReplayPartialPlaysTheWholeRecordsOfACutRecording) {
  // Times rise and payloads differ, so a lost, repeated or reordered record would show in the
  // final comparison.
  const std::vector<channel::recording::Record> whole = {
      {0, channel::simulated::FramePayload(1, 2)},
      {100, channel::simulated::FramePayload(2, 1)},
      {200, {0x05}}};
  RawRecording raw;
  raw.Head("ORVREC", 1, "localhost:Cut");
  // No end marker is added, so the file is cut even before a tail is appended.
  for (const channel::recording::Record& r : whole) raw.Record(r.ms, r.payload);
  // The cut is reported where the last whole record ends, not where the file ends: with a two-byte
  // tail the message still gives this number.
  const std::size_t wholeBytes = raw.bytes().size();
  const struct {
    const char* what;
    // What follows the three whole records: nothing, two of a head's eight bytes, or a full head
    // (300 ms, 9 bytes) with just the first payload byte.
    Bytes tail;
    const char* cut;
  } cases[] = {
      {"cut after a record", {}, "ends after 3 records without its end marker"},
      {"cut in a record's head", {0x2c, 0x01}, "record 4 is cut off in its head"},
      {"cut in a record's payload",
       {0x2c, 0x01, 0, 0, 9, 0, 0, 0, 0x03},
       "record 4 is cut off in its payload"},
  };
  const std::string path = "cut.rec";
  const std::string target = "cut-replayed.rec";
  // Done before the loop because Pending, called after the refused replay, needs an open view.
  CreateChannel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since Raw appends to the object it is called on and the next case needs the file
    // without this tail.
    RawRecording file = raw;
    file.Raw(c.tail);
    WriteFile(path, file.bytes());
    const std::string where = std::string(c.cut) + " (cut at byte " + std::to_string(wholeBytes) +
                              ", after 3 whole records)";

    const ToolResult refused = RunTool({"replay", path});
    EXPECT_EQ(refused.exitCode, kFailureExit);
    EXPECT_EQ(Lines(refused.err),
              Names{"orvane-channel: replay: " + path + ": " + where +
                    "; replay --partial plays the whole records before the cut"});
    EXPECT_EQ(Pending().name, "") << "a refused file posts nothing";

    ToolProcess recorder;
    // Three messages end the recorder; the 60 seconds only bound its wait if fewer arrive.
    ASSERT_TRUE(recorder.Start(
        {"record", target, "--name", "localhost:Cut", "--messages", "3", "--seconds", "60"}));
    // The recorder must be listening before the replay starts, or it could miss the first message.
    ASSERT_TRUE(Joined("localhost:Cut"));
    const ToolResult played = RunTool({"replay", path, "--partial"});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    // With --partial the cut is no error: the exit code is 0 and the notice goes to standard
    // output.
    EXPECT_EQ(played.err, "");
    const Names said = Lines(played.out);
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "replay: " + path + ": " + where + "; playing the records before the cut"),
              said.end())
        << played.out;
    EXPECT_TRUE(Contains(played.out, "replay: posted 3 messages to localhost:Cut")) << played.out;
    // The file is read only after the recorder has ended, since the end marker is written last.
    EXPECT_EQ(recorder.Wait(kToolTimeoutMs), 0) << recorder.Err();
    EXPECT_EQ(Payloads(ReadRecording(target).records), Payloads(whole));
  }
  std::remove(path.c_str());
  std::remove(target.c_str());
}

// --- simulate ---

TEST_F(ToolChannelTest, SimulatedFramesArriveWholeAndNoneIsLeftPending) {
  // Has to agree with the --hands value on the command line below, because WholeFrame checks
  // against it.
  constexpr std::int32_t kHands = 3;
  ToolProcess simulate;
  ASSERT_TRUE(simulate.Start({"simulate", "--seconds", "1", "--rate", "30", "--hands", "3"}));
  ASSERT_TRUE(Attach());

  std::vector<std::uint32_t> frames;
  std::vector<std::string> faults;
  // Samples the channel for as long as the tool runs. Samples may repeat a frame or skip some, so
  // the checks ask only that frames are whole and never go back.
  while (simulate.Running()) {
    peer::Envelope envelope;
    Bytes payload;
    // The payload is copied under the mutex, so simulate cannot replace it halfway; the checks
    // then run on the copy with the mutex free.
    Locked([&] {
      if (peer::ReadPendingEnvelope(view(), envelope)) {
        // The offset counts from the start of the section, not from the message.
        const unsigned char* at = view() + envelope.payloadOffset;
        payload.assign(at, at + envelope.payloadLength);
      }
      return 0;
    });
    // An empty name means that nothing was pending at this sample, as before the first frame or
    // after the last was cleared.
    if (!envelope.name.empty()) {
      if (envelope.name != kTracker || envelope.domain != "localhost" || envelope.method.empty()) {
        faults.push_back("envelope " + envelope.name + " " + envelope.domain + " " +
                         envelope.method);
      }
      std::uint32_t frame = 0;
      if (!WholeFrame(payload, kHands, &frame)) {
        faults.push_back("a torn or foreign frame");
      } else if (frames.empty() || frames.back() != frame) {
        // Seeing the same number again is expected and skipped above; only a lower one is a fault.
        if (!frames.empty() && frame < frames.back())
          faults.push_back("frame " + std::to_string(frame) + " after a later one");
        frames.push_back(frame);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
  EXPECT_EQ(simulate.Wait(kToolTimeoutMs), 0) << simulate.Err();
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Far fewer than the 30 or so that one second gives, as a slow machine may sample rarely.
  EXPECT_GE(frames.size(), 2u) << "frames kept coming";
  EXPECT_TRUE(Contains(simulate.Out(), "simulate: posted"));
  EXPECT_EQ(Pending().name, "") << "simulate cleared its last frame";
  EXPECT_EQ(Listed(), Names{}) << "simulate never listens";
}

// While it runs, simulate says each second what it posted, flushed at once;
// a peer's message in place of its own is warned of, once.
TEST_F(ToolChannelTest, SimulateTellsItsProgressAndAnotherPoster) {
  ToolProcess simulate;
  // At 2.6 seconds there are status lines after 1 and 2 seconds, then time left before the closing
  // summary.
  ASSERT_TRUE(simulate.Start({"simulate", "--seconds", "2.6", "--rate", "50"}));
  ASSERT_TRUE(Attach());
  // Waiting for the first status line places the foreign message between the first and the second,
  // where the second must count it.
  ASSERT_TRUE(Eventually([&] { return Contains(simulate.Out(), "simulate: 1 s: posted "); }))
      << "a status line while it runs";
  EXPECT_EQ(simulate.Err(), "") << "no other poster yet";
  // It goes to the simulator's own name, so the simulator cannot tell it from its own by the name
  // alone.
  Post(kTracker, "onHandData", {0x05}, 9);
  EXPECT_EQ(simulate.Wait(kToolTimeoutMs), 0) << simulate.Err();
  EXPECT_TRUE(Contains(simulate.Out(), "simulate: 2 s: posted ")) << simulate.Out();
  const std::regex status(
      "simulate: 2 s: posted ([0-9]+) frames \\(([0-9.]+) per second\\), "
      "dropped ([0-9]+); 1 replaced by another poster\r?\n");
  std::smatch got;
  // The match results point into the searched string, so it needs a variable that outlives them.
  const std::string out = simulate.Out();
  ASSERT_TRUE(std::regex_search(out, got, status)) << out;
  // The second group is the rate; 45 to 55 frames per second pass.
  EXPECT_NEAR(std::stod(got[2]), 50.0, 5.0) << out;
  EXPECT_NE(out.find("; another poster replaced 1 of them"), std::string::npos) << out;
  // Once, as one line (CR LF under Wine).
  const std::string err = simulate.Err();
  EXPECT_EQ(err.rfind("orvane-channel: simulate: warning: the pending message is not the one this "
                      "simulator posted: another poster writes to the channel",
                      0),
            0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Only the last frame is simulate's to clear: a message that a peer has
// put in its place stays.
TEST_F(ToolChannelTest, SimulateLeavesAMessageForAnotherNameAtItsEnd) {
  ToolProcess simulate;
  // One frame at once, the next one only after the end.
  ASSERT_TRUE(simulate.Start({"simulate", "--seconds", "4", "--rate", "0.1"}));
  ASSERT_TRUE(Attach());
  // The first frame must be there already, or it would itself replace the other message.
  ASSERT_TRUE(Eventually([this] { return Pending().name == kTracker; }));
  Post("localhost:Other", "onOther", {0x05}, 9);
  EXPECT_EQ(simulate.Wait(kToolTimeoutMs), 0) << simulate.Err();
  EXPECT_EQ(Pending().name, "localhost:Other");
}

#ifndef _WIN32
// The parameter is the signal to send; both must lead to the same orderly end.
class SimulateSignalTest : public ToolChannelTest, public ::testing::WithParamInterface<int> {};

TEST_P(SimulateSignalTest, StopsAndClearsItsFrame) {
  ToolProcess simulate;
  // No --seconds is given, so the signal is what ends the run.
  ASSERT_TRUE(simulate.Start({"simulate", "--hands", "1"}));
  ASSERT_TRUE(Attach());
  // A pending frame shows that the tool is past its start-up and has something to clear.
  ASSERT_TRUE(Eventually([this] { return Pending().name == kTracker; }));
  ASSERT_TRUE(simulate.Signal(GetParam()));
  EXPECT_EQ(simulate.Wait(kToolTimeoutMs), 0) << simulate.Err();
  EXPECT_EQ(Pending().name, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulateSignalTest, ::testing::Values(SIGINT, SIGTERM));
#endif

// --- record and replay ---

struct RoundTripCase {
  const char* recordedName;
  const char* replayName;  // nullptr: the recorded one
  // Must be the name that the replay posts to, or the recorder would take none of the messages.
  const char* listenName;
};

class RoundTripTest : public ToolChannelTest,
                      public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ReplayedMessagesAreRecordedInOrderAndUnchanged) {
  const RoundTripCase c = GetParam();
  const std::string source = "roundtrip-source.rec";
  const std::string target = "roundtrip-target.rec";
  // Spaced widely enough for a recorder that polls every few milliseconds; an
  // empty payload is a message too.
  const std::vector<channel::recording::Record> sent = {
      {1000, channel::simulated::FramePayload(10, 2)},
      {1100, {}},
      {1200, channel::simulated::FramePayload(11, 1)},
      {1350, {0x05}}};
  {
    // The block closes the writer before replay opens the file.
    channel::recording::Writer writer;
    ASSERT_TRUE(writer.Open(source.c_str(), c.recordedName));
    for (const channel::recording::Record& r : sent) {
      ASSERT_TRUE(
          writer.Append(r.ms, r.payload.data(), static_cast<std::uint32_t>(r.payload.size())));
    }
    ASSERT_TRUE(writer.Finish());
  }

  ToolProcess recorder;
  ASSERT_TRUE(recorder.Start(
      {"record", target, "--name", c.listenName, "--messages", "4", "--seconds", "60"}));
  // Replay starts only when the recorder is in the list, so that the first message finds it there.
  ASSERT_TRUE(Joined(c.listenName));
  // At speed 1 the recorded gaps of 100, 100 and 150 ms are kept, which leaves the recorder many
  // polls for each message.
  std::vector<std::string> replay = {"replay", source, "--speed", "1"};
  if (c.replayName != nullptr) replay.insert(replay.end(), {"--name", c.replayName});
  const ToolResult replayed = RunTool(replay);
  EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
  // Four messages end the recorder, the empty one included; if that were not counted, it would run
  // on until its 60 seconds were over.
  EXPECT_EQ(recorder.Wait(kToolTimeoutMs), 0) << recorder.Err();

  const Recorded got = ReadRecording(target);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.name, c.listenName);
  EXPECT_EQ(Payloads(got.records), Payloads(sent));
  EXPECT_FALSE(IsListed(c.listenName)) << "the recorder left";
  EXPECT_EQ(Pending().name, "") << "nothing is left pending";
  std::remove(source.c_str());
  std::remove(target.c_str());
}

// The second case gives replay a name with another domain, which must take the place of the one in
// the file.
INSTANTIATE_TEST_SUITE_P(
    Names, RoundTripTest,
    ::testing::Values(RoundTripCase{"localhost:RoundTrip", nullptr, "localhost:RoundTrip"},
                      RoundTripCase{"localhost:RoundTrip", "other:Renamed", "other:Renamed"}));

TEST_F(ToolChannelTest, ARecordedSimulationReplaysIntoTheSameRecording) {
  constexpr std::int32_t kHands = 2;
  const std::string first = "simulation-first.rec";
  const std::string second = "simulation-second.rec";

  ToolProcess recorder;
  // Without --name the recorder joins under the tracker's name, where simulate posts.
  ASSERT_TRUE(recorder.Start({"record", first, "--messages", "5", "--seconds", "60"}));
  ASSERT_TRUE(Joined(kTracker));
  ToolProcess simulate;
  // Two seconds at 10 frames per second give about 20 frames, well over the five that end the
  // recorder.
  ASSERT_TRUE(simulate.Start({"simulate", "--seconds", "2", "--rate", "10", "--hands", "2"}));
  EXPECT_EQ(recorder.Wait(kToolTimeoutMs), 0) << recorder.Err();
  EXPECT_EQ(simulate.Wait(kToolTimeoutMs), 0) << simulate.Err();

  const Recorded simulated = ReadRecording(first);
  ASSERT_EQ(simulated.error, "");
  EXPECT_EQ(simulated.name, kTracker);
  ASSERT_EQ(simulated.records.size(), 5u);
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < simulated.records.size(); ++i) {
    std::uint32_t frame = 0;
    ASSERT_TRUE(WholeFrame(simulated.records[i].payload, kHands, &frame)) << "record " << i;
    if (i > 0) {
      // Strictly greater: a frame that stays pending over several polls must be recorded once.
      // Gaps between the numbers are allowed.
      EXPECT_GT(frame, previous) << "record " << i;
    }
    previous = frame;
  }

  ToolProcess again;
  // The simulator has ended by now, so only the replayed messages can reach this second recorder.
  ASSERT_TRUE(again.Start({"record", second, "--messages", "5", "--seconds", "60"}));
  ASSERT_TRUE(Joined(kTracker));
  const ToolResult replayed = RunTool({"replay", first, "--speed", "1"});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_EQ(again.Wait(kToolTimeoutMs), 0) << again.Err();
  const Recorded recorded = ReadRecording(second);
  EXPECT_EQ(recorded.error, "");
  EXPECT_EQ(Payloads(recorded.records), Payloads(simulated.records));
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// Failures found before or while joining leave no name, no file behind.
TEST_F(ToolChannelTest, RecordThatCannotStartLeavesTheChannelAsItWas) {
  CreateMarkedChannel();
  const Bytes before = Snapshot();

  const ToolResult unwritable = RunTool({"record", "no-such-folder/out.rec"});
  EXPECT_EQ(unwritable.exitCode, kFailureExit);
  EXPECT_EQ(Lines(unwritable.err).size(), 1u) << unwritable.err;
  EXPECT_TRUE(Contains(unwritable.err, "cannot be written")) << unwritable.err;
  EXPECT_TRUE(Snapshot() == before);

  const std::string path = "locked-out.rec";
  // The test keeps the mutex for the tool's whole run, so record cannot join the list and has to
  // give up.
  ASSERT_TRUE(Lock());
  const ToolResult lockedOut = RunTool({"record", path});
  Unlock();
  EXPECT_EQ(lockedOut.exitCode, kFailureExit);
  EXPECT_EQ(Lines(lockedOut.err).size(), 1u) << lockedOut.err;
  EXPECT_TRUE(Contains(lockedOut.err, "mutex was not acquired")) << lockedOut.err;
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(Snapshot() == before);
}

// --- dump ---

TEST_F(ToolChannelTest, DumpOfAnAbsentChannelSaysSoAndCreatesNothing) {
  const ToolResult result = RunTool({"dump"});
  EXPECT_EQ(result.exitCode, kFailureExit);
  EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
  EXPECT_TRUE(Contains(result.err, "no channel")) << result.err;
  // What was found is still reported on standard output, next to the error line on standard error.
  EXPECT_TRUE(Contains(result.out, std::string("section ") + segment::kSectionName + ": absent"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, std::string("mutex ") + segment::kMutexName + ": absent"))
      << result.out;
  EXPECT_FALSE(channel_.OpenChannelMutex()) << "dump created the mutex";
  EXPECT_FALSE(channel_.OpenChannelSection()) << "dump created the section";
}

struct DumpCase {
  const char* what;
  // Called with the mutex held, on a section that has just been zeroed.
  std::function<void(unsigned char* view)> arrange;
  std::vector<std::string> shows;  // lines of the output, each as it stands
};

// Does not take the mutex itself, unlike Post, because the cases are arranged inside Locked.
void PutMessage(unsigned char* view, const std::string& name, const std::string& method,
                const Bytes& payload, std::uint32_t timestamp) {
  peer::PlaceMessage(view, peer::BuildMessage(name, method, payload), timestamp);
}

// Copies the names with their NULs. The string must be built with an explicit length, as a plain
// literal would stop at the first NUL; the zeros already behind it end the list.
void List(unsigned char* view, const std::string& names) {
  std::memcpy(view + segment::kListOffset, names.data(), names.size());
}

std::vector<DumpCase> DumpCases() {
  const Bytes nine = {0x03, 0x00, 0x01, 'a', 0x05, 0x00, 0x00, 0x09, 0x00};
  return {
      {"a message and two listeners",
       [nine](unsigned char* v) {
         // The payload is the last 9 of the message's 60 bytes, so the envelope takes 51; a
         // payload at offset 67 thus puts the start of the message at 16.
         PutMessage(v, kTracker, "onHandData", nine, 4321);
         List(v, std::string("localhost:A\0localhost:B\0", 24));
       },
       {"lock: free, taken by dump", "timestamp: 4321", "messageLength: 60",
        std::string("  name: \"") + segment::kListenerName + "\"", "  domain: \"localhost\"",
        "  method: \"onHandData\"", "  payload: 9 bytes at offset 67", "listeners: 2",
        "  \"localhost:A\"", "  \"localhost:B\""}},
      {"nothing pending, nobody listening",
       [](unsigned char*) {},
       {"timestamp: 0", "messageLength: 0", "message: none pending", "listeners: 0"}},
      {"a length past the message area",
       [](unsigned char* v) {
         // Only the length is set. It exceeds the 40960 bytes of the area, so dump must report it
         // and not follow it.
         segment::StoreLittleEndian32(v + segment::kMessageLengthOffset, 50000);
       },
       {"messageLength: 50000", "message: runs past the message area (40960 bytes); not read"}},
      {"an envelope whose strings run past the message",
       [nine](unsigned char* v) {
         PutMessage(v, kTracker, "onHandData", nine, 1);
         // The full message is still in memory, but the length now covers 30 of its 60 bytes. Dump
         // must stop at the stated length even though the strings could be read further on.
         segment::StoreLittleEndian32(v + segment::kMessageLengthOffset, 30);
       },
       {"message: no envelope of three AMF0 strings inside its 30 bytes"}},
      {"bytes that are not printable",
       [](unsigned char* v) { List(v, std::string("localhost:\x01\"x\0", 14)); },
       {"listeners: 1", "  \"localhost:\\x01\\\"x\""}},
  };
}

TEST_F(ToolChannelTest, DumpShowsTheChannelAsItStandsAndChangesNothing) {
  CreateChannel();
  for (const DumpCase& c : DumpCases()) {
    Locked([&] {
      // Removes the message and the names of the case before, so each one starts from an empty
      // channel.
      std::memset(view(), 0, segment::kListEnd);
      c.arrange(view());
      return 0;
    });
    // Taken after arranging, so any difference later comes from dump.
    const Bytes before = Snapshot();
    const ToolResult result = RunTool({"dump"});
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.what;
    const Names lines = Lines(result.out);
    for (const std::string& line : c.shows) {
      // Compares whole lines, leading spaces included, where a substring search would also accept
      // a longer line.
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << c.what << ": no line [" << line << "] in\n"
          << result.out;
    }
    EXPECT_TRUE(Snapshot() == before) << c.what;
  }
  // The listed names are the cases' own.
  Locked([this] {
    // The fixture's check at the end would otherwise find names that no tool had listed.
    std::memset(view() + segment::kListOffset, 0, segment::kListEnd - segment::kListOffset);
    return 0;
  });
}

TEST_F(ToolChannelTest, DumpWhileAnotherHoldsTheMutexShowsAnUnlockedRead) {
  CreateChannel();
  Post(kTracker, "onHandData", kEmptyObject, 55);
  // Held while dump runs, so its wait for the mutex runs out and it reads without it.
  ASSERT_TRUE(Lock());
  const ToolResult result = RunTool({"dump"});
  Unlock();
  // Not getting the mutex is reported in the output but is no failure, and the values are still
  // shown.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Contains(result.out, "lock: held by another process, NOT acquired within 1000 ms"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "timestamp: 55")) << result.out;
}

}  // namespace
}  // namespace orvane::test
