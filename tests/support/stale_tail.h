// The bytes behind a stored payload that the cursor may read: what an earlier,
// longer message left there. Without GoogleTest, for the fuzz targets too.
#ifndef ORVANE_TESTS_SUPPORT_STALE_TAIL_H
#define ORVANE_TESTS_SUPPORT_STALE_TAIL_H

#include <cstddef>

#include "channel/message_buffer.h"

namespace orvane::test {

constexpr std::size_t kSlackBytes = static_cast<std::size_t>(kCursorReadSlack) + 1;
struct StaleTail {
  unsigned char bytes[kSlackBytes];
};

}  // namespace orvane::test

#endif
