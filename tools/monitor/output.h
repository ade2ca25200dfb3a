// Standard output written on a thread of its own, so that a slow console never
// holds up the frame loop: the library takes a message only when the loop asks,
// so a loop stuck in a write (Wine's console takes about a second for one
// screen) would see one frame in sixty. A view waiting to be written is
// replaced by a newer one; lines are all written, in order.
#ifndef ORVANE_TOOLS_MONITOR_OUTPUT_H
#define ORVANE_TOOLS_MONITOR_OUTPUT_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace orvane::monitor {

// Lines waiting beyond this make Append wait for the writer: a reader that
// stopped reading slows the loop rather than filling the memory.
constexpr std::size_t kMostWaitingLines = 4096;

class Output {
 public:
  Output();
  ~Output();  // Finish()
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The view to show next, in place of one not written yet.
  void Show(const std::string& view);
  // Text written whole, after what was given before it.
  void Append(const std::string& text);
  // Writes what waits, ends the thread; false when a write failed (then errno
  // of the failure is Error()).
  bool Finish();
  // A write has failed; nothing more is written.
  bool Failed();
  int Error();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string view_;
  bool viewWaiting_ = false;
  std::deque<std::string> lines_;
  bool finishing_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace orvane::monitor

#endif
