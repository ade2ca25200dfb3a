// A C++ application of Orvane: the header's declarations with C linkage, the
// record layout checked at compile time, then start, one look, stop.
#include <orvane.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

// An 8-byte head that begins with id, then six numbers 8 bytes apart: 8 + 6 * 8 = 56.
static_assert(sizeof(HandRecord) == 56, "HandRecord is 56 bytes");
static_assert(offsetof(HandRecord, id) == 0, "id at 0");
static_assert(offsetof(HandRecord, posY) == 16, "posY at 16");
static_assert(offsetof(HandRecord, posZ) == 24, "posZ at 24");
static_assert(offsetof(HandRecord, normX) == 32, "normX at 32");
static_assert(offsetof(HandRecord, normY) == 40, "normY at 40");
// Eight corners of three 8-byte coordinates: 8 * 3 * 8 = 192.
static_assert(sizeof(VolumeRecord) == 192, "VolumeRecord is 192 bytes");
// The offset checks above lean on this, since offsetof is fully defined only for standard-layout
// types.
static_assert(std::is_standard_layout<HandRecord>::value, "HandRecord is a plain record");
// decltype does not evaluate the call, so the null pointers never reach the library.
static_assert(
    std::is_same<decltype(Orvane_GetData(nullptr, nullptr, nullptr)), std::int32_t>::value,
    "Orvane_GetData returns int32_t");

namespace {

constexpr std::int32_t kCapacity = 4;

// Hands the condition back, so main can gather results with &= and still run the later checks
// after one fails.
bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "consumer (C++): %s\n", what);
  return ok;
}

}  // namespace

int main() {
  HandRecord hands[kCapacity];
  VolumeRecord volume;
  const std::int32_t started = Orvane_Start();
  if (!Check(started == 0, "Orvane_Start did not return 0")) {
    std::fprintf(stderr, "consumer (C++): Orvane_Start returned %d\n", static_cast<int>(started));
    // A start that returned an error can still leave state behind, so it is stopped too.
    Orvane_Stop();
    return 1;
  }
  bool ok = Check(Orvane_Start() == 0, "a second Orvane_Start did not return 0");
  std::memset(hands, 0xA5, sizeof hands);
  std::int32_t count = kCapacity;
  const std::int32_t got = Orvane_GetData(hands, &volume, &count);
  ok &= Check(got == 0, "Orvane_GetData without a tracker returned hands");
  ok &= Check(count == 0, "Orvane_GetData after a start did not set the count to 0");
  // Byte 0 belongs to the first record's id, the first field a written record would change.
  ok &= Check(reinterpret_cast<const unsigned char*>(hands)[0] == 0xA5,
              "Orvane_GetData wrote a record for no hand");
  Orvane_Stop();
  Orvane_Stop();  // a second stop does nothing
  if (ok) std::printf("consumer (C++): ok\n");
  return ok ? 0 : 1;
}
