// Natively, every shared mapping that this test process makes gets an
// inaccessible page on either side, so that a read or write that leaves a
// section's view faults at once. AddressSanitizer does not watch shared
// mappings, and a view's neighbours are often other mappings, where a stray
// access would pass unseen. Linked into the fault tests only: the guards of an
// unmapped view stay reserved, which a long run of start/stop cycles would pile up.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace {

void* RawMap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

}  // namespace

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  if (address != nullptr || fd < 0 || (flags & MAP_SHARED) == 0 || length == 0) {
    return RawMap(address, length, protection, flags, fd, offset);
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (length + page - 1) / page * page;
  void* reserved = RawMap(nullptr, pages + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return MAP_FAILED;
  void* view = static_cast<unsigned char*>(reserved) + page;
  void* mapped = RawMap(view, length, protection, flags | MAP_FIXED, fd, offset);
  if (mapped == MAP_FAILED) munmap(reserved, pages + 2 * page);
  return mapped;
}
