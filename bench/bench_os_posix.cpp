/*
 * Times and pins only the calling thread, through Linux's per-thread calls, so each thread must
 * call for itself.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bench/bench_os.h"

namespace orvane::bench {

namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;

std::uint64_t Microseconds(const timeval& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * kMicrosecondsPerSecond +
         static_cast<std::uint64_t>(t.tv_usec);
}

bool SetAffinity(const cpu_set_t& cpus) {
  return pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0;
}

}  // namespace

std::uint64_t ThreadCpuMicroseconds() {
  rusage usage;
  // RUSAGE_THREAD leaves out the other threads' time; a failed read gives 0, which looks like no
  // time used.
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
}

int CurrentCpu() { return sched_getcpu(); }

bool KeepThreadOnCpu(int cpu) {
  // Refuses the -1 of an unknown CPU, and numbers past the fixed set, which CPU_SET could not
  // hold.
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(static_cast<std::size_t>(cpu), &cpus);
  return SetAffinity(cpus);
}

// The kernel keeps only the CPUs the process may use.
void LetThreadRunAnywhere() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (int cpu = 0; cpu < CpuCount() && cpu < CPU_SETSIZE; ++cpu) {
    CPU_SET(static_cast<std::size_t>(cpu), &cpus);
  }
  SetAffinity(cpus);
}

// Counts configured CPUs, offline ones included, so KeepThreadOnCpu can still refuse a number
// below this.
int CpuCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)); }

void SleepAsUsersDo() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace orvane::bench
