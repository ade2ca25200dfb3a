// Natively, every shared mapping that this test process makes gets an
// inaccessible page on either side, so that a read or write that leaves a
// section's view faults at once. AddressSanitizer does not watch shared
// mappings, and a view's neighbours are often other mappings, where a stray
// access would pass unseen. Unmapping a view releases its guards with it: the
// fault tests start and stop the library tens of thousands of times, and
// leftover guards would reach the kernel's limit on mappings per process.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>

namespace {

// Views mapped at once: the library's mutex and section, the tests' observers.
// A view beyond these is mapped without guards.
constexpr std::size_t kMaxGuardedViews = 64;

struct GuardedView {
  void* view;
  void* reserved;  // the view with one guard page before and one after
  std::size_t reservedBytes;
};

GuardedView guarded[kMaxGuardedViews];
std::mutex guardedLock;

void* RawMap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

int RawUnmap(void* address, std::size_t length) {
  return static_cast<int>(syscall(SYS_munmap, address, length));
}

GuardedView* FreeSlot() {
  for (GuardedView& slot : guarded) {
    if (slot.view == nullptr) return &slot;
  }
  return nullptr;
}

GuardedView* SlotOf(void* view) {
  for (GuardedView& slot : guarded) {
    if (slot.view == view) return &slot;
  }
  return nullptr;
}

}  // namespace

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                      off_t offset) {
  if (address != nullptr || fd < 0 || (flags & MAP_SHARED) == 0 || length == 0) {
    return RawMap(address, length, protection, flags, fd, offset);
  }
  const std::lock_guard<std::mutex> hold(guardedLock);
  GuardedView* slot = FreeSlot();
  if (slot == nullptr) return RawMap(address, length, protection, flags, fd, offset);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t reservedBytes = (length + page - 1) / page * page + 2 * page;
  void* reserved = RawMap(nullptr, reservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return MAP_FAILED;
  void* view = static_cast<unsigned char*>(reserved) + page;
  void* mapped = RawMap(view, length, protection, flags | MAP_FIXED, fd, offset);
  if (mapped == MAP_FAILED) {
    RawUnmap(reserved, reservedBytes);
    return MAP_FAILED;
  }
  *slot = GuardedView{mapped, reserved, reservedBytes};
  return mapped;
}

// A guarded view is only ever unmapped whole, from its start.
extern "C" int munmap(void* address, std::size_t length) {
  const std::lock_guard<std::mutex> hold(guardedLock);
  GuardedView* slot = address == nullptr ? nullptr : SlotOf(address);
  if (slot == nullptr) return RawUnmap(address, length);
  const int result = RawUnmap(slot->reserved, slot->reservedBytes);
  *slot = GuardedView{};
  return result;
}
