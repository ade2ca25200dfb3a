// The AMF0 cursor through nesting as deep as a payload allows, on a thread
// with a small stack: every walk unwinds level by level without recursing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "channel/message_buffer.h"
#include "tests/support/cursor_payload.h"
#include "tests/support/mixed_nesting.h"
#include "tests/support/small_stack.h"
#include "tests/support/walker_of.h"
#include "wire_kit/amf0_writer.h"

namespace orvane {
namespace {

using amf0_writer::Bytes;
using amf0_writer::Writer;
using test::Payload;

using test::RunOnSmallStack;

// Each head takes four bytes (marker, two length bytes, "a"), so 16384 of them fill the 65536
// bytes and the innermost value would begin exactly at the payload's length. All three walks run
// into that missing value, and the failure must come back out through every open level.
TEST(AmfCursorDeep, SixteenThousandObjectHeadsFailAtTheInnermost) {
  Writer out;
  for (int i = 0; i < 16384; ++i) out.ObjectBegin().Key("a");
  ASSERT_EQ(out.Data().size(), static_cast<std::size_t>(kPayloadCapacity));
  Payload payload(out.Data());
  const MessageBuffer& buffer = payload.Skipping();
  std::int32_t skipped = 0;
  std::int32_t next = 0;
  bool counted = true;
  RunOnSmallStack([&] {
    std::int32_t count = 0;
    skipped = WalkerOf(buffer).SkipValue(0);
    next = WalkerOf(buffer).NextEntry(0, 4, nullptr);
    counted = WalkerOf(buffer).EntryCount(0, &count);
  });
  EXPECT_EQ(skipped, -1);
  EXPECT_EQ(next, -1);
  EXPECT_FALSE(counted);
}

// A strict array head is five bytes and has no end mark, so 13000 heads and a nine-byte number
// make 13000 * 5 + 9 = 65009, and every level ends at that same offset. The middle walk starts at
// 32500, on the head that lies 6500 levels in.
TEST(AmfCursorDeep, ThirteenThousandArraysOfOneUnwind) {
  Writer out;
  for (int i = 0; i < 13000; ++i) out.StrictArrayBegin(1);
  out.Number(1.0);
  Payload payload(out.Data());
  const MessageBuffer& buffer = payload.Skipping();
  std::int32_t outer = 0;
  std::int32_t middle = 0;
  RunOnSmallStack([&] {
    outer = WalkerOf(buffer).SkipValue(0);
    middle = WalkerOf(buffer).SkipValue(5 * 6500);
  });
  EXPECT_EQ(outer, 65009);
  EXPECT_EQ(middle, 65009);
}

// Objects, ECMA arrays and strict arrays of two in turn, each closed after its
// nested value: every level must resume with its own count or entry walk.
struct MixedNesting {
  Bytes bytes;
  std::vector<std::int32_t> begins;  // of each level, outermost first
  std::vector<std::int32_t> ends;
  std::int32_t numberPos = 0;  // the innermost value
};

MixedNesting BuildMixedNesting(int levels) {
  MixedNesting nest;
  Writer out;
  const auto size = [&out] { return static_cast<std::int32_t>(out.Data().size()); };
  for (int level = 0; level < levels; ++level) {
    nest.begins.push_back(size());
    test::OpenMixedLevel(out, level, 2);
  }
  nest.numberPos = size();
  out.Number(0.5);
  nest.ends.resize(static_cast<std::size_t>(levels));
  for (int level = levels - 1; level >= 0; --level) {
    // Every third level is a strict array of two, which has no end mark: a boolean as its second
    // element completes it. The other levels close with an end mark.
    if (level % 3 == 2) {
      out.Boolean(false);
    } else {
      out.ObjectEnd();
    }
    // Taken after the closing bytes, so this is the offset SkipValue must return for the level.
    nest.ends[static_cast<std::size_t>(level)] = size();
  }
  nest.bytes = out.Data();
  return nest;
}

TEST(AmfCursorDeep, MixedContainersUnwindLevelByLevel) {
  const MixedNesting nest = BuildMixedNesting(7800);
  ASSERT_LE(nest.bytes.size(), static_cast<std::size_t>(kPayloadCapacity));
  Payload payload(nest.bytes);
  const MessageBuffer& buffer = payload.Skipping();
  std::vector<std::size_t> levels;
  // 97 leaves remainder 1 when divided by 3, so successive samples (0, 97, 194) fall on each
  // container kind in turn. The innermost level, 7799, is no multiple of 97 and is added
  // separately.
  for (std::size_t level = 0; level < nest.begins.size(); level += 97) levels.push_back(level);
  levels.push_back(nest.begins.size() - 1);
  std::vector<std::int32_t> skipped;
  std::int32_t count = 0;
  RunOnSmallStack([&] {
    for (std::size_t level : levels)
      skipped.push_back(WalkerOf(buffer).SkipValue(nest.begins[level]));
    WalkerOf(buffer).EntryCount(0, &count);
  });
  ASSERT_EQ(skipped.size(), levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(skipped[i], nest.ends[levels[i]]) << "level " << levels[i];
  }
  // The root has one entry, whose value is the whole rest of the nest. The count began at 0, so a
  // walk that failed would show here.
  EXPECT_EQ(count, 1);
}

TEST(AmfCursorDeep, FailureAtTheInnermostValueReachesTheRoot) {
  MixedNesting nest = BuildMixedNesting(7800);
  // Only the marker byte changes, so the offsets recorded in begins still hold.
  nest.bytes[static_cast<std::size_t>(nest.numberPos)] = 0x05;  // null: cannot be skipped
  Payload payload(nest.bytes);
  const MessageBuffer& buffer = payload.Skipping();
  std::int32_t root = 0;
  std::int32_t inner = 0;
  RunOnSmallStack([&] {
    root = WalkerOf(buffer).SkipValue(0);
    inner = WalkerOf(buffer).SkipValue(nest.begins[3900]);
  });
  EXPECT_EQ(root, -1);
  EXPECT_EQ(inner, -1);
}

}  // namespace
}  // namespace orvane
