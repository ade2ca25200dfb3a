// What a peer process does on the channel. args[0] names the action:
//   hold-mutex MS            take the channel mutex, report ready, hold it MS ms
//   abandon-mutex            take the channel mutex, report ready, exit holding it
//   hold-mutex-forever       take the channel mutex, report ready, wait to be killed
//   create-section BYTES MS  create the channel section with BYTES, report ready,
//                            keep it open MS ms
//   post NAME HEXPAYLOAD     post a message addressed to NAME
//   register NAME MS         join as NAME through a bridge, report ready, stay MS ms,
//                            then leave
//   post-hands FRAME HANDS   post the hand message of FrameHands/FrameCorners to
//                            "localhost:TrackerOutput"
// Returns the process's exit code: 0 when the action completed.
#ifndef ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H
#define ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H

#include <string>
#include <vector>

#include "amf0_writer.h"

namespace orvane::test {

int RunPeerAction(const std::vector<std::string>& args);

// Tells the starting process that the peer reached its ready point: a line on
// standard output, and on Windows the named event given with kReadyEventOption.
void ReportReady();

constexpr char kReadyEventOption[] = "--ready-event";
// Takes the option off the front of a peer's command line.
void TakeReadyEventOption(std::vector<std::string>& args);

// The hands and corners of a posted frame: every number derives from the frame
// number, so a test knows what a decoded frame must hold.
std::vector<amf0w::Hand> FrameHands(int frame, int hands);
amf0w::Corners FrameCorners(int frame);

std::string ToHex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

}  // namespace orvane::test

#endif
