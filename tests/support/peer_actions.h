// What a peer process does on the channel: RunPeerAction runs the action that
// args[0] names with the arguments after it. The actions, their arguments and
// a line on each are the table kPeerActions in peer_actions.cpp; the process's
// exit code is 0 when the action completed, 2 on a call no entry matches.
#ifndef ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H
#define ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/peer/peer.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {

using Arguments = std::vector<std::string>;

// One entry of a table of peer actions, as the peer's command line names it.
struct NamedAction {
  const char* name;
  const char* arguments;              // their names, space-separated; "" for none
  int (*run)(const Arguments& args);  // args[0] is the name, args[1] the first argument
  const char* help;
};

// The entry named args[0] that takes as many arguments as follow it; nullptr
// when there is none.
const NamedAction* FindPeerAction(const NamedAction* table, std::size_t entries,
                                  const Arguments& args);
template <std::size_t N>
const NamedAction* FindPeerAction(const NamedAction (&table)[N], const Arguments& args) {
  return FindPeerAction(table, N, args);
}

int RunPeerAction(const Arguments& args);

// A peer waits longer than the library does: on a loaded machine it must not
// give up where the test expects it to act.
constexpr std::uint32_t kPeerWaitMs = 10000;
// Acquired or taken over from a dead owner: either way the peer owns the mutex.
inline bool TakeAsPeer(peer::Peer& channel) { return peer::IsOwned(channel.Take(kPeerWaitMs)); }

// Tells the starting process that the peer reached its ready point: a line on
// standard output, and on Windows the named event given with kReadyEventOption.
void ReportReady();

constexpr char kReadyEventOption[] = "--ready-event";
// Takes the option off the front of a peer's command line.
void TakeReadyEventOption(std::vector<std::string>& args);

// Blocks until the starting process lets the peer go (ChildProcess::LetGo), or
// has ended. Natively the signal comes over a socket that the forked child is
// given; on Windows through a named event beside the ready event.
void WaitToLetGo();
void SetLetGoSocket(int fd);
std::string LetGoEventName(const std::string& readyEventName);

// The hands and corners of a posted frame: every number derives from the frame
// number, so a test knows what a decoded frame must hold.
std::vector<amf0_writer::Hand> FrameHands(int frame, int hands);
amf0_writer::Corners FrameCorners(int frame);
// The hand message of those hands and corners.
amf0_writer::Bytes FrameMessage(int frame, int hands);

std::string ToHex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

}  // namespace orvane::test

#endif
