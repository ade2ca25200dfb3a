#include "tests/reliability/reliability_actions.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "channel/segment.h"
#include "platform/platform.h"
#include "tests/support/peer_actions.h"
#include "tools/peer/peer.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::reliability {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const auto& kOurs = segment::kListenerName;
constexpr char kMethod[] = "onHands";

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

// --- hammer-mutex ---

constexpr auto kHammerHold = std::chrono::microseconds(200);
constexpr auto kHammerGap = std::chrono::microseconds(50);

int HammerMutex(long ms, const std::string& reportPath) {
  peer::Peer channel;
  if (!channel.CreateChannelMutex()) return kExitNoChannel;
  test::ReportReady();
  long long acquired = 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (!test::TakeAsPeer(channel)) break;
    ++acquired;
    // Held busily: a sleep lasts at least a scheduler tick (a millisecond under
    // Wine), far longer than the brief hold wanted.
    const Clock::time_point holdEnd = Clock::now() + kHammerHold;
    while (Clock::now() < holdEnd) {
    }
    channel.Give();
    std::this_thread::sleep_for(kHammerGap);
  }
  return WriteReport(reportPath, {{"acquired", acquired}}) ? 0 : kExitNoReport;
}

// --- chaos ---

// messageLength values around every bound the reader has, and far beyond.
constexpr std::uint32_t kEdgeLengths[] = {
    0,  1,     2,     3,     4,     18,    19,    25,         56,         57,
    58, 40959, 40960, 40961, 65535, 65536, 65537, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
// Envelope string lengths likewise.
constexpr std::uint16_t kEdgeStringLengths[] = {0, 1, 22, 23, 24, 258, 259, 260, 40950, 0xFFFF};

class Scribbler {
 public:
  Scribbler(unsigned char* view, std::uint32_t viewBytes, std::uint32_t seed)
      : view_(view), viewBytes_(viewBytes), random_(seed) {}

  // What the last round leaves for the listener's stop: a list without an end.
  void Last() {
    ListWithoutNul();
    Header();
  }

  // One scribble; true when it left a whole, valid frame addressed to us.
  bool Round() {
    switch (Below(kKinds)) {
      case 0:
        Header();
        return false;
      case 1:
        Envelope();
        return false;
      case 2:
        MutatedFrame();
        return false;
      case 3:
        RandomPayload();
        return false;
      case 4:
        ListWithoutNul();
        return false;
      case 5:
        ListOfNames();
        return false;
      case 6:
        RandomBytes();
        return false;
      default:
        WholeFrame();
        return true;
    }
  }

 private:
  static constexpr std::uint32_t kKinds = 8;
  // More than the test's largest capacity (70), so that frames overflow it too.
  static constexpr std::uint32_t kMaxFrameHands = 80;
  static constexpr std::uint32_t kMaxFlips = 8;
  static constexpr std::uint32_t kMaxRandomWrites = 64;

  std::uint32_t Next() { return static_cast<std::uint32_t>(random_()); }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  unsigned char Byte() { return static_cast<unsigned char>(Next()); }
  unsigned char NonZeroByte() { return static_cast<unsigned char>(1 + Below(255)); }

  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Below(N)];
  }

  std::uint32_t AnyLength() { return OneIn(2) ? Pick(kEdgeLengths) : Next(); }

  void SetHeader(std::uint32_t messageLength) {
    segment::StoreLittleEndian32(view_ + segment::kTimestampOffset, Next());
    segment::StoreLittleEndian32(view_ + segment::kMessageLengthOffset, messageLength);
  }

  // Writes bytes from offset `at` on, as far as the view reaches.
  void WriteAt(std::uint32_t at, const std::vector<unsigned char>& bytes) {
    if (at >= viewBytes_) return;
    const std::size_t room = viewBytes_ - at;
    std::memcpy(view_ + at, bytes.data(), bytes.size() < room ? bytes.size() : room);
  }

  void Header() { SetHeader(AnyLength()); }

  void AppendString(std::vector<unsigned char>& out, std::uint16_t length,
                    const std::string& text) {
    out.push_back(OneIn(8) ? Byte() : amf0::kString);
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(length));
    for (std::uint16_t i = 0; i < length && i < text.size(); ++i) {
      out.push_back(static_cast<unsigned char>(text[i]));
    }
  }

  std::string RandomText(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

  // Three strings whose lengths need not match their bytes, then a length that
  // need not match the message.
  void Envelope() {
    std::vector<unsigned char> message;
    const bool ours = OneIn(2);
    const std::uint16_t nameLength =
        ours ? static_cast<std::uint16_t>(sizeof kOurs - 1) : Pick(kEdgeStringLengths);
    AppendString(message, nameLength, ours ? std::string(kOurs) : RandomText(Below(300)));
    AppendString(message, Pick(kEdgeStringLengths), "localhost");
    AppendString(message, Pick(kEdgeStringLengths), RandomText(Below(16)));
    WriteAt(segment::kMessageAreaOffset, message);
    SetHeader(OneIn(2) ? static_cast<std::uint32_t>(message.size() + Below(64)) : AnyLength());
  }

  std::vector<amf0_writer::Hand> RandomHands(std::uint32_t count) {
    std::vector<amf0_writer::Hand> hands;
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    for (std::uint32_t i = 0; i < count; ++i) {
      hands.push_back({coordinate(random_),
                       {coordinate(random_), coordinate(random_), coordinate(random_)},
                       {coordinate(random_), coordinate(random_), coordinate(random_)}});
    }
    return hands;
  }

  std::vector<unsigned char> FrameMessage() {
    const auto payload =
        amf0_writer::HandMessage(RandomHands(1 + Below(kMaxFrameHands)), amf0_writer::Corners{});
    return peer::BuildMessage(kOurs, kMethod, payload);
  }

  void Place(const std::vector<unsigned char>& message, std::uint32_t messageLength) {
    if (message.size() > static_cast<std::size_t>(segment::kMessageAreaBytes)) return;
    WriteAt(segment::kMessageAreaOffset, message);
    SetHeader(messageLength);
  }

  void WholeFrame() {
    const auto message = FrameMessage();
    Place(message, static_cast<std::uint32_t>(message.size()));
  }

  // A valid frame with a few bytes changed, sometimes cut short or overlong.
  void MutatedFrame() {
    auto message = FrameMessage();
    const std::uint32_t flips = 1 + Below(kMaxFlips);
    for (std::uint32_t i = 0; i < flips; ++i)
      message[Below(static_cast<std::uint32_t>(message.size()))] = Byte();
    std::uint32_t length = static_cast<std::uint32_t>(message.size());
    if (OneIn(4)) length = Below(length + 1);
    if (OneIn(8)) length = AnyLength();
    Place(message, length);
  }

  // Our envelope, then AMF0-looking noise: mostly markers and small lengths.
  void RandomPayload() {
    static constexpr unsigned char kMarkers[] = {0, 1, 2, 3, 8, 9, 10, 0xFF};
    std::vector<unsigned char> payload;
    const std::uint32_t length = Below(512);
    for (std::uint32_t i = 0; i < length; ++i)
      payload.push_back(OneIn(3) ? Pick(kMarkers) : Byte());
    const auto message = peer::BuildMessage(kOurs, kMethod, payload);
    Place(message, static_cast<std::uint32_t>(message.size()));
  }

  // Not one NUL from the list's start to the end of the view.
  void ListWithoutNul() {
    for (std::uint32_t at = segment::kListOffset; at < viewBytes_; ++at) view_[at] = NonZeroByte();
  }

  // Names of every length, ours among them, the last one ending at or beyond
  // the region's end.
  void ListOfNames() {
    std::uint32_t at = segment::kListOffset;
    while (at < static_cast<std::uint32_t>(segment::kListEnd)) {
      std::vector<unsigned char> name;
      if (OneIn(4)) {
        name.assign(kOurs, kOurs + sizeof kOurs - 1);
      } else {
        const std::uint32_t length = OneIn(16) ? Below(4000) : 1 + Below(40);
        for (std::uint32_t i = 0; i < length; ++i) name.push_back(NonZeroByte());
      }
      name.push_back(0);
      WriteAt(at, name);
      at += static_cast<std::uint32_t>(name.size());
    }
    if (OneIn(2)) {
      // Our name with its NUL exactly at the last byte of the region, or one past.
      const std::uint32_t nameEnd = segment::kListEnd - 1 + static_cast<std::uint32_t>(Below(2));
      WriteAt(nameEnd - static_cast<std::uint32_t>(sizeof kOurs - 1),
              std::vector<unsigned char>(kOurs, kOurs + sizeof kOurs));
    }
  }

  void RandomBytes() {
    const std::uint32_t writes = 1 + Below(kMaxRandomWrites);
    for (std::uint32_t i = 0; i < writes; ++i) view_[Below(viewBytes_)] = Byte();
  }

  unsigned char* view_;
  std::uint32_t viewBytes_;
  std::mt19937 random_;
};

// Between rounds the mutex is free for up to this long, so that polls get in.
constexpr std::uint32_t kChaosMaxGapUs = 300;

int Chaos(double seconds, std::uint32_t seed, std::uint32_t sectionBytes,
          const std::string& reportPath) {
  // The section is created and mapped here, whatever its size: a view too
  // short for the list region is scribbled over too.
  peer::Peer channel;
  const bool mutex = channel.CreateChannelMutex();
  platform::Handle section = platform::CreateNamedSection(segment::kSectionName, sectionBytes);
  const platform::SectionView view = platform::MapSection(section);
  if (!mutex || view.bytes == nullptr) return kExitNoChannel;
  test::ReportReady();

  Scribbler scribbler(view.bytes, view.byteCount, seed);
  std::mt19937 gaps(seed ^ 0x5A5A5A5Au);
  long long rounds = 0;
  long long wholeFrames = 0;
  const Clock::time_point end = After(seconds);
  while (Clock::now() < end) {
    if (!test::TakeAsPeer(channel)) break;
    if (scribbler.Round()) ++wholeFrames;
    channel.Give();
    ++rounds;
    std::this_thread::sleep_for(std::chrono::microseconds(gaps() % kChaosMaxGapUs));
  }
  if (test::TakeAsPeer(channel)) {
    scribbler.Last();
    channel.Give();
  }
  platform::UnmapSection(view);
  platform::CloseSection(section);
  return WriteReport(reportPath, {{"rounds", rounds}, {"whole-frames", wholeFrames}})
             ? 0
             : kExitNoReport;
}

}  // namespace

bool WriteReport(const std::string& path, const Report& report) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& [key, value] : report) out << key << ' ' << value << '\n';
  out.close();
  return static_cast<bool>(out);
}

Report TakeReport(const std::string& path) {
  Report report;
  {
    std::ifstream in(path);
    std::string key;
    long long value = 0;
    while (in >> key >> value) report[key] = value;
  }
  std::remove(path.c_str());
  return report;
}

long long ReportValue(const Report& report, const std::string& key, long long fallback) {
  const auto found = report.find(key);
  return found == report.end() ? fallback : found->second;
}

namespace {

using test::Arguments;

const test::NamedAction kReliabilityActions[] = {
    {"hammer-mutex", "MS REPORT",
     [](const Arguments& a) { return HammerMutex(std::stol(a[1]), a[2]); },
     "take and release the channel mutex in a tight loop for MS ms, holding it briefly each "
     "time; reports \"acquired\""},
    {"chaos", "SECONDS SEED SECTIONBYTES REPORT",
     [](const Arguments& a) {
       return Chaos(std::stod(a[1]), static_cast<std::uint32_t>(std::stoul(a[2])),
                    static_cast<std::uint32_t>(std::stoul(a[3])), a[4]);
     },
     "create the section with SECTIONBYTES (or open the existing one), then for SECONDS take "
     "the mutex, scribble over the header, the envelope, the payload and the listener list, and "
     "release it; reports \"rounds\" and \"whole-frames\""},
#ifdef ORVANE_RELIABILITY_SOAK
    {"listen", "SECONDS WINDOWS HANDS REPORT",
     [](const Arguments& a) {
       return Listen(std::stod(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4]);
     },
     "join through Orvane_Start and poll with Orvane_GetData for SECONDS, checking every "
     "decoded frame of HANDS hands against the simulated tracker's frames, then leave through "
     "Orvane_Stop; reports the keys of listen_key, with the new frames seen in each of WINDOWS "
     "equal spans (with the simulated tracker only)"},
#endif
};

}  // namespace

int RunReliabilityAction(const Arguments& args) {
  const test::NamedAction* action = test::FindPeerAction(kReliabilityActions, args);
  return action != nullptr ? action->run(args) : test::RunPeerAction(args);
}

}  // namespace orvane::reliability
