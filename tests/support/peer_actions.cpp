/*
 * Runs one action of a peer process on the channel and turns its outcome into an exit code.
 * RunPeerAction picks the table entry whose name and argument count fit the words, and the entry's
 * lambda parses numbers or hex and calls a worker. The workers keep step with the starting process
 * through ReportReady and WaitToLetGo. The waiting relies on state that must be set before the
 * action runs, readyEventName on Windows and letGoSocket elsewhere; without it WaitToLetGo returns
 * at once.
 */
#include "tests/support/peer_actions.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "channel/segment.h"
#include "platform/platform.h"
#include "tools/peer/peer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace orvane::test {

namespace {

// Also what Post returns when the channel does not accept the message.
constexpr int kUsage = 2;
constexpr int kNoChannel = 3;

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Only this exact value makes Hold wait for the signal; any other number is slept as milliseconds,
// so 250 sleeps a quarter of a second.
constexpr long kUntilLetGo = -1;

void Hold(long ms) {
  if (ms == kUntilLetGo) {
    WaitToLetGo();
  } else {
    SleepMs(ms);
  }
}

// Holds the mutex MS ms, or until let go when ms is negative.
int HoldMutex(long ms) {
  peer::Peer channel;
  // Ready is reported only once the mutex is owned, so a test that saw the report can count on
  // finding it taken.
  if (!channel.CreateChannelMutex() || !TakeAsPeer(channel)) return kNoChannel;
  ReportReady();
  Hold(ms);
  channel.Give();
  return 0;
}

// Ends holding the mutex. The peer is never destroyed: its handle must not be
// closed before the process ends, so that the mutex is abandoned, not let go.
int AbandonMutex() {
  peer::Peer& channel = *new peer::Peer;
  if (!channel.CreateChannelMutex() || !TakeAsPeer(channel)) return kNoChannel;
  ReportReady();
  // Returning is enough to end the process with the mutex owned: main returns this code, and a
  // forked child hands it to _exit.
  return 0;
}

int HoldMutexForever() {
  peer::Peer channel;
  if (!channel.CreateChannelMutex() || !TakeAsPeer(channel)) return kNoChannel;
  ReportReady();
  // The loop has no way out, so the process ends only from outside, while it still owns the mutex.
  for (;;) SleepMs(1000);
}

// Takes no mutex and posts nothing; the size is the caller's choice. It is narrowed to 32 bits, so
// bytes must stay below 4294967296.
int CreateSection(unsigned long bytes, long ms) {
  platform::Handle section =
      platform::CreateNamedSection(segment::kSectionName, static_cast<std::uint32_t>(bytes));
  if (section == nullptr) return kNoChannel;
  ReportReady();
  Hold(ms);
  platform::CloseSection(section);
  return 0;
}

// The peers reach the channel through peer::Peer, never through the bridge:
// what they write does not depend on the code under test.
int Post(const std::string& name, const std::vector<unsigned char>& payload) {
  peer::Peer channel;
  if (!channel.OpenOrCreate() || !TakeAsPeer(channel)) return kNoChannel;
  // The result is kept rather than returned at once, so that the mutex is given back after a
  // failure too. Ready is reported either way; only the exit code tells whether the message went
  // in.
  const int result = channel.Post(peer::BuildMessage(name, "onHands", payload), 1234) ? 0 : kUsage;
  channel.Give();
  ReportReady();
  return result;
}

// Nothing is posted before the test lets it go: until then the test knows the
// channel holds no message of this peer's.
int PostWhenLetGo(const std::string& name, const std::vector<unsigned char>& payload) {
  // This action reports ready twice, here and again inside Post. The first report means that the
  // peer is waiting, not that a message is there.
  ReportReady();
  WaitToLetGo();
  return Post(name, payload);
}

// A poster that dies rather than leaves: the test kills it after its post.
int PostAndStay(const std::string& name, const std::vector<unsigned char>& payload) {
  // Post has reported ready by the time it returns, so the kill may come at any point from here
  // on.
  const int posted = Post(name, payload);
  if (posted != 0) return posted;
  WaitToLetGo();
  return 0;
}

int PostHands(int frame, int hands) {
  return Post(segment::kListenerName, FrameMessage(frame, hands));
}

// Takes the mutex twice, to list the name and to unlist it, and leaves it free during the wait so
// that others can use the channel while the name is listed.
int RegisterUntilLetGo(const std::string& name) {
  const std::string listed = segment::kDomainPrefix + name;
  peer::Peer channel;
  if (!channel.OpenOrCreate() || !TakeAsPeer(channel)) return kNoChannel;
  const bool joined = channel.List(listed);
  // Given back before joined is tested, so that a failed listing does not leave the mutex owned.
  channel.Give();
  if (!joined) return kNoChannel;
  ReportReady();
  WaitToLetGo();
  if (!TakeAsPeer(channel)) return kNoChannel;
  channel.Unlist(listed);
  channel.Give();
  return 0;
}

}  // namespace

namespace {
// Filled by TakeReadyEventOption; while it is empty, no event is opened.
std::string readyEventName;
[[maybe_unused]] int letGoSocket = -1;
}  // namespace

// Derived from the ready event's name, so the command line carries only one name: "demo" gives
// "demo-let-go".
std::string LetGoEventName(const std::string& readyEvent) { return readyEvent + "-let-go"; }

// Only stores the descriptor; nothing here closes it.
void SetLetGoSocket(int fd) { letGoSocket = fd; }

void WaitToLetGo() {
#ifdef _WIN32
  if (readyEventName.empty()) return;
  // OpenEventA creates nothing: the event must exist before the peer gets here, or the peer goes
  // on at once.
  HANDLE letGo = OpenEventA(SYNCHRONIZE, FALSE, LetGoEventName(readyEventName).c_str());
  if (letGo == nullptr) return;
  WaitForSingleObject(letGo, INFINITE);
  CloseHandle(letGo);
#else
  if (letGoSocket < 0) return;
  char signal = 0;
  // Only an interrupted read is repeated. A byte of any value, the end of the stream when the
  // other side is closed, and any other error all end the wait.
  while (read(letGoSocket, &signal, 1) < 0 && errno == EINTR) {
  }
#endif
}

// Removes both words, so that args[0] becomes the action's name for the lookup. Without the option
// in front, or without a word after it, args stays as it is.
void TakeReadyEventOption(std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != kReadyEventOption) return;
  readyEventName = args[1];
  args.erase(args.begin(), args.begin() + 2);
}

// For frame 2 the second hand (i = 1) has base 210: number 2, then 211, 212, 213, then about 0.31,
// 0.41, 0.51. Past ten hands the bases run into the next frame's: i = 10 of frame 2 gives 300, as
// i = 0 of frame 3 does.
std::vector<amf0_writer::Hand> FrameHands(int frame, int hands) {
  std::vector<amf0_writer::Hand> result;
  for (int i = 0; i < hands; ++i) {
    const double base = frame * 100.0 + i * 10.0;
    result.push_back({static_cast<double>(i + 1),
                      {base + 1, base + 2, base + 3},
                      {base / 1000 + 0.1, base / 1000 + 0.2, base / 1000 + 0.3}});
  }
  return result;
}

// For frame 3 and j = 1 the base is -3.25 and the corner -3.25, -6.5, -9.75. Steps of a quarter
// are exact in binary, so small frames can be compared without a tolerance.
amf0_writer::Corners FrameCorners(int frame) {
  amf0_writer::Corners corners{};
  for (std::size_t j = 0; j < corners.size(); ++j) {
    const double base = -frame - 0.25 * static_cast<double>(j);
    corners[j] = {base, base * 2, base * 3};
  }
  return corners;
}

amf0_writer::Bytes FrameMessage(int frame, int hands) {
  return amf0_writer::HandMessage(FrameHands(frame, hands), FrameCorners(frame));
}

void ReportReady() {
  std::fputs("ready\n", stdout);
  // Output to a pipe is buffered, and _exit in a forked child does not flush it: without this the
  // line would not reach the parent.
  std::fflush(stdout);
#ifdef _WIN32
  if (readyEventName.empty()) return;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEventName.c_str());
  if (ready == nullptr) return;
  SetEvent(ready);
  CloseHandle(ready);
#endif
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Reads two digits at a time and drops an odd last one: "0a1" gives the single byte 0x0a.
// std::stoul throws on a pair that does not start as a number.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

namespace {

// A name may stand twice if the argument counts differ. The second column is not only help text:
// its words are counted to choose the entry, and the lambdas index a[1] and a[2] on the strength
// of that count.
const NamedAction kPeerActions[] = {
    {"hold-mutex", "", [](const Arguments&) { return HoldMutex(kUntilLetGo); },
     "take the channel mutex, report ready, hold it until let go (ChildProcess::LetGo)"},
    {"hold-mutex", "MS", [](const Arguments& a) { return HoldMutex(std::stol(a[1])); },
     "take the channel mutex, report ready, hold it MS ms"},
    {"abandon-mutex", "", [](const Arguments&) { return AbandonMutex(); },
     "take the channel mutex, report ready, exit holding it"},
    {"hold-mutex-forever", "", [](const Arguments&) { return HoldMutexForever(); },
     "take the channel mutex, report ready, wait to be killed"},
    {"create-section", "BYTES",
     [](const Arguments& a) { return CreateSection(std::stoul(a[1]), kUntilLetGo); },
     "create the channel section with BYTES, report ready, keep it open until let go"},
    {"create-section", "BYTES MS",
     [](const Arguments& a) { return CreateSection(std::stoul(a[1]), std::stol(a[2])); },
     "the same, kept open MS ms"},
    {"post", "NAME HEXPAYLOAD", [](const Arguments& a) { return Post(a[1], FromHex(a[2])); },
     "post a message addressed to NAME"},
    {"post-when-let-go", "NAME HEXPAYLOAD",
     [](const Arguments& a) { return PostWhenLetGo(a[1], FromHex(a[2])); },
     "report ready, wait until let go, then post a message addressed to NAME"},
    {"post-and-stay", "NAME HEXPAYLOAD",
     [](const Arguments& a) { return PostAndStay(a[1], FromHex(a[2])); },
     "post a message addressed to NAME, report ready, stay until let go (or killed)"},
    {"register", "NAME", [](const Arguments& a) { return RegisterUntilLetGo(a[1]); },
     "list \"localhost:\" NAME, report ready, stay listed until let go, then leave"},
    {"post-hands", "FRAME HANDS",
     [](const Arguments& a) { return PostHands(std::stoi(a[1]), std::stoi(a[2])); },
     "post the hand message of FrameHands/FrameCorners to the library's listener name"},
};

// Counts the places where a word starts: "BYTES MS" gives 2 and "" gives 0. Testing c == text
// first keeps c[-1] from reading before the string.
std::size_t WordCount(const char* text) {
  std::size_t words = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ' ' && (c == text || c[-1] == ' ')) ++words;
  }
  return words;
}

}  // namespace

const NamedAction* FindPeerAction(const NamedAction* table, std::size_t entries,
                                  const Arguments& args) {
  if (args.empty()) return nullptr;
  for (std::size_t i = 0; i < entries; ++i) {
    // args[0] is the name itself, hence the - 1: hold-mutex 500 has one argument, so it passes
    // over the entry with none and takes the one with MS.
    if (args[0] == table[i].name && args.size() - 1 == WordCount(table[i].arguments)) {
      return &table[i];
    }
  }
  return nullptr;
}

int RunPeerAction(const Arguments& args) {
  const NamedAction* action = FindPeerAction(kPeerActions, args);
  return action != nullptr ? action->run(args) : kUsage;
}

}  // namespace orvane::test
