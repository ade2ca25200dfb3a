// The recording reader (tools/channel/recording.cpp) on arbitrary files: cut
// ones, lying lengths, huge counts. The input is the file. Each run writes it
// to a file of its own, reads it with the reader to the first step that is no
// record, and holds every step to what docs/recording-format.md says of the
// same bytes, worked out here: the header refused or the name, each record's
// time and payload, and where the file ends, is cut or is damaged. A refusal
// carries a reason; no payload outgrows the channel's message area, whatever
// length the file claims (scripts/fuzz also caps every allocation at 64 MB).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "tools/channel/recording.h"

namespace {

using orvane::fuzz::Require;
namespace rec = orvane::channel::recording;

// The format's fields, as the document gives them.
constexpr std::size_t kMagicBytes = 6;
constexpr std::size_t kHeaderBytes = kMagicBytes + 2;  // and the name
constexpr std::size_t kRecordHeadBytes = 8;
constexpr std::uint32_t kLongestPayload = 40960;
constexpr std::uint32_t kEndLength = 0xFFFFFFFF;

std::uint32_t Little32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The header's verdict: the name's end, or 0 for a file to refuse.
std::size_t HeaderEnd(const std::uint8_t* data, std::size_t size, std::string* name) {
  if (size < kHeaderBytes || std::memcmp(data, "ORVREC", kMagicBytes) != 0 ||
      data[kMagicBytes] != 1) {
    return 0;
  }
  const std::size_t nameBytes = data[kMagicBytes + 1];
  if (nameBytes == 0 || size - kHeaderBytes < nameBytes) return 0;
  name->assign(reinterpret_cast<const char*>(data + kHeaderBytes), nameBytes);
  if (name->find('\0') != std::string::npos || name->find(':') == std::string::npos) return 0;
  return kHeaderBytes + nameBytes;
}

// The file of this process, written afresh for each input and unlinked once
// the reader has opened it.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/recording-XXXXXX";
    const int fd = mkstemp(pattern.data());
    Require(fd >= 0);
    close(fd);
    return pattern;
  }();
  return path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  Require(file != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, file) == size);
  Require(std::fclose(file) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  rec::Reader reader;
  std::string name;
  const std::size_t headerEnd = HeaderEnd(data, size, &name);
  const bool opened = reader.Open(InputPath().c_str());
  // The reader holds the file open: its name goes now, so that no run leaves
  // the file behind, however the run ends after this input.
  unlink(InputPath().c_str());
  Require(opened == (headerEnd != 0));
  if (!opened) {
    Require(!reader.Error().empty());
    return 0;
  }
  Require(reader.ConnectionName() == name);

  std::size_t at = headerEnd;
  std::uint32_t records = 0;
  std::uint32_t lastMs = 0;
  rec::Record record;
  for (;;) {
    const rec::Reader::Step step = reader.Next(record);
    Require(record.payload.size() <= kLongestPayload);
    const std::size_t left = size - at;
    if (left < kRecordHeadBytes) {
      // Nothing or part of a head: a cut, the whole records before it kept.
      Require(step == rec::Reader::Step::kCut && !reader.Error().empty());
      Require(reader.RecordCount() == records && reader.WholeBytes() == at);
      return 0;
    }
    const std::uint32_t ms = Little32(data + at);
    const std::uint32_t length = Little32(data + at + 4);
    if (length == kEndLength) {
      const bool sound = ms == records && left == kRecordHeadBytes;
      Require(step == (sound ? rec::Reader::Step::kEnd : rec::Reader::Step::kDamaged));
      if (sound) {
        Require(reader.Next(record) == rec::Reader::Step::kEnd);
      } else {
        Require(!reader.Error().empty());
      }
      Require(reader.RecordCount() == records);
      return 0;
    }
    if (length > kLongestPayload || ms < lastMs) {
      Require(step == rec::Reader::Step::kDamaged && !reader.Error().empty());
      return 0;
    }
    if (left - kRecordHeadBytes < length) {
      Require(step == rec::Reader::Step::kCut && !reader.Error().empty());
      Require(reader.RecordCount() == records && reader.WholeBytes() == at);
      return 0;
    }
    Require(step == rec::Reader::Step::kRecord);
    Require(record.ms == ms && record.payload.size() == length);
    Require(orvane::fuzz::SameBytes(record.payload.data(), data + at + kRecordHeadBytes, length));
    at += kRecordHeadBytes + length;
    lastMs = ms;
    ++records;
    Require(reader.RecordCount() == records && reader.WholeBytes() == at);
  }
}
