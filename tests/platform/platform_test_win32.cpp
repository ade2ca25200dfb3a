// On Windows the objects go with their last handle: nothing to remove.
#include <string>

#include "tests/platform/platform_fixture.h"

namespace orvane::platform {

std::string ObjectName(const char* kind) { return std::string("OrvanePlatformTest") + kind; }

void RemoveObject(const std::string&) {}

}  // namespace orvane::platform
