// The recording writer and reader, in one process: what goes in comes out, at
// the bounds of the format.
#include "tools/channel/recording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

using Bytes = std::vector<unsigned char>;

class RecordingTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so a broken test leaves no recording behind for the next
  // one, which uses the same path.
  void TearDown() override { std::remove(path_.c_str()); }
  const std::string path_ = "recording_test.rec";
};

// Bytes that depend on their position, so a shifted or shortened payload shows up. The cast keeps
// the value modulo 256: index 36 gives 255 and index 37 gives 262 - 256 = 6. As 7 is odd, the
// values repeat only after 256 bytes.
Bytes Pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

TEST_F(RecordingTest, RecordsComeBackInOrderAtTheFormatsBounds) {
  // "localhost:" takes 10 bytes, so the whole name is exactly kMaxNameBytes long.
  const std::string name = "localhost:" + std::string(channel::recording::kMaxNameBytes - 10, 'n');
  // The edges in turn: an empty payload, two records with the same time, the largest payload, and
  // a time one below the 32-bit maximum.
  const std::vector<channel::recording::Record> written = {
      {0, {}},
      {0, Pattern(1)},
      {17, Pattern(channel::recording::kMaxPayloadBytes)},
      {0xFFFFFFFE, Pattern(300)}};
  channel::recording::Writer writer;
  ASSERT_TRUE(writer.Open(path_.c_str(), name));
  for (const channel::recording::Record& r : written) {
    ASSERT_TRUE(
        writer.Append(r.ms, r.payload.data(), static_cast<std::uint32_t>(r.payload.size())));
  }
  ASSERT_TRUE(writer.Finish());

  channel::recording::Reader reader;
  ASSERT_TRUE(reader.Open(path_.c_str())) << reader.Error();
  EXPECT_EQ(reader.ConnectionName(), name);
  channel::recording::Record record;
  for (const channel::recording::Record& want : written) {
    ASSERT_EQ(reader.Next(record), channel::recording::Reader::Step::kRecord) << reader.Error();
    EXPECT_EQ(record.ms, want.ms);
    EXPECT_EQ(record.payload, want.payload);
  }
  EXPECT_EQ(reader.Next(record), channel::recording::Reader::Step::kEnd) << reader.Error();
  // Asked again after the end, the reader must repeat kEnd.
  EXPECT_EQ(reader.Next(record), channel::recording::Reader::Step::kEnd);
}

TEST_F(RecordingTest, WriterRefusesWhatTheFormatCannotHold) {
  channel::recording::Writer writer;
  // The explicit length 12 keeps the zero byte inside the last name; without it the string would
  // stop at "local". The third name is 10 bytes over the limit.
  const std::vector<std::string> badNames = {
      "", "no-colon", "localhost:" + std::string(channel::recording::kMaxNameBytes, 'n'),
      std::string("local\0host:x", 12)};
  for (const std::string& name : badNames) {
    EXPECT_FALSE(writer.Open(path_.c_str(), name)) << name;
  }
  // The same writer must still open after four refusals.
  ASSERT_TRUE(writer.Open(path_.c_str(), "localhost:x"));
  const Bytes tooLong = Pattern(channel::recording::kMaxPayloadBytes + 1);
  EXPECT_FALSE(writer.Append(0, tooLong.data(), static_cast<std::uint32_t>(tooLong.size())));
  EXPECT_TRUE(writer.Finish());
  channel::recording::Reader reader;
  ASSERT_TRUE(reader.Open(path_.c_str()));
  channel::recording::Record record;
  EXPECT_EQ(reader.Next(record), channel::recording::Reader::Step::kEnd)
      << "the refused record was not written";
}

}  // namespace
}  // namespace orvane::test
