// The POSIX stand-in's objects outlive their processes: they are unlinked by name.
#include <sys/mman.h>

#include <string>

#include "tools/peer/peer.h"

namespace orvane::peer {

void RemoveChannelObjects() {
  shm_unlink((std::string("/") + segment::kSectionName).c_str());
  shm_unlink((std::string("/") + segment::kMutexName).c_str());
}

}  // namespace orvane::peer
