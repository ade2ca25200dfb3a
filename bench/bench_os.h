// What the benchmarks need of the system beyond the library: a thread's own
// CPU time, a thread kept to one CPU, and the sleep a user's loop takes. One file per system, as in
// platform/.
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

// The 1 ms sleep of the loop users write around Orvane_GetData: Sleep(1) on
// Windows (1.07 ms under Wine), std::this_thread::sleep_for(1 ms) elsewhere.
void SleepAsUsersDo();

}  // namespace orvane::bench

#endif
