// What a process holds of the kernel, counted from outside the library, so that
// a cycle that leaks shows as growth.
//   Windows: the process's entries in the system handle table (Wine's
//   GetProcessHandleCount always says 0), and its mapped views.
//   Natively: the open descriptors in /proc/self/fd, and the mappings of
//   shared-memory objects in /proc/self/maps (the library maps nothing else).
#ifndef ORVANE_TESTS_RELIABILITY_RESOURCE_COUNT_H
#define ORVANE_TESTS_RELIABILITY_RESOURCE_COUNT_H

#include <ostream>

namespace orvane::reliability {

struct ResourceCount {
  long handles = -1;  // -1: could not be counted
  long mappings = -1;

  bool Valid() const { return handles >= 0 && mappings >= 0; }
  bool operator==(const ResourceCount& other) const {
    return handles == other.handles && mappings == other.mappings;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ResourceCount& count) {
  return out << "{handles " << count.handles << ", mappings " << count.mappings << "}";
}

ResourceCount CountResources();

}  // namespace orvane::reliability

#endif
