// The decode targets' inputs replayed where libFuzzer is not: every build of
// the tests, the 32-bit Windows one under Wine included (its decoder moves the
// doubles past the x87 unit and truncates identifiers on their bits). Each
// input, a payload and the stale bytes behind it (fuzz/stale_input.h), is
// decoded by DecodeHandMessage and by the reference decoder, which shares none
// of its code, over the capacities fuzz_differential uses, with and without a
// volume: result, count and every byte of the records must agree, and the
// stale bytes must steer nothing. The inputs: the seeds and fuzz/regressions/
// of both decode targets in every run, and the files of a corpus folder when
// ORVANE_FUZZ_CORPUS names one (scripts/fuzz, after fuzzing, replays
// build/fuzz/corpus/fuzz_decode and fuzz_differential through the native
// build's test so).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channel/message_buffer.h"
#include "fuzz/seeds.h"
#include "fuzz/stale_input.h"
#include "hand/hand_decoder.h"
#include "wire_kit/reference_decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::int32_t kAllHands = 1024;
constexpr unsigned char kFill = 0xA5;

struct Named {
  std::string name;
  Bytes bytes;
};

std::vector<Named> FilesIn(const std::filesystem::path& folder) {
  std::vector<Named> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({entry.path().string(), Bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>())});
  }
  return files;
}

struct Outcome {
  std::int32_t result;
  std::int32_t count;
  std::vector<HandRecord> hands;
  VolumeRecord volume;
};

Outcome Decode(orvane::HandDecoder decode, const orvane::MessageBuffer& buffer,
               std::int32_t capacity, bool withVolume) {
  Outcome out{};
  out.hands.resize(kAllHands);
  std::memset(out.hands.data(), kFill, out.hands.size() * sizeof(HandRecord));
  std::memset(&out.volume, kFill, sizeof out.volume);
  out.count = capacity;
  out.result = decode(withVolume ? &out.volume : nullptr, &buffer,
                      capacity > 0 ? out.hands.data() : nullptr, &out.count);
  return out;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.count == b.count &&
         std::memcmp(a.hands.data(), b.hands.data(), a.hands.size() * sizeof(HandRecord)) == 0 &&
         std::memcmp(&a.volume, &b.volume, sizeof a.volume) == 0;
}

// The decoders agree on the input; false with the first disagreement reported.
void ExpectSameDecoding(const Named& input) {
  SCOPED_TRACE(input.name);
  const auto buffer = std::make_unique<orvane::MessageBuffer>();
  const std::size_t payload = orvane::fuzz::PayloadBytes(input.bytes.size());
  if (payload > static_cast<std::size_t>(orvane::kPayloadCapacity)) return;
  ASSERT_TRUE(orvane::fuzz::StoreWithStaleTail(*buffer, input.bytes.data(), input.bytes.size()));
  const std::int32_t chosen = payload > 0 ? input.bytes[payload - 1] % 16 : 3;
  const std::int32_t capacities[] = {INT_MIN, -1, 0, 1, 2, chosen, kAllHands};
  for (const std::int32_t capacity : capacities) {
    for (const bool withVolume : {true, false}) {
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", volume " << withVolume);
      const Outcome onePass = Decode(orvane::DecodeHandMessage, *buffer, capacity, withVolume);
      const Outcome reference =
          Decode(orvane::ReferenceDecodeHandMessage, *buffer, capacity, withVolume);
      ASSERT_TRUE(Same(onePass, reference));
    }
  }
  const Outcome behindStale = Decode(orvane::DecodeHandMessage, *buffer, kAllHands, true);
  orvane::fuzz::ZeroStaleTail(*buffer);
  ASSERT_TRUE(Same(behindStale, Decode(orvane::DecodeHandMessage, *buffer, kAllHands, true)));
}

TEST(DecodeReplay, SeedsDecodeAlikeInBothDecoders) {
  const std::vector<orvane::seeds::Seed> seeds = orvane::seeds::StaleDecodeSeeds();
  ASSERT_FALSE(seeds.empty());
  for (const orvane::seeds::Seed& seed : seeds) ExpectSameDecoding({seed.name, seed.bytes});
}

TEST(DecodeReplay, RegressionInputsDecodeAlikeInBothDecoders) {
  const std::filesystem::path regressions = ORVANE_FUZZ_REGRESSIONS;
  std::size_t replayed = 0;
  for (const char* target : {"fuzz_decode", "fuzz_differential"}) {
    for (const Named& input : FilesIn(regressions / target)) {
      ExpectSameDecoding(input);
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 5u) << "the regression inputs are missing from " << regressions.string();
}

// A fuzzing corpus exists only where a fuzzer ran: the case is there only
// when ORVANE_FUZZ_CORPUS names one (scripts/fuzz replays each decode target's
// corpus so), never a case that skips in every preset's run.
class CorpusReplay : public testing::Test {
 public:
  explicit CorpusReplay(std::string folder) : folder_(std::move(folder)) {}
  void TestBody() override {
    const std::vector<Named> inputs = FilesIn(folder_);
    ASSERT_FALSE(inputs.empty()) << folder_;
    for (const Named& input : inputs) ExpectSameDecoding(input);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] const bool corpusRegistered = [] {
  const char* corpus = std::getenv("ORVANE_FUZZ_CORPUS");
  if (corpus == nullptr || corpus[0] == '\0') return false;
  const std::string folder = corpus;
  testing::RegisterTest("DecodeReplay", "CorpusDecodesAlikeInBothDecoders", nullptr, nullptr,
                        __FILE__, __LINE__,
                        [folder]() -> testing::Test* { return new CorpusReplay(folder); });
  return true;
}();

}  // namespace
