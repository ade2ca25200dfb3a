// The hand messages that the benchmarks decode and post.
#ifndef ORVANE_BENCH_BENCH_MESSAGES_H
#define ORVANE_BENCH_BENCH_MESSAGES_H

#include <vector>

#include "wire_kit/amf0_writer.h"

namespace orvane::bench {

// Distinct values in every field, as a tracker would send them.
inline amf0_writer::Bytes HandMessageOf(int handCount) {
  std::vector<amf0_writer::Hand> hands;
  for (int k = 0; k < handCount; ++k) {
    const double base = 100.0 * (k + 1);
    hands.push_back({static_cast<double>(k + 1),
                     {base + 0.5, base - 20.25, base * 2.0 + 0.125},
                     {0.001 * k, 0.5 + 0.001 * k, 1.0 - 0.001 * k}});
  }
  amf0_writer::Corners corners;
  for (std::size_t j = 0; j < corners.size(); ++j) {
    corners[j] = {(j & 1) ? 320.0 : -320.0, (j & 2) ? 240.0 : -240.0, (j & 4) ? 900.0 : 300.0};
  }
  return amf0_writer::HandMessage(hands, corners);
}

}  // namespace orvane::bench

#endif
