// What the benchmarks need of the system beyond the library: a thread's own
// CPU time, and a thread kept to one CPU. One file per system, as in platform/.
#ifndef ORVANE_BENCH_BENCH_OS_H
#define ORVANE_BENCH_BENCH_OS_H

#include <cstdint>

namespace orvane::bench {

// User and system time the calling thread has used, in microseconds.
std::uint64_t ThreadCpuMicroseconds();

// The CPU the calling thread runs on now; -1 when unknown.
int CurrentCpu();
// Keeps the calling thread on cpu; false when the system refused.
bool KeepThreadOnCpu(int cpu);
// Lets the calling thread run on every CPU again.
void LetThreadRunAnywhere();
int CpuCount();

}  // namespace orvane::bench

#endif
