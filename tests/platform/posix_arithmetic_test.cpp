// The POSIX stand-in's arithmetic at its edges: deadlines across the second,
// every lock result, and view extents at the page and 32-bit bounds.
#include "platform/posix_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane::platform::posix {
namespace {

struct DeadlineCase {
  time_t sec;
  long nsec;
  std::uint32_t timeoutMs;
  time_t wantSec;
  long wantNsec;
};

TEST(PosixArithmetic, DeadlineCarriesIntoTheSecond) {
  const DeadlineCase cases[] = {
      {5, 0, 0, 5, 0},
      {5, 999999999, 0, 5, 999999999},
      {5, 999999999, 1, 6, 999999},        // carries
      {5, 0, 999, 5, 999000000},           // just below the carry
      {5, 1000000, 999, 6, 0},             // exactly onto the second
      {5, 500000000, 1000, 6, 500000000},  // whole seconds only
      {5, 500000000, 1500, 7, 0},
      {0, 999999999, 4294967295u, 4294968, 294999999},  // the largest timeout
  };
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sec << " s " << c.nsec << " ns + " << c.timeoutMs);
    const timespec deadline = DeadlineAfter(timespec{c.sec, c.nsec}, c.timeoutMs);
    EXPECT_EQ(deadline.tv_sec, c.wantSec);
    EXPECT_EQ(deadline.tv_nsec, c.wantNsec);
    EXPECT_LT(deadline.tv_nsec, 1000000000L);
  }
}

TEST(PosixArithmetic, LockOutcomeOfEveryResult) {
  const struct {
    int result;
    WaitResult want;
  } cases[] = {{0, WaitResult::kAcquired},         {EOWNERDEAD, WaitResult::kAbandoned},
               {ETIMEDOUT, WaitResult::kTimedOut}, {EBUSY, WaitResult::kFailed},
               {EINVAL, WaitResult::kFailed},      {ENOTRECOVERABLE, WaitResult::kFailed},
               {EDEADLK, WaitResult::kFailed},     {-1, WaitResult::kFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(LockOutcome(c.result), c.want);
  }
}

TEST(PosixArithmetic, WholePagesAtThePageAndThe32BitBounds) {
  constexpr off_t kPage = 4096;
  constexpr off_t kLastWholePage = 0xFFFFF000;  // the largest extent of 4 KiB pages below 2^32
  const struct {
    off_t size;
    long page;
    bool fits;
    std::uint32_t want;
  } cases[] = {
      {1, kPage, true, 4096},
      {4095, kPage, true, 4096},
      {4096, kPage, true, 4096},
      {4097, kPage, true, 8192},
      {69632, kPage, true, 69632},
      {65535, kPage, true, 65536},
      {kLastWholePage - 1, kPage, true, 0xFFFFF000u},
      {kLastWholePage, kPage, true, 0xFFFFF000u},
      {kLastWholePage + 1, kPage, false, 0},  // its pages would pass 32 bits
      {off_t{0xFFFFFFFF}, kPage, false, 0},
      {off_t{1} << 40, kPage, false, 0},
      {0, kPage, false, 0},
      {-1, kPage, false, 0},
      {4096, 0, false, 0},
      {4096, -4096, false, 0},
      {100, 65536, true, 65536},
      {off_t{0xFFFFFFFF}, 1, true, 0xFFFFFFFFu},  // a page of one byte reaches the very end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", page " << c.page);
    std::uint32_t byteCount = 12345;
    EXPECT_EQ(WholePages(c.size, c.page, byteCount), c.fits);
    EXPECT_EQ(byteCount, c.fits ? c.want : 12345u);
  }
}

}  // namespace
}  // namespace orvane::platform::posix
