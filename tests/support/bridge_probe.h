// The tests' and fuzzers' access to what a ConnectionBridge keeps to itself:
// its handles, its names, a section lent to it in place of a mapped one, and
// the sequence of the latest frame.
#ifndef ORVANE_TESTS_SUPPORT_BRIDGE_PROBE_H
#define ORVANE_TESTS_SUPPORT_BRIDGE_PROBE_H

#include <cstdint>

#include "channel/connection_bridge.h"
#include "platform/platform.h"

namespace orvane {

struct BridgeProbe {
  static platform::Handle MutexHandle(const ConnectionBridge& bridge) { return bridge.mutexHandle; }
  static platform::Handle MappingHandle(const ConnectionBridge& bridge) {
    return bridge.mappingHandle;
  }
  static std::uint32_t ViewBytes(const ConnectionBridge& bridge) { return bridge.segmentViewBytes; }
  static const char* SegmentName(const ConnectionBridge& bridge) { return bridge.segmentName; }
  static const char* MutexName(const ConnectionBridge& bridge) { return bridge.mutexName; }

  // The segment operations work on bytes lent here as on a mapped view; the
  // loan ends before the bridge closes anything.
  static void LendView(ConnectionBridge& bridge, unsigned char* view, std::uint32_t bytes) {
    bridge.segmentView = view;
    bridge.segmentViewBytes = bytes;
  }
  static void EndLoan(ConnectionBridge& bridge) { LendView(bridge, nullptr, 0); }

  static void CloseSegment(ConnectionBridge& bridge) { bridge.CloseSegment(); }
  static void CloseChannelMutex(ConnectionBridge& bridge) { bridge.CloseChannelMutex(); }

  // Moves the count of frames taken, as if that many had come before.
  static void SetSequence(ConnectionBridge& bridge, std::uint64_t sequence) {
    bridge.latest.sequence = sequence;
  }
};

}  // namespace orvane

#endif
