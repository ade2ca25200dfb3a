// Joins a fresh channel before the benchmarks run and leaves it after them.
#include <benchmark/benchmark.h>

#include "bench/channel_rig.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!orvane::bench::OpenChannel()) {
    orvane::bench::CloseChannel();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orvane::bench::CloseChannel();
  return 0;
}
