/*
 * Writes recordings and reads them back with every field checked. A Writer goes through Open,
 * Append per message and Finish; its first failure sticks in failed_, so each later step reports
 * false as well. A Reader goes through Open and then Next until the step is no longer kRecord. Its
 * count_, lastMs_ and wholeBytes_ move only after a record has been read whole, so after a cut
 * they still describe the good part of the file.
 */
#include "tools/channel/recording.h"

#include <cerrno>
#include <cstring>

#include "channel/segment.h"

namespace orvane::channel::recording {

namespace {

// A recording's numbers are little-endian, as the section's header fields.
constexpr std::size_t kUint32Bytes = 4;
using segment::LoadLittleEndian32;
using segment::StoreLittleEndian32;

std::string Number(std::uint32_t value) { return std::to_string(value); }

}  // namespace

bool IsConnectionName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name.find('\0') != std::string::npos) return false;
  return name.find(':') != std::string::npos;
}

// --- Writer ---

Writer::~Writer() {
  // Closes without an end marker: a Writer destroyed before Finish leaves a file that Reader::Next
  // reports as kCut.
  if (file_ != nullptr) std::fclose(file_);
}

// Reads errno, so it must be called straight after the call that failed, before another library
// call can change it.
void Writer::Failed(const char* what) {
  if (!failed_) error_ = std::string(what) + ": " + std::strerror(errno);
  failed_ = true;
}

bool Writer::Put(const void* bytes, std::size_t length) {
  if (length > 0 && std::fwrite(bytes, 1, length, file_) != length) Failed("write failed");
  return !failed_;
}

bool Writer::PutUint32(std::uint32_t value) {
  unsigned char bytes[kUint32Bytes];
  StoreLittleEndian32(bytes, value);
  return Put(bytes, sizeof bytes);
}

bool Writer::Open(const char* path, const std::string& connectionName) {
  if (file_ != nullptr) return false;
  if (!IsConnectionName(connectionName)) {
    error_ = "not a connection name: " + connectionName;
    return false;
  }
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) {
    Failed("cannot be written");
    return false;
  }
  // The name's length has a single byte; IsConnectionName has already capped it at 255, so the
  // cast loses nothing.
  const unsigned char head[] = {kVersion, static_cast<unsigned char>(connectionName.size())};
  Put(kMagic, kMagicBytes);
  Put(head, sizeof head);
  Put(connectionName.data(), connectionName.size());
  if (!failed_ && std::fflush(file_) != 0) Failed("write failed");
  return !failed_;
}

// Flushed record by record: a recorder that is killed keeps what it had, and a
// full disk shows at once.
bool Writer::Append(std::uint32_t ms, const unsigned char* payload, std::uint32_t length) {
  if (file_ == nullptr || failed_ || length > kMaxPayloadBytes || count_ == kEndMarker)
    return false;
  // The results of the three writes can be ignored because failed_ remembers a failure. The count
  // goes up only after the flush, so RecordCount leaves out a record that failed halfway.
  PutUint32(ms);
  PutUint32(length);
  Put(payload, length);
  if (!failed_ && std::fflush(file_) != 0) Failed("write failed");
  if (!failed_) ++count_;
  return !failed_;
}

// The end marker has the shape of a record head: after 3 records it is 3, then 0xFFFFFFFF where a
// length would stand. fclose may still write buffered bytes, so its result counts too. A second
// call returns false, as file_ is null by then.
bool Writer::Finish() {
  if (file_ == nullptr) return false;
  PutUint32(count_);
  PutUint32(kEndMarker);
  if (std::fclose(file_) != 0) Failed("write failed");
  file_ = nullptr;
  return !failed_;
}

// --- Reader ---

Reader::~Reader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Reader::Fail(const std::string& error) {
  error_ = error;
  return false;
}

Reader::Step Reader::Damaged(const std::string& error) {
  error_ = error;
  return Step::kDamaged;
}

Reader::Step Reader::Cut(const std::string& error) {
  error_ = error;
  return Step::kCut;
}

// A length of zero succeeds without touching the file or the pointer, which may be null for an
// empty payload.
bool Reader::Get(void* bytes, std::size_t length) {
  return length == 0 || std::fread(bytes, 1, length, file_) == length;
}

bool Reader::GetUint32(std::uint32_t& value) {
  unsigned char bytes[kUint32Bytes];
  if (!Get(bytes, sizeof bytes)) return false;
  value = LoadLittleEndian32(bytes);
  return true;
}

bool Reader::Open(const char* path) {
  if (file_ != nullptr) return Fail("reader already open");
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) return Fail("cannot open: " + std::string(std::strerror(errno)));
  char magic[kMagicBytes];
  if (!Get(magic, sizeof magic)) {
    if (std::ferror(file_)) return Fail("cannot read: " + std::string(std::strerror(errno)));
    return Fail("not a recording: too short for its header");
  }
  if (std::memcmp(magic, kMagic, kMagicBytes) != 0) return Fail("not a recording: wrong magic");
  unsigned char head[2];
  if (!Get(head, sizeof head)) return Fail("not a recording: too short for its header");
  if (head[0] != kVersion) {
    return Fail("recording version " + Number(head[0]) + " is not supported (only " +
                Number(kVersion) + ")");
  }
  // One length byte says at most 255, so the buffer holds any name the header can announce.
  char name[kMaxNameBytes];
  if (!Get(name, head[1])) return Fail("header cut off inside the connection name");
  name_.assign(name, head[1]);
  if (!IsConnectionName(name_)) return Fail("header holds no valid connection name");
  // A name of 10 bytes gives 6 + 2 + 10 = 18, the offset of the first record.
  wholeBytes_ = kMagicBytes + sizeof head + head[1];
  return true;
}

Reader::Step Reader::Next(Record& record) {
  if (file_ == nullptr) return Damaged("reader not open");
  if (ended_) return Step::kEnd;
  if (count_ == kEndMarker) return Damaged("holds more records than a recording can count");
  const std::string which = "record " + Number(count_ + 1);
  unsigned char head[2 * kUint32Bytes];
  // Uses fread directly because the number of bytes matters: 0 is a cut between records, 1 to 7 a
  // cut inside a head.
  const std::size_t got = std::fread(head, 1, sizeof head, file_);
  if (std::ferror(file_)) return Damaged(std::string("read error: ") + std::strerror(errno));
  if (got == 0) return Cut("ends after " + Number(count_) + " records without its end marker");
  if (got != sizeof head) return Cut(which + " is cut off in its head");
  const std::uint32_t ms = LoadLittleEndian32(head);
  const std::uint32_t length = LoadLittleEndian32(head + kUint32Bytes);

  // Tested before the payload limit, since this value marks the end and is no payload size.
  if (length == kEndMarker) {
    if (ms != count_) {
      return Damaged("end marker counts " + Number(ms) + " records, the file holds " +
                     Number(count_));
    }
    if (std::fgetc(file_) != EOF) return Damaged("bytes follow the end marker");
    ended_ = true;
    return Step::kEnd;
  }
  // Checked before the resize below, so a corrupt length cannot ask for gigabytes of memory.
  if (length > kMaxPayloadBytes) {
    return Damaged(which + ": payload length " + Number(length) + " exceeds " +
                   Number(kMaxPayloadBytes));
  }
  // Equal times pass. Replay relies on this order: it subtracts the first record's time unsigned,
  // which would wrap for an earlier one.
  if (ms < lastMs_) {
    return Damaged(which + ": arrives at " + Number(ms) + " ms, before the record ahead of it (" +
                   Number(lastMs_) + " ms)");
  }
  // The caller's record changes before the payload is known to be whole, so its content counts
  // only when kRecord is returned.
  record.ms = ms;
  record.payload.resize(length);
  if (!Get(record.payload.data(), length)) {
    if (std::ferror(file_)) return Damaged(std::string("read error: ") + std::strerror(errno));
    return Cut(which + " is cut off in its payload");
  }
  lastMs_ = ms;
  ++count_;
  wholeBytes_ += sizeof head + length;
  return Step::kRecord;
}

}  // namespace orvane::channel::recording
