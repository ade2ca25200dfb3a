// A process on the channel beside the library: it opens the two named objects
// through the bridge's handle operations and takes the mutex as every peer
// does, for at most kMutexWaitMs. It joins the listener list only when asked to.
#ifndef ORVANE_TOOLS_CHANNEL_CHANNEL_PEER_H
#define ORVANE_TOOLS_CHANNEL_CHANNEL_PEER_H

#include <cstdint>
#include <string>
#include <vector>

#include "channel/connection_bridge.h"

namespace orvane::tool {

constexpr char kTrackerConnection[] = "localhost:TrackerOutput";
constexpr char kTrackerMethod[] = "onHandData";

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

// The pending message addressed to one name, as a recorder keeps it.
struct Pending {
  std::uint32_t timestamp = 0;
  std::uint32_t messageLength = 0;
  std::vector<unsigned char> payload;
};

class ChannelPeer {
 public:
  // Opens each object, creating it when absent.
  bool OpenOrCreate();
  // Open only, never create.
  bool OpenMutex();
  bool OpenSection();

  Lock Take();
  void Give();

  // The mapped section; valid while it is open. The calls below need the mutex.
  const unsigned char* View() const { return bridge_.segmentView; }
  std::uint32_t ViewBytes() const { return bridge_.segmentViewBytes; }
  bool Post(const std::vector<unsigned char>& message, std::uint32_t timestamp);
  bool IsPendingFor(const std::string& name) const;
  // The pending message when it is addressed to name, as the library would
  // copy it; false when none is.
  bool CopyPendingFor(const std::string& name, Pending& out) const;
  bool AddListener(const std::string& name);
  void RemoveListener(const std::string& name);
  void ClearMessage();

  // Takes the mutex, places the message (envelope and payload) and gives the
  // mutex back.
  PostOutcome PostMessage(const std::vector<unsigned char>& message, std::uint32_t timestamp);
  // Takes the mutex, clears the pending message when it is still addressed to
  // name, and gives the mutex back. False when the mutex was not had.
  bool ClearPendingFor(const std::string& name);

 private:
  ConnectionBridge bridge_;
};

}  // namespace orvane::tool

#endif
