// Runs a test body on a thread whose whole stack is small: a walk that recursed
// once per nesting level would overflow it long before the 16384 levels that a
// payload can hold.
#ifndef ORVANE_TESTS_SUPPORT_SMALL_STACK_H
#define ORVANE_TESTS_SUPPORT_SMALL_STACK_H

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace orvane::test {

constexpr std::size_t kSmallStackBytes = 256 * 1024;

inline void RunOnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStackBytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  EXPECT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

}  // namespace orvane::test

#endif
