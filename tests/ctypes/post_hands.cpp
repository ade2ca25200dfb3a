// Posts one hand message to the library's listener name, as the tracker would,
// for tests written in other languages:
//   orvane_post_hands C0X C0Y C0Z ... C7X C7Y C7Z [ID PX PY PZ NX NY NZ]...
// eight corners, then seven numbers per hand. Exit 0 when the message is placed.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "channel/segment.h"
#include "tools/peer/peer.h"
#include "wire_kit/amf0_writer.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoChannel = 3;
constexpr std::size_t kCornerNumbers = orvane::amf0_writer::kCornerCount * 3;
constexpr std::size_t kHandNumbers = 7;

bool ParseNumbers(int argc, char** argv, std::vector<double>& numbers) {
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(argv[i], &end);
    if (end == argv[i] || *end != '\0' || errno == ERANGE) return false;
    numbers.push_back(value);
  }
  return numbers.size() >= kCornerNumbers && (numbers.size() - kCornerNumbers) % kHandNumbers == 0;
}

bool Place(const orvane::amf0_writer::Bytes& payload) {
  orvane::peer::Peer channel;
  return channel.OpenOrCreate() &&
         channel.Send(
             orvane::peer::BuildMessage(orvane::segment::kListenerName, "onHands", payload), 1) ==
             orvane::peer::PostOutcome::kPosted;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> numbers;
  if (!ParseNumbers(argc, argv, numbers)) {
    std::fprintf(stderr,
                 "usage: orvane_post_hands C0X C0Y C0Z ... C7Z [ID PX PY PZ NX NY NZ]...\n");
    return kExitUsage;
  }
  orvane::amf0_writer::Corners corners{};
  for (std::size_t j = 0; j < corners.size(); ++j) {
    corners[j] = {numbers[3 * j], numbers[3 * j + 1], numbers[3 * j + 2]};
  }
  std::vector<orvane::amf0_writer::Hand> hands;
  for (std::size_t at = kCornerNumbers; at < numbers.size(); at += kHandNumbers) {
    const double* n = &numbers[at];
    hands.push_back({n[0], {n[1], n[2], n[3]}, {n[4], n[5], n[6]}});
  }
  if (!Place(orvane::amf0_writer::HandMessage(hands, corners))) {
    std::fprintf(stderr, "orvane_post_hands: could not place the message on the channel\n");
    return kExitNoChannel;
  }
  return 0;
}
