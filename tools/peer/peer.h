// A process on the channel beside the library: the tracker, a recorder, or a
// test playing either. It opens the two named objects through the platform
// layer alone, never through ConnectionBridge, so that a test that plays the
// other side does not lean on the code under test to open, map or lock. The
// section's bytes are read and written with the channel's byte rules. It joins
// the listener list only when asked to.
#ifndef ORVANE_TOOLS_PEER_PEER_H
#define ORVANE_TOOLS_PEER_PEER_H

#include <cstdint>
#include <string>
#include <vector>

#include "channel/segment.h"
#include "platform/platform.h"
#include "tools/peer/message.h"

namespace orvane::peer {

enum class Lock {
  kTaken,
  kTakenAbandoned,  // its last owner died holding it; ours now all the same
  kBusy,            // another process held it for the whole wait
  kFailed,
};

inline bool IsOwned(Lock lock) { return lock == Lock::kTaken || lock == Lock::kTakenAbandoned; }

enum class PostOutcome {
  kPosted,
  kSkipped,  // the mutex stayed busy: this message is not posted
  kFailed,   // the wait failed, or the message does not fit the message area
};

// What a poster finds in the message area when it comes to post again.
enum class Found {
  kNothing,  // no message: a leaving listener cleared it
  kItsOwn,   // the message and stamp it posted last
  kAnother,  // another process posted since
};

// The outcomes of a run of Sends.
struct PostTally {
  std::uint64_t posted = 0;
  std::uint64_t skipped = 0;
  bool failed = false;

  void Count(PostOutcome outcome);
};

// The pending message addressed to one name, as a recorder keeps it.
struct Pending {
  std::uint32_t timestamp = 0;
  std::uint32_t messageLength = 0;
  std::vector<unsigned char> payload;
};

class Peer {
 public:
  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Each opens its object once; the Create forms open it when it exists.
  bool OpenChannelMutex();
  bool CreateChannelMutex();
  // A view too short for the list region is refused, as the library refuses it.
  bool OpenChannelSection();
  bool CreateChannelSection(std::uint32_t byteCount = segment::kCreatedSectionBytes);
  // Both objects: open only, or created when absent.
  bool Open();
  bool OpenOrCreate();

  // Every process on the channel waits kMutexWaitMs; a peer that must not give
  // up before the library does waits longer.
  Lock Take(std::uint32_t timeoutMs = segment::kMutexWaitMs);
  void Give();

  // The mapped section; valid while it is open. The calls below need the mutex.
  unsigned char* View() const { return view_.bytes; }
  std::uint32_t ViewBytes() const { return view_.byteCount; }
  std::vector<std::string> ListedNames() const { return peer::ListedNames(view_.bytes); }
  std::uint32_t PendingLength() const { return peer::PendingLength(view_.bytes); }
  std::uint32_t Timestamp() const;
  // Places a message (envelope and payload); false when it does not fit.
  bool Post(const std::vector<unsigned char>& message, std::uint32_t timestamp);
  bool IsPendingFor(const std::string& name) const;
  // The pending message when it is addressed to name, as the library would
  // copy it; false when none is.
  bool CopyPendingFor(const std::string& name, Pending& out) const;
  // Appends name behind the listed names unless it is listed already; false
  // when the list region has no room for it.
  bool List(const std::string& name);
  // Takes name out of the list, closing the gap.
  void Unlist(const std::string& name);
  void ClearMessage();

  // Takes the mutex, places the message (Post) and gives the mutex back.
  PostOutcome Send(const std::vector<unsigned char>& message, std::uint32_t timestamp);
  // Send, first telling (in found, when the mutex was had) whether the area
  // still holds last with lastStamp, the poster's previous message.
  PostOutcome SendAfter(const std::vector<unsigned char>& last, std::uint32_t lastStamp,
                        const std::vector<unsigned char>& message, std::uint32_t timestamp,
                        Found& found);
  // Takes the mutex, clears the pending message when it is still addressed to
  // name, and gives the mutex back. False when the mutex was not had.
  bool ClearPendingFor(const std::string& name);

 private:
  bool Map();
  platform::Handle mutex_ = nullptr;
  platform::Handle section_ = nullptr;
  platform::SectionView view_{nullptr, 0};
};

// Removes the channel's named objects, so that the next peer starts a fresh
// channel. Natively they outlive processes and are unlinked; on Windows they
// vanish with their last handle and this does nothing.
void RemoveChannelObjects();

}  // namespace orvane::peer

#endif
