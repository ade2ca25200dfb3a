// DecodeHandMessage against a general AMF0 decoder that builds the whole value
// tree, against a floor that only reads every double of the payload, and as
// the hand count grows.
#include <benchmark/benchmark.h>
#include <librtmp/amf.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_messages.h"
#include "bench/double_floor.h"
#include "hand/hand_decoder.h"
#include "hand/hand_message.h"
#include "wire_kit/reference_decoder.h"

namespace orvane::bench {

namespace {

using hand::kAxisCount;

// librtmp's AVal wants mutable text: copies of the schema's keys
// (hand/hand_message.h), made before the first run.
template <std::size_t N>
struct MutableKey {
  char text[N];
  explicit MutableKey(const char (&key)[N]) { std::memcpy(text, key, N); }
};
MutableKey kHandKey(hand::kRootKey);
MutableKey kHandPosKey(hand::kHandPosKey);
MutableKey kHandIdsKey(hand::kHandIdsKey);
MutableKey kHandPosNormalizedKey(hand::kHandPosNormalizedKey);
MutableKey kTrackingVolumeKey(hand::kTrackingVolumeKey);
MutableKey<2> kAxisKeys[kAxisCount] = {MutableKey(hand::kAxisKeys[hand::kX]),
                                       MutableKey(hand::kAxisKeys[hand::kY]),
                                       MutableKey(hand::kAxisKeys[hand::kZ])};

AVal Name(char* text, int length) { return AVal{text, length}; }
template <std::size_t N>
AVal Name(MutableKey<N>& key) {
  return Name(key.text, static_cast<int>(N - 1));
}

AMFObjectProperty* Named(AMFObject& object, AVal name) { return AMF_GetProp(&object, &name, -1); }
AMFObjectProperty* Indexed(AMFObject& object, int index) {
  return AMF_GetProp(&object, nullptr, index);
}

AMFObject ObjectOf(AMFObjectProperty* property) {
  AMFObject object;
  AMFProp_GetObject(property, &object);
  return object;
}

// AMFProp_GetObject hands out objects only; a strict array's elements sit in
// the same field all the same.
AMFObject ElementsOf(AMFObjectProperty* property) {
  if (AMFProp_GetType(property) == AMF_STRICT_ARRAY) return property->p_vu.p_object;
  return AMFObject{0, nullptr};
}

void ReadPoint(AMFObjectProperty* property, double* out) {
  AMFObject point = ObjectOf(property);
  for (int axis = 0; axis < kAxisCount; ++axis) {
    out[axis] = AMFProp_GetNumber(Named(point, Name(kAxisKeys[axis])));
  }
}

// The fields DecodeHandMessage gives, read from the tree librtmp builds of the
// whole payload. Its root comes out as the one unnamed value of a list.
std::int32_t RtmpDecode(const amf0_writer::Bytes& payload, HandRecord* hands, std::int32_t capacity,
                        VolumeRecord* volume) {
  AMFObject values;
  if (AMF_Decode(&values, reinterpret_cast<const char*>(payload.data()),
                 static_cast<int>(payload.size()), FALSE) < 0) {
    return 0;
  }
  AMFObject root = ObjectOf(Indexed(values, 0));
  AMFObject hand = ObjectOf(Named(root, Name(kHandKey)));
  AMFObject positions = ElementsOf(Named(hand, Name(kHandPosKey)));
  AMFObject ids = ElementsOf(Named(hand, Name(kHandIdsKey)));
  AMFObject normalized = ElementsOf(Named(hand, Name(kHandPosNormalizedKey)));
  AMFObject corners = ElementsOf(Named(hand, Name(kTrackingVolumeKey)));

  std::int32_t written = 0;
  for (int i = 0; i < positions.o_num && written < capacity; ++i, ++written) {
    hand::Point pos;
    hand::Point norm;
    ReadPoint(Indexed(positions, i), pos);
    ReadPoint(Indexed(normalized, i), norm);
    hand::StoreHand(hands[written], HandIdFromNumber(AMFProp_GetNumber(Indexed(ids, i))), pos,
                    norm);
  }
  for (int j = 0; j < 8 && j < corners.o_num; ++j)
    ReadPoint(Indexed(corners, j), volume->corners[j]);
  AMF_Reset(&values);
  return written;
}

struct Decoded {
  std::unique_ptr<MessageBuffer> buffer = std::make_unique<MessageBuffer>();
  std::vector<HandRecord> hands;
  VolumeRecord volume;
};

bool Prepare(benchmark::State& state, Decoded& out, amf0_writer::Bytes& payload) {
  const int handCount = static_cast<int>(state.range(0));
  payload = HandMessageOf(handCount);
  out.hands.resize(static_cast<std::size_t>(handCount));
  if (!amf0_writer::Load(payload, *out.buffer)) {
    state.SkipWithError("message larger than a payload");
    return false;
  }
  std::int32_t count = handCount;
  if (DecodeHandMessage(&out.volume, out.buffer.get(), out.hands.data(), &count) != handCount) {
    state.SkipWithError("DecodeHandMessage refused the message");
    return false;
  }
  return true;
}

// The decoder is a template argument: the loop calls it directly, as the library's callers do.
template <HandDecoder decode>
void DecodeLoop(benchmark::State& state) {
  Decoded out;
  amf0_writer::Bytes payload;
  if (!Prepare(state, out, payload)) return;
  const auto capacity = static_cast<std::int32_t>(out.hands.size());
  for (auto _ : state) {
    std::int32_t count = capacity;
    benchmark::DoNotOptimize(decode(&out.volume, out.buffer.get(), out.hands.data(), &count));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(payload.size()));
}

void BM_DecodeHandMessage(benchmark::State& state) { DecodeLoop<DecodeHandMessage>(state); }

// The rule-by-rule walk that DecodeHandMessage is held to, for scale.
void BM_ReferenceDecode(benchmark::State& state) { DecodeLoop<ReferenceDecodeHandMessage>(state); }

// Every double of the payload read and byte-swapped at offsets found before
// the loop: what no decoder of this message can go below.
void BM_DoubleFloor(benchmark::State& state) {
  Decoded out;
  amf0_writer::Bytes payload;
  if (!Prepare(state, out, payload)) return;
  const std::vector<std::int32_t> offsets = DoubleOffsets(*out.buffer);
  if (offsets.size() != DoubleCount(out.hands.size())) {
    state.SkipWithError("the payload does not hold 7 doubles per hand and 24 for the corners");
    return;
  }
  std::vector<double> doubles(offsets.size());
  for (auto _ : state) {
    ReadDoubles(*out.buffer, offsets.data(), static_cast<std::int32_t>(offsets.size()),
                doubles.data());
    benchmark::DoNotOptimize(doubles.data());
    benchmark::ClobberMemory();
  }
}

void BM_RtmpDecode(benchmark::State& state) {
  Decoded out;
  amf0_writer::Bytes payload;
  if (!Prepare(state, out, payload)) return;
  const auto capacity = static_cast<std::int32_t>(out.hands.size());
  if (RtmpDecode(payload, out.hands.data(), capacity, &out.volume) != capacity) {
    state.SkipWithError("librtmp did not give every hand");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(RtmpDecode(payload, out.hands.data(), capacity, &out.volume));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(payload.size()));
}

}  // namespace

BENCHMARK(BM_DecodeHandMessage)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Arg(455);
BENCHMARK(BM_ReferenceDecode)->Arg(2)->Arg(8)->Arg(455);
BENCHMARK(BM_DoubleFloor)->Arg(2)->Arg(8)->Arg(455);
BENCHMARK(BM_RtmpDecode)->Arg(2)->Arg(8)->Arg(455);

}  // namespace orvane::bench
