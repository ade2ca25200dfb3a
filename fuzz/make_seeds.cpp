// Writes the seed corpus of the fuzz targets and their dictionaries:
//
//   make_seeds DIR  ->  DIR/<target>/seed-* and DIR/<target>.dict for
//                       fuzz_decode, fuzz_differential, fuzz_segment,
//                       fuzz_exports, fuzz_roundtrip and fuzz_recording
//
// The seeds themselves come from fuzz/seeds.cpp: hand messages, well formed and
// bent, with the stale bytes behind them, for both decode targets; sections in
// fuzz_segment's input layout; call sequences; hands and volumes; recording files.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "channel/segment.h"
#include "fuzz/seeds.h"

namespace {

using orvane::amf0_writer::Bytes;
using orvane::seeds::Seed;

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

const char* const kDecodeDictionary =
    "\"Hand\"\n\"HandPos\"\n\"HandIDs\"\n\"HandPosNormalized\"\n\"TrackingVolume\"\n"
    "\"\\x00\\x01x\"\n\"\\x00\\x01y\"\n\"\\x00\\x01z\"\n"
    "end=\"\\x00\\x00\\x09\"\n"
    "array8=\"\\x0a\\x00\\x00\\x00\\x08\"\n"
    "number=\"\\x00\\x3f\\xf0\\x00\\x00\\x00\\x00\\x00\\x00\"\n";

// Doubles that the id rule and the bit-exact copies care about, little-endian.
const char* const kRoundTripDictionary =
    "nan=\"\\x00\\x00\\x00\\x00\\x00\\x00\\xf8\\x7f\"\n"
    "inf=\"\\x00\\x00\\x00\\x00\\x00\\x00\\xf0\\x7f\"\n"
    "minus_zero=\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x80\"\n"
    "two_pow_31=\"\\x00\\x00\\x00\\x00\\x00\\x00\\xe0\\x41\"\n";

// A recording's magic and version, the end marker's length field, and the
// longest payload's length (40960) and one more.
const char* const kRecordingDictionary =
    "magic=\"ORVREC\\x01\"\n"
    "end=\"\\xff\\xff\\xff\\xff\"\n"
    "longest=\"\\x00\\xa0\\x00\\x00\"\n"
    "too_long=\"\\x01\\xa0\\x00\\x00\"\n";

// The channel's names, and the envelope's first two strings as a tracker writes them.
std::string SegmentDictionary() {
  const std::string own = orvane::segment::kListenerName;
  char head[16];
  std::snprintf(head, sizeof head, "\\x%02x\\x%02x\\x%02x", orvane::amf0::kString,
                static_cast<unsigned>(own.size() >> 8), static_cast<unsigned>(own.size() & 0xFF));
  return "\"" + own + "\"\n\"" + orvane::segment::kFallbackListenerName + "\"\n\"" +
         orvane::segment::kDomainPrefix + "\"\n" + "own=\"" + head + own + "\"\n" +
         "domain=\"\\x02\\x00\\x09localhost\"\n";
}

bool WriteTarget(const std::string& dir, const char* target, const std::vector<Seed>& seeds,
                 const std::string& dictionary) {
  const std::string folder = dir + "/" + target;
  if (!MakeDir(folder)) return false;
  for (const Seed& seed : seeds) {
    if (!WriteFile(folder + "/seed-" + seed.name, seed.bytes)) return false;
  }
  return WriteFile(dir + "/" + target + ".dict", Bytes(dictionary.begin(), dictionary.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<Seed> decodeSeeds = orvane::seeds::StaleDecodeSeeds();
  if (!MakeDir(dir) || !WriteTarget(dir, "fuzz_decode", decodeSeeds, kDecodeDictionary) ||
      !WriteTarget(dir, "fuzz_differential", decodeSeeds, kDecodeDictionary) ||
      !WriteTarget(dir, "fuzz_segment", orvane::seeds::SegmentSeeds(), SegmentDictionary()) ||
      !WriteTarget(dir, "fuzz_exports", orvane::seeds::ExportsSeeds(), SegmentDictionary()) ||
      !WriteTarget(dir, "fuzz_roundtrip", orvane::seeds::RoundTripSeeds(), kRoundTripDictionary) ||
      !WriteTarget(dir, "fuzz_recording", orvane::seeds::RecordingSeeds(), kRecordingDictionary)) {
    std::fprintf(stderr, "make_seeds: cannot write into %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
