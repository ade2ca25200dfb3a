// What a peer process does on the channel. args[0] names the action:
//   hold-mutex               take the channel mutex, report ready, hold it until
//                            let go (ChildProcess::LetGo)
//   hold-mutex MS            take the channel mutex, report ready, hold it MS ms
//   abandon-mutex            take the channel mutex, report ready, exit holding it
//   hold-mutex-forever       take the channel mutex, report ready, wait to be killed
//   create-section BYTES     create the channel section with BYTES, report ready,
//                            keep it open until let go
//   create-section BYTES MS  the same, kept open MS ms
//   post NAME HEXPAYLOAD     post a message addressed to NAME
//   post-when-let-go NAME HEXPAYLOAD
//                            report ready, wait until let go, then post it
//   register NAME            list "localhost:" NAME, report ready, stay listed
//                            until let go, then leave
//   post-hands FRAME HANDS   post the hand message of FrameHands/FrameCorners to
//                            the library's listener name
// Returns the process's exit code: 0 when the action completed.
#ifndef ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H
#define ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/amf0_writer.h"
#include "tools/peer/peer.h"

namespace orvane::test {

int RunPeerAction(const std::vector<std::string>& args);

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

std::string ToHex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

}  // namespace orvane::test

#endif
