/*
 * Passes text from callers to one writer thread, which takes a piece at a time under mutex_ and
 * writes it with the lock released. One condition variable carries news both ways: work or the end
 * for the writer, freed room or a failure for Append. Waiting lines go out before a waiting view.
 */
#include "tools/monitor/output.h"

#include <cerrno>
#include <cstdio>

namespace orvane::monitor {

namespace {

bool WriteOut(const std::string& text, int& error) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return true;
  error = errno;
  return false;
}

}  // namespace

Output::Output() : thread_([this] { Run(); }) {}

Output::~Output() { Finish(); }

void Output::Show(const std::string& view) {
  std::lock_guard<std::mutex> lock(mutex_);
  view_ = view;
  viewWaiting_ = true;
  changed_.notify_all();
}

void Output::Append(const std::string& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || lines_.size() < kMostWaitingLines; });
  lines_.push_back(text);
  changed_.notify_all();
}

void Output::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return finishing_ || viewWaiting_ || !lines_.empty(); });
    if (failed_ || (!viewWaiting_ && lines_.empty())) {
      // Finishing counts only once nothing waits or a write has failed, so what still waits at
      // Finish gets written.
      if (finishing_) return;
      continue;
    }
    std::string text;
    if (!lines_.empty()) {
      text.swap(lines_.front());
      lines_.pop_front();
    } else {
      text.swap(view_);
      viewWaiting_ = false;
    }
    // Wakes an Append held at kMostWaitingLines, since a line may just have left the queue.
    changed_.notify_all();
    lock.unlock();
    int error = 0;
    const bool written = WriteOut(text, error);
    lock.lock();
    if (!written) {
      failed_ = true;
      error_ = error;
      lines_.clear();
      viewWaiting_ = false;
      changed_.notify_all();
    }
  }
}

bool Output::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
  }
  // A second call, such as the destructor's after an explicit Finish, skips the join and gives the
  // same result.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

bool Output::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

int Output::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace orvane::monitor
