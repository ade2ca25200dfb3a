// The POSIX stand-in for the two Win32 kernel objects, same contract.
//
// Each named object is a shared-memory object "/" + name. A mutex object holds a
// process-shared, robust, recursive pthread mutex (a Win32 mutex is recursive and
// reports a dead owner as abandoned) and a magic value. Whoever creates, sizes or
// initialises an object holds flock(LOCK_EX) on it meanwhile, and openers take
// the same lock, so processes that start at once leave exactly one initialiser.
// The kernel drops the lock of a process that dies, and the magic is written
// last, so a creator that crashed midway is redone by the next creator.
//
// Handles allocate nothing: a mutex handle is the address of its mapped region,
// a section handle is its descriptor + 1 (null stays "not open").
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_arithmetic.h"

namespace orvane::platform {

namespace {

// Names are NUL-terminated strings of at most 255 characters, like the names
// the bridge keeps; the object's path adds the leading '/'.
constexpr std::size_t kMaxNameLength = 255;
constexpr mode_t kObjectMode = 0600;

constexpr std::uint32_t kMutexMagic = 0x4F4D5458;  // "OMTX"

struct MutexRegion {
  pthread_mutex_t mutex;
  std::uint32_t magic;
};

constexpr off_t kMutexRegionBytes = sizeof(MutexRegion);

constexpr std::uint32_t kMicrosecondsPerSecond = 1000000;
constexpr long kNanosecondsPerMicrosecond = 1000;

constexpr SectionView kNoView = {nullptr, 0};

struct ObjectPath {
  char text[kMaxNameLength + 2];
};

bool MakeObjectPath(const char* name, ObjectPath& path) {
  if (name == nullptr) return false;
  const std::size_t length = strnlen(name, kMaxNameLength + 1);
  if (length == 0 || length > kMaxNameLength) return false;
  path.text[0] = '/';
  std::memcpy(path.text + 1, name, length);
  path.text[length + 1] = '\0';
  return true;
}

bool LockObject(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The descriptor of the named object, its flock held; -1 on failure.
int OpenLockedObject(const char* name, int flags) {
  ObjectPath path;
  if (!MakeObjectPath(name, path)) return -1;
  const int fd = shm_open(path.text, flags, kObjectMode);
  if (fd < 0) return -1;
  if (!LockObject(fd, LOCK_EX)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ObjectSize(int fd, off_t& size) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  size = status.st_size;
  return true;
}

// --- Mutex ---

bool InitialiseMutex(MutexRegion& region) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ready = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                     pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                     pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                     pthread_mutex_init(&region.mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (ready) region.magic = kMutexMagic;
  return ready;
}

// Maps the mutex of a locked object; a creator sizes and initialises it first
// when no one has finished doing so.
MutexRegion* AttachMutex(int fd, bool create) {
  off_t size;
  if (!ObjectSize(fd, size)) return nullptr;
  if (size < kMutexRegionBytes && (!create || ftruncate(fd, kMutexRegionBytes) != 0)) {
    return nullptr;
  }
  void* mapped = mmap(nullptr, sizeof(MutexRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  MutexRegion* region = static_cast<MutexRegion*>(mapped);
  if (region->magic != kMutexMagic && !(create && InitialiseMutex(*region))) {
    munmap(mapped, sizeof(MutexRegion));
    return nullptr;
  }
  return region;
}

Handle GetMutex(const char* name, int flags) {
  const int fd = OpenLockedObject(name, flags);
  if (fd < 0) return nullptr;
  MutexRegion* region = AttachMutex(fd, (flags & O_CREAT) != 0);
  // Explicitly: the mapping keeps the open file, and with it the flock, alive.
  LockObject(fd, LOCK_UN);
  close(fd);
  return region;
}

MutexRegion* RegionOf(Handle mutex) { return static_cast<MutexRegion*>(mutex); }

bool DeadlineAfter(std::uint32_t timeoutMs, timespec& deadline) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  deadline = posix::DeadlineAfter(now, timeoutMs);
  return true;
}

WaitResult LockOutcome(MutexRegion& region, int result) {
  const WaitResult outcome = posix::LockOutcome(result);
  // Ownership stays with the caller, as on Windows; without this the mutex
  // would turn unrecoverable at its release.
  if (outcome == WaitResult::kAbandoned) pthread_mutex_consistent(&region.mutex);
  return outcome;
}

// --- Section ---

Handle SectionHandle(int fd) {
  return reinterpret_cast<Handle>(static_cast<std::intptr_t>(fd) + 1);
}

int SectionDescriptor(Handle section) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(section) - 1);
}

// Unlocks a locked section object and hands it out when it is usable.
Handle KeepSection(int fd, bool usable) {
  LockObject(fd, LOCK_UN);
  if (!usable) {
    close(fd);
    return nullptr;
  }
  return SectionHandle(fd);
}

bool WholePages(off_t size, std::uint32_t& byteCount) {
  return posix::WholePages(size, sysconf(_SC_PAGESIZE), byteCount);
}

}  // namespace

Handle OpenNamedMutex(const char* name) { return GetMutex(name, O_RDWR); }

Handle CreateNamedMutex(const char* name) { return GetMutex(name, O_RDWR | O_CREAT); }

WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) {
  if (mutex == nullptr) return WaitResult::kFailed;
  MutexRegion& region = *RegionOf(mutex);
  // A free mutex is taken at once: the clock is read only when it is busy.
  const int attempt = pthread_mutex_trylock(&region.mutex);
  if (attempt != EBUSY) return LockOutcome(region, attempt);
  timespec deadline;
  if (!DeadlineAfter(timeoutMs, deadline)) return WaitResult::kFailed;
  return LockOutcome(region, pthread_mutex_clocklock(&region.mutex, CLOCK_MONOTONIC, &deadline));
}

void ReleaseNamedMutex(Handle mutex) {
  if (mutex != nullptr) pthread_mutex_unlock(&RegionOf(mutex)->mutex);
}

void CloseNamedMutex(Handle mutex) {
  if (mutex != nullptr) munmap(mutex, sizeof(MutexRegion));
}

Handle OpenNamedSection(const char* name) {
  const int fd = OpenLockedObject(name, O_RDWR);
  if (fd < 0) return nullptr;
  // Size 0: its creator has not sized it (yet, or died first).
  off_t size;
  return KeepSection(fd, ObjectSize(fd, size) && size > 0);
}

Handle CreateNamedSection(const char* name, std::uint32_t byteCount) {
  if (byteCount == 0) return nullptr;
  const int fd = OpenLockedObject(name, O_RDWR | O_CREAT);
  if (fd < 0) return nullptr;
  // An existing section keeps the size its creator gave it.
  off_t size;
  const bool usable =
      ObjectSize(fd, size) && (size > 0 || ftruncate(fd, static_cast<off_t>(byteCount)) == 0);
  return KeepSection(fd, usable);
}

SectionView MapSection(Handle section) {
  if (section == nullptr) return kNoView;
  const int fd = SectionDescriptor(section);
  off_t size;
  std::uint32_t byteCount;
  if (!ObjectSize(fd, size) || !WholePages(size, byteCount)) return kNoView;
  void* view = mmap(nullptr, byteCount, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return kNoView;
  return {static_cast<unsigned char*>(view), byteCount};
}

void UnmapSection(SectionView view) {
  if (view.bytes != nullptr) munmap(view.bytes, view.byteCount);
}

void CloseSection(Handle section) {
  if (section != nullptr) close(SectionDescriptor(section));
}

std::uint64_t MonotonicMicroseconds() {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * kMicrosecondsPerSecond +
         static_cast<std::uint64_t>(now.tv_nsec / kNanosecondsPerMicrosecond);
}

// nanosleep has microsecond resolution here already: no timer object needed.
Handle OpenSleepTimer() { return nullptr; }

void Sleep(Handle /*timer*/, std::uint32_t microseconds) {
  timespec rest{
      static_cast<time_t>(microseconds / kMicrosecondsPerSecond),
      static_cast<long>(microseconds % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void CloseSleepTimer(Handle /*timer*/) {}

}  // namespace orvane::platform
