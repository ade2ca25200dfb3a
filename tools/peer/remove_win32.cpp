// Windows' named objects vanish with their last handle: there is nothing to remove.
#include "tools/peer/peer.h"

namespace orvane::peer {

void RemoveChannelObjects() {}

}  // namespace orvane::peer
