// Recordings of the messages addressed to one connection name
// (docs/recording-format.md): a header with the name, then one record per
// message {arrival ms, payload length, payload}, then an end marker that
// repeats the record count. All integers little-endian.
#ifndef ORVANE_TOOLS_CHANNEL_RECORDING_H
#define ORVANE_TOOLS_CHANNEL_RECORDING_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/segment.h"

namespace orvane::channel::recording {

constexpr char kMagic[] = "ORVREC";
constexpr std::size_t kMagicBytes = sizeof kMagic - 1;
constexpr unsigned char kVersion = 1;
constexpr std::size_t kMaxNameBytes = 255;
// No payload is longer than the channel's message area.
constexpr std::uint32_t kMaxPayloadBytes = segment::kMessageAreaBytes;
// The length field of the end marker; its first field holds the record count.
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;

// A connection name as a recording holds it: 1 to kMaxNameBytes bytes, no NUL,
// a colon after the domain.
bool IsConnectionName(const std::string& name);

struct Record {
  std::uint32_t ms = 0;  // arrival, since the recording started
  std::vector<unsigned char> payload;
};

class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates the file and writes the header; false when either fails.
  bool Open(const char* path, const std::string& connectionName);
  bool Append(std::uint32_t ms, const unsigned char* payload, std::uint32_t length);
  // Writes the end marker and closes the file; false when anything failed.
  bool Finish();
  std::uint32_t RecordCount() const { return count_; }
  // What failed first, with the system's reason: "cannot be written: ...".
  const std::string& Error() const { return error_; }

 private:
  bool Put(const void* bytes, std::size_t length);
  bool PutUint32(std::uint32_t value);
  // Keeps the first failure and the errno it came with.
  void Failed(const char* what);

  std::FILE* file_ = nullptr;
  std::uint32_t count_ = 0;
  bool failed_ = false;
  std::string error_;
};

class Reader {
 public:
  // kCut: the file ends without its end marker, at the end of a record or
  // inside one (a recorder that was killed); the records before are whole.
  enum class Step { kRecord, kEnd, kCut, kDamaged };

  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the file and reads its header; false with Error() set.
  bool Open(const char* path);
  // The next record; kEnd after a sound end marker at the end of the file,
  // kCut or kDamaged with Error() set for anything else.
  Step Next(Record& record);
  const std::string& ConnectionName() const { return name_; }
  const std::string& Error() const { return error_; }
  // Whole records read so far, and the bytes of the file they and the header
  // span: after kCut, where the cut is.
  std::uint32_t RecordCount() const { return count_; }
  std::uint64_t WholeBytes() const { return wholeBytes_; }

 private:
  bool Fail(const std::string& error);
  Step Damaged(const std::string& error);
  Step Cut(const std::string& error);
  // Reads exactly length bytes; false at the end of the file or on an error.
  bool Get(void* bytes, std::size_t length);
  bool GetUint32(std::uint32_t& value);

  std::FILE* file_ = nullptr;
  std::string name_;
  std::string error_;
  std::uint32_t count_ = 0;
  std::uint32_t lastMs_ = 0;
  std::uint64_t wholeBytes_ = 0;
  bool ended_ = false;
};

}  // namespace orvane::channel::recording

#endif
