// The channel that the GetData benchmarks poll: joined through Orvane_Start,
// with one hand message pending for the library, and the poster's own handles
// on the same mutex and section.
#ifndef ORVANE_BENCH_CHANNEL_RIG_H
#define ORVANE_BENCH_CHANNEL_RIG_H

namespace orvane::bench {

// The native channel objects are machine-wide: the caller holds the machine's
// channel lock (ORVANE_CHANNEL_LOCK_FILE, see CMakeLists.txt) for the whole run.
bool OpenChannel();
void CloseChannel();

}  // namespace orvane::bench

#endif
